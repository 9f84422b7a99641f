// Dictation into the chat field with the local engine on the real
// korvex-core: the speech model is downloaded from a local update server
// through its dialog, a silent WAV file is the microphone, and the
// recognised texts are sent as the program's own events by its test hooks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { einstellung, warteAufRuhe, warteBis, zeichneAufrufeAuf } from './page_hilfen.mjs';
import { navigiere, rufe, seiteMitClaude } from './assistent_hilfen.mjs';
import { neuerOrdner } from './fixture.mjs';
import { FELD, KNOPF, dateiServer, kleinesModell, legeModellAb, stilleWav } from './sprache_hilfen.mjs';

const MODELL_PFAD = '/updates/sprachmodell-1.bin';

// `kontext`: options of the browser context; `einstellungen`: settings
// written before the page loads again; `modellDa`: the model lies in place.
async function seite(t, { kontext, einstellungen = null, modellDa = false } = {}) {
  const ordner = await neuerOrdner(t, 'sprache');
  const { modell, env } = kleinesModell(ordner);
  const wav = path.join(ordner, 'stille.wav');
  stilleWav(wav);
  const server = await dateiServer(t, MODELL_PFAD, modell);
  const { page, korvex } = await seiteMitClaude(t, {
    kontext,
    einstellungen,
    env: { KORVEX_URL_UPDATES: server.basis, ...env, KORVEX_AUDIO_WAV: wav },
  });
  if (modellDa) await legeModellAb(korvex, modell);
  const aufrufe = zeichneAufrufeAuf(page);
  await navigiere(page, 'strategy');
  await page.locator(FELD).waitFor();
  const sprache = await page.evaluate(() => (document.documentElement.lang || 'de').slice(0, 2));
  const woerter = JSON.parse(readFileSync(new URL(`../../web/i18n/${sprache}.json`, import.meta.url), 'utf8'));
  const text = (schluessel) => schluessel.split('.').reduce((o, k) => o[k], woerter);
  return { page, aufrufe, text, server, mb: Math.round(modell.length / 1_000_000) };
}

const sende = (page, name, payload) => rufe(page, 'test_ereignis', { name, payload });
const warteAufFeld = (page, wert) =>
  page.waitForFunction((w) => document.getElementById('chat-text')?.value === w, wert);
const hoert = async (page) => (await page.locator(KNOPF).getAttribute('class')).includes('is-listening');
// The press of a button under the dialog's backdrop.
const drueckeDarunter = (page) => page.evaluate((k) => document.querySelector(k).click(), KNOPF);

