// Dictation into the chat field with the web engine, in chromium against the
// real korvex-core: a Windows web view's user agent and a scripted
// SpeechRecognition stand in for WebView2's speech service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { einstellung, warteAufRuhe } from './page_hilfen.mjs';
import { rufe } from './assistent_hilfen.mjs';
import { neuerOrdner } from './fixture.mjs';
import { ANSICHT, FELD, KNOPF, feuer, stilleWav, webSeite as seite } from './sprache_hilfen.mjs';

const erkennerStand = (page) =>
  page.evaluate(() => window.__erkenner.map((e) => ({ starts: e.starts, stops: e.stops, aborts: e.aborts, lang: e.lang })));

async function knopf(page) {
  const el = page.locator(KNOPF);
  return { hoert: (await el.getAttribute('class')).includes('is-listening'), titel: await el.getAttribute('title') };
}

async function warteAufFeld(page, wert) {
  await page.waitForFunction((w) => document.getElementById('chat-text')?.value === w, wert);
}

test('final and interim text join the field, corrected; a second press stops and the interim text goes', async (t) => {
  const { page, text } = await seite(t);
  await page.locator(FELD).fill('Hallo');
  await page.locator(KNOPF).click();
  await page.waitForFunction(() => window.__erkenner?.length === 1 && window.__erkenner[0].starts === 1);
  assert.deepEqual(await knopf(page), { hoert: true, titel: text('strategy.mic_stop') });
  await feuer(page, 'start');
  await feuer(page, 'result', { ergebnisse: [['wie', false]] });
  await warteAufFeld(page, 'Hallo wie');
  await feuer(page, 'result', { ergebnisse: [['wie geht es Korvex Core', true], ['und', false]] });
  await warteAufFeld(page, 'Hallo wie geht es Korvex·Core und');
  await page.locator(KNOPF).click();
  await page.waitForFunction(() => window.__erkenner[0].stops === 1);
  assert.deepEqual(await knopf(page), { hoert: false, titel: text('strategy.mic_start') });
  // A final piece after the stop still arrives; the end takes the interim text away.
  await feuer(page, 'result', { index: 1, ergebnisse: [['x', true], ['bitte', true]] });
  await warteAufFeld(page, 'Hallo wie geht es Korvex·Core bitte');
  await feuer(page, 'result', { ergebnisse: [['noch', false]] });
  await warteAufFeld(page, 'Hallo wie geht es Korvex·Core bitte noch');
  await feuer(page, 'end');
  await warteAufFeld(page, 'Hallo wie geht es Korvex·Core bitte');
  assert.equal(await page.locator('.toast').count(), 0);
  const [erkenner] = await erkennerStand(page);
  assert.equal(erkenner.starts, 1, 'a requested stop is not restarted');
  assert.equal(erkenner.lang, (await page.evaluate(() => document.documentElement.lang)).startsWith('en') ? 'en-US' : 'de-DE');
});

test('an end within 30 s restarts, a later one is silence; three soft errors end it, a result between resets', async (t) => {
  const { page, text } = await seite(t);
  // The page's clock stands where the test puts it; its timers run on.
  const beginn = Date.now();
  await page.clock.setFixedTime(beginn);
  await page.locator(KNOPF).click();
  await page.waitForFunction(() => window.__erkenner?.[0]?.starts === 1);
  await page.clock.setFixedTime(beginn + 29_999);
  await feuer(page, 'end');
  assert.equal((await erkennerStand(page))[0].starts, 2);
  await page.clock.setFixedTime(beginn + 30_000);
  await feuer(page, 'end');
  await page.waitForFunction(() => !document.querySelector('[data-chat="mikro"]').classList.contains('is-listening'));
  assert.equal((await erkennerStand(page))[0].starts, 2);
  assert.equal(await page.locator('.toast').count(), 0, 'silence ends without a notice');

  await page.locator(KNOPF).click();
  await page.waitForFunction(() => window.__erkenner.length === 2);
  for (const schritt of ['no-match', 'no-match', 'result', 'no-match', 'no-match']) {
    if (schritt === 'result') await feuer(page, 'result', { ergebnisse: [['eins', true]] });
    else await feuer(page, 'error', { fehler: schritt });
    await feuer(page, 'end');
  }
  assert.deepEqual(await knopf(page), { hoert: true, titel: text('strategy.mic_stop') }, 'two errors after a result');
  await feuer(page, 'error', { fehler: 'no-match' });
  await feuer(page, 'end');
  await page.locator('.toast', { hasText: text('strategy.mic_error') }).waitFor();
  assert.equal((await knopf(page)).hoert, false);
  assert.equal(await page.locator(FELD).inputValue(), 'eins');
});