test('the first press loads the model through its dialog, then dictates into the field of this session only', async (t) => {
  const { page, aufrufe, text, server, mb } = await seite(t);
  await page.locator(FELD).fill('Hallo');
  await page.locator(KNOPF).click();
  const dialog = page.locator('.modal');
  await dialog.waitFor();
  assert.equal(await dialog.locator('h2').textContent(), text('speech.model_title'));
  assert.ok((await dialog.locator('p.hint').textContent()).includes(`${mb} MB`));
  const laden = dialog.locator('[data-teil="laden"]');
  await laden.click();
  assert.equal(await laden.textContent(), text('speech.model_loading'));
  assert.ok(await laden.isDisabled());
  // Half the file has come: the figure and the bar move.
  await page.waitForFunction(() => !/^0 \//.test(document.querySelector('[data-teil="zahl"]')?.textContent ?? '0 /'));
  assert.match(await dialog.locator('[data-teil="zahl"]').textContent(), new RegExp(`^[1-9]\\d* / ${mb} MB$`));
  assert.notEqual(await dialog.locator('[data-teil="balken"]').evaluate((el) => el.style.width), '0%');

  const start = page.waitForRequest((anfrage) => anfrage.url().endsWith('/ipc/diktat_start'));
  server.freigeben();
  await page.locator('.toast', { hasText: text('speech.model_ready') }).waitFor();
  await dialog.waitFor({ state: 'detached' });
  const { sitzung, sprache, einzeln } = JSON.parse((await start).postData());
  assert.equal(typeof sitzung, 'number');
  assert.equal(einzeln, false);
  assert.equal(sprache, await page.evaluate(() => (document.documentElement.lang || 'de').slice(0, 2)));
  assert.ok(await hoert(page));
  assert.equal(await page.locator(KNOPF).getAttribute('title'), text('strategy.mic_stop'));

  await sende(page, 'diktat-text', { sitzung, text: 'wie geht', ton_ms: 1000, rechen_ms: 100 });
  await warteAufFeld(page, 'Hallo wie geht');
  await sende(page, 'diktat-text', { sitzung: sitzung + 1, text: 'fremd', ton_ms: 1000, rechen_ms: 100 });
  await sende(page, 'diktat-ende', { sitzung: sitzung + 1, grund: 'fehler', fehler: 'mikrofon: weg' });
  await sende(page, 'diktat-text', { sitzung, text: 'es', ton_ms: 1000, rechen_ms: 100 });
  await warteAufFeld(page, 'Hallo wie geht es');
  assert.ok(await hoert(page), 'events of another session change nothing');
  assert.equal(await page.locator('.toast', { hasText: text('mic.m_open_failed') }).count(), 0);

  // A second press stops; the program's own end finishes the dictation.
  const stopp = page.waitForRequest((anfrage) => anfrage.url().endsWith('/ipc/diktat_stop'));
  await page.locator(KNOPF).click();
  await stopp;
  assert.equal(await hoert(page), false);
  assert.equal(await page.locator(KNOPF).getAttribute('title'), text('strategy.mic_start'));
  await warteAufRuhe(page);
  // Finished: the next press starts anew, without a dialog now the model is there.
  const neu = page.waitForRequest((anfrage) => anfrage.url().endsWith('/ipc/diktat_start'));
  await warteBis(page, async () => {
    const { diktatAktiv } = await import('/js/diktat.js');
    return !diktatAktiv('tab');
  });
  await page.locator(KNOPF).click();
  const zweite = JSON.parse((await neu).postData());
  assert.notEqual(zweite.sitzung, sitzung);
  assert.equal(await page.locator('.modal').count(), 0);
  assert.equal(aufrufe.filter((a) => a.name === 'sprachmodell_laden').length, 1);
  assert.equal(await page.locator(FELD).inputValue(), 'Hallo wie geht es');
});

test('the dialog: one at a time, a closed one lets its download finish, a failed one is followed by a new one', async (t) => {
  const { page, aufrufe, text, server } = await seite(t);
  server.scheitert = true;
  await page.locator(KNOPF).click();
  const dialog = page.locator('.modal');
  await dialog.waitFor();
  await drueckeDarunter(page);
  await warteAufRuhe(page);
  assert.equal(await page.locator('.modal').count(), 1, 'a press while it is open opens no second one');
  await dialog.locator('[data-teil="laden"]').click();
  const warnung = dialog.locator('[data-teil="warnung"]');
  await warnung.waitFor();
  assert.equal(await warnung.textContent(), text('speech.model_failed'));
  assert.equal(await dialog.locator('[data-teil="laden"]').textContent(), text('speech.model_retry'));
  assert.ok(await dialog.locator('[data-teil="fortschritt"]').isHidden());
  await dialog.locator('[data-teil="abbrechen"]').click();
  await dialog.waitFor({ state: 'detached' });
  await warteAufRuhe(page);
  assert.ok(!aufrufe.some((a) => a.name === 'diktat_start'));

  server.scheitert = false;
  await page.locator(KNOPF).click();
  await dialog.waitFor();
  await dialog.locator('[data-teil="laden"]').click();
  await page.waitForFunction(() => !/^0 \//.test(document.querySelector('[data-teil="zahl"]')?.textContent ?? '0 /'));
  await dialog.locator('[data-teil="abbrechen"]').click();
  await dialog.waitFor({ state: 'detached' });
  const start = page.waitForRequest((anfrage) => anfrage.url().endsWith('/ipc/diktat_start'));
  server.freigeben();
  await start;
  await page.locator('.toast', { hasText: text('speech.model_ready') }).waitFor();
  assert.ok(await hoert(page));
});

test('the speed test: above 0.35 of computing per audio moves to the web engine, unless the web engine has failed', async (t) => {
  const windows = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0.0.0 Safari/537.36 Edg/140.0.0.0';
  const faelle = [
    { rechnen: 4200, fehler: '', engine: 'lokal' },
    { rechnen: 4300, fehler: '', engine: 'web' },
    { rechnen: 4300, fehler: '1', engine: 'lokal' },
  ];
  for (const fall of faelle) {
    await t.test(`${fall.rechnen} ms per 12,000 ms, web failures "${fall.fehler}"`, async (t) => {
      const { page } = await seite(t, {
        kontext: { userAgent: windows },
        einstellungen: { sprach_engine: 'lokal', sprach_web_fehler: fall.fehler },
        modellDa: true,
      });
      const start = page.waitForRequest((anfrage) => anfrage.url().endsWith('/ipc/diktat_start'));
      await page.locator(KNOPF).click();
      const { sitzung } = JSON.parse((await start).postData());
      // Decided once the audio reaches 12 s: the halves add up.
      await sende(page, 'diktat-text', { sitzung, text: 'eins', ton_ms: 6000, rechen_ms: fall.rechnen / 2 });
      await sende(page, 'diktat-text', { sitzung, text: 'zwei', ton_ms: 5999, rechen_ms: 0 });
      await warteAufFeld(page, 'eins zwei');
      await warteAufRuhe(page);
      assert.equal(await einstellung(page, 'sprach_engine'), 'lokal', 'undecided below 12 s');
      await sende(page, 'diktat-text', { sitzung, text: 'drei', ton_ms: 1, rechen_ms: fall.rechnen / 2 });
      await warteAufFeld(page, 'eins zwei drei');
      await warteAufRuhe(page);
      assert.equal(await einstellung(page, 'sprach_engine'), fall.engine);
    });
  }
});