test('a service failing before any result: Edg/152 is the old service, Edg/153 is offered the runtime', async (t) => {
  await t.test('Edg/152', async (t) => {
    const { page, text } = await seite(t, { edg: 152 });
    await page.locator(KNOPF).click();
    await page.waitForFunction(() => window.__erkenner?.[0]?.starts === 1);
    await feuer(page, 'error', { fehler: 'network' });
    await feuer(page, 'end');
    await page.locator('.toast', { hasText: text('strategy.mic_error') }).waitFor();
    assert.equal(await einstellung(page, 'sprach_web_fehler'), '');
  });
  await t.test('offline', async (t) => {
    const { page, text } = await seite(t, { edg: 153 });
    await page.locator(KNOPF).click();
    await page.waitForFunction(() => window.__erkenner?.[0]?.starts === 1);
    await page.context().setOffline(true);
    await feuer(page, 'error', { fehler: 'network' });
    await feuer(page, 'end');
    await page.locator('.toast', { hasText: text('speech.offline') }).waitFor();
    assert.equal((await knopf(page)).hoert, false);
    assert.equal(await page.locator('.modal').count(), 0, 'no runtime offer without a connection');
  });
  await t.test('Edg/153', async (t) => {
    const { page, text, aufrufe } = await seite(t, { edg: 153 });
    const stand = await rufe(page, 'edge_stand');
    await page.locator(KNOPF).click();
    await page.waitForFunction(() => window.__erkenner?.[0]?.starts === 1);
    await feuer(page, 'error', { fehler: 'network' });
    await feuer(page, 'end');
    const dialog = page.locator('.modal');
    await dialog.waitFor();
    assert.ok((await dialog.textContent()).includes(`${Math.round(stand.bytes / 1_000_000)} MB`));
    assert.equal((await knopf(page)).hoert, false, 'the dictation ended without a notice');
    assert.equal(await page.locator('.toast').count(), 0);
    assert.equal(await dialog.locator('h2').textContent(), text('speech.model_title'));
    // A second failure while the dialog is open opens no second one (the button pressed under its backdrop).
    await page.evaluate((k) => document.querySelector(k).click(), KNOPF);
    await page.waitForFunction(() => window.__erkenner?.[1]?.starts === 1);
    const zweiterStand = page.waitForResponse((antwort) => antwort.url().endsWith('/ipc/edge_stand'));
    await feuer(page, 'error', { fehler: 'network' });
    await feuer(page, 'end');
    await zweiterStand;
    await warteAufRuhe(page);
    assert.equal(await page.locator('.modal').count(), 1);
    // Closed without a download: nothing restarts.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await warteAufRuhe(page);
    assert.ok(!aufrufe.some((a) => a.name === 'app_neustart' || a.name === 'edge_laden'));
  });
});

test('the voice panel and a field dictation take the one recogniser from each other and both end consistently', async (t) => {
  const { page, text } = await seite(t);
  await page.locator(KNOPF).click();
  await page.waitForFunction(() => window.__erkenner?.[0]?.starts === 1);
  // The panel starts its own recognition: the field's dictation finishes and its button is redrawn.
  await page.evaluate(async () => {
    const { starteErkennung } = await import('/js/sprache/erkennung.js');
    window.__panel = { verloren: 0, enden: [] };
    window.__panelErkennung = await starteErkennung({
      einzeln: true,
      beiEnde: (ende) => window.__panel.enden.push(ende),
      beiVerlust: () => { window.__panel.verloren += 1; },
    });
  });
  await page.waitForFunction(() => !document.querySelector('[data-chat="mikro"]').classList.contains('is-listening'));
  assert.deepEqual(await knopf(page), { hoert: false, titel: text('strategy.mic_start') });
  let stand = await erkennerStand(page);
  assert.equal(stand[0].aborts, 1);
  assert.equal(stand[1].starts, 1);
  assert.equal(await page.evaluate(async () => (await import('/js/diktat.js')).diktatAktiv('tab')), false);

  // The field takes it back: the panel learns of its loss, its recogniser is aborted, no end is reported.
  await page.locator(KNOPF).click();
  await page.waitForFunction(() => window.__erkenner?.[2]?.starts === 1);
  stand = await erkennerStand(page);
  assert.equal(stand[1].aborts, 1);
  assert.deepEqual(await page.evaluate(() => window.__panel), { verloren: 1, enden: [] });
  assert.ok((await knopf(page)).hoert);
  // The old recognisers' late events change nothing.
  await page.evaluate(() => {
    const ereignis = Object.assign(new Event('result'), {
      resultIndex: 0, results: [Object.assign([{ transcript: 'alt' }], { isFinal: true })],
    });
    window.__erkenner[0].onresult(ereignis);
    window.__erkenner[1].onresult(ereignis);
  });
  await feuer(page, 'result', { ergebnisse: [['neu', true]] });
  await warteAufFeld(page, 'neu');
});

test('the header button and a field dictation take the recogniser from each other; neither stays on a dead one', async (t) => {
  const ordner = await neuerOrdner(t, 'sprache');
  const wav = path.join(ordner, 'stille.wav');
  stilleWav(wav);
  const { page, aufrufe, text } = await seite(t, { env: { KORVEX_AUDIO_WAV: wav }, einstellungen: { voice_enabled: '1' } });
  const panel = () => page.evaluate(() => ({
    zustand: document.getElementById('mic-toggle').dataset.state,
    offen: !document.getElementById('voice-panel').hidden,
  }));
  await page.locator(KNOPF).click();
  await page.waitForFunction(() => window.__erkenner?.[0]?.starts === 1);

  // Ctrl+M: the panel listens; the field's dictation finishes and its button is redrawn.
  await page.keyboard.press('Control+m');
  await page.waitForFunction(() => window.__erkenner?.[1]?.starts === 1);
  assert.deepEqual(await panel(), { zustand: 'listening', offen: true });
  await page.waitForFunction(() => !document.querySelector('[data-chat="mikro"]').classList.contains('is-listening'));
  assert.deepEqual(await knopf(page), { hoert: false, titel: text('strategy.mic_start') });
  assert.equal((await erkennerStand(page))[0].aborts, 1);
  assert.equal(await page.evaluate(async () => (await import('/js/diktat.js')).diktatAktiv('tab')), false);

  // The field takes it back: the panel closes and its button goes idle, without a notice.
  await page.locator(KNOPF).click();
  await page.waitForFunction(() => window.__erkenner?.[2]?.starts === 1);
  assert.equal((await erkennerStand(page))[1].aborts, 1);
  assert.deepEqual(await panel(), { zustand: 'idle', offen: false });
  assert.ok((await knopf(page)).hoert);
  // The panel's old recogniser's late result and end change nothing.
  await page.evaluate(() => {
    const alt = window.__erkenner[1];
    alt.onresult(Object.assign(new Event('result'), {
      resultIndex: 0, results: [Object.assign([{ transcript: 'Bots' }], { isFinal: true })],
    }));
    alt.onend(new Event('end'));
  });
  await feuer(page, 'result', { ergebnisse: [['neu', true]] });
  await warteAufFeld(page, 'neu');
  await warteAufRuhe(page);
  assert.ok(!aufrufe.some((a) => a.name === 'match_voice_command'));
  assert.equal(await page.locator('.toast').count(), 0);
  assert.equal(await page.locator(ANSICHT).count(), 1);

  // And the header button takes it once more; its cancel leaves nothing listening.
  await page.locator('#mic-toggle').click();
  await page.waitForFunction(() => window.__erkenner?.[3]?.starts === 1);
  assert.equal((await knopf(page)).hoert, false);
  await page.locator('#voice-body [data-voice="cancel"]').click();
  assert.deepEqual(await panel(), { zustand: 'idle', offen: false });
  assert.deepEqual((await erkennerStand(page)).map((e) => e.aborts), [1, 1, 1, 1]);
});

test('misheard names are corrected in the page', async (t) => {
  const { page } = await seite(t);
  const faelle = [
    ['korvex core.', 'Korvex·Core'],
    ['starte Corwex Scan jetzt bitte', 'starte Korvex·Scan jetzt bitte'],
    ['mit Korve 10 Arcor', 'mit Korvex·Core'],
    ['das KV-Core Fenster', 'das Korvex·Core Fenster'],
    ['frag Klaude', 'frag Claude'],
    ['Hyper-liquit Konto', 'Hyperliquid Konto'],
    ['öffne trading view jetzt bitte.', 'öffne TradingView jetzt bitte.'],
  ];
  const ergebnisse = await page.evaluate(async (liste) => {
    const { korrigiereErkannt } = await import('/js/sprache/korrektur.js');
    return liste.map(([gehoert]) => korrigiereErkannt(gehoert));
  }, faelle);
  assert.deepEqual(ergebnisse, faelle.map(([, erwartet]) => erwartet));
});
