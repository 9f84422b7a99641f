// The microphone section of the setup view against the real korvex-core: a
// WAV file is the microphone (the program reads it again for every device
// query, so a test swaps its sound between steps), the diagnosis and the
// level test run for real, and the voice settings are the stored ones.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { rename, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { oeffneSeite, ladeBridge, neuerOrdner, gemeinsamerSchluesselbund } from './fixture.mjs';
import {
  gestarteteSeite, warteAufRuhe, zeichneAufrufeAuf, setzeEinstellungen, einstellung, ladeNeu,
} from './page_hilfen.mjs';
import { navigiere, rufe } from './assistent_hilfen.mjs';
import { wavInhalt } from './sprache_hilfen.mjs';

const ANDROID = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36';
const RATE = 16_000;
// A file name that is markup: the device row shows it as text.
const DATEI = 'mikro<i>&.wav';

const DE = JSON.parse(readFileSync(new URL('../../web/i18n/de.json', import.meta.url), 'utf8'));
const text = (schluessel) => schluessel.split('.').reduce((o, k) => o?.[k], DE) ?? schluessel;

// One second of a constant float signal, mono, as a recorder writes it.
// Written beside and moved in place, so the program never reads half a file.
async function schreibeWav(datei, { wert, bits = 32 }) {
  const breite = bits / 8;
  const daten = Buffer.alloc(RATE * breite);
  for (let i = 0; i < RATE; i += 1) {
    if (bits === 32) daten.writeFloatLE(wert, i * breite);
    else daten.writeDoubleLE(wert, i * breite);
  }
  const neu = `${datei}.neu`;
  await writeFile(neu, wavInhalt({ tag: 3, bits, rate: RATE, daten }));
  await rename(neu, datei);
}

// korvex-core past the legal gate with a WAV microphone and the given settings.
async function seiteMitMikrofon(t, { einstellungen = {}, kontext, klang = { wert: 0.423 } } = {}) {
  const ordner = await neuerOrdner(t, 'mikrofon');
  const wav = path.join(ordner, DATEI);
  await schreibeWav(wav, klang);
  const schluesselbund = await gemeinsamerSchluesselbund();
  const { page } = await oeffneSeite(t, { env: { ...schluesselbund, KORVEX_AUDIO_WAV: wav }, kontext });
  const aufrufe = zeichneAufrufeAuf(page);
  await gestarteteSeite(page);
  await setzeEinstellungen(page, einstellungen);
  return { page, aufrufe, wav };
}

async function oeffneSetup(page) {
  await navigiere(page, 'setup');
  await page.locator('#karte-mikrofon').waitFor({ state: 'attached' });
  await warteAufRuhe(page);
}

const karte = (page) => page.locator('#karte-mikrofon');
const sprachKarte = (page) => page.locator('#karte-sprachbefehle');
const knopf = (page, aktion) => page.locator(`[data-action="${aktion}"]`);

// What the card shows: pill, rows, hints, level bar and its line.
async function stand(page) {
  return karte(page).evaluate((k) => {
    const bar = k.querySelector('.mic-level');
    return {
      pill: [k.querySelector('.pill').className, k.querySelector('.pill').textContent],
      zeilen: [...k.querySelectorAll('.detail-row')].map((z) => [z.querySelector('.detail-label').textContent, z.querySelector('.detail-value').textContent]),
      hinweise: [...k.querySelectorAll('p.hint')].map((p) => [p.className, p.textContent]),
      balken: bar ? [bar.getAttribute('role'), bar.getAttribute('aria-label'), bar.querySelector('.mic-level-fill').style.width] : null,
      zeile: k.querySelector('.mic-level-text')?.textContent ?? null,
      fremd: k.querySelector('.detail-value i') !== null,
    };
  });
}

async function knoepfe(page) {
  return karte(page).evaluate((k) => ['mic-diagnose', 'mic-test'].map((a) => {
    const b = k.querySelector(`[data-action="${a}"]`);
    return [b.textContent, b.disabled];
  }));
}

// Holds the page's next diagnosis until the returned function is called;
// `angekommen` fails when none comes within 30 s.
async function halteDiagnose(page) {
  let freigeben;
  const frei = new Promise((weiter) => { freigeben = weiter; });
  await page.route('**/ipc/diagnose_microphone', async (route) => {
    await frei;
    await route.continue();
  }, { times: 1 });
  const angekommen = page.waitForRequest((anfrage) => anfrage.url().endsWith('/ipc/diagnose_microphone'), { timeout: 30_000 });
  return { angekommen, freigeben };
}

test('desktop: the loads come first, the test shows the level, a diagnosis that cannot open the format says why', async (t) => {
  const { page, aufrufe, wav } = await seiteMitMikrofon(t, { einstellungen: { sprach_engine: 'lokal' } });
  const vorher = aufrufe.length;
  await oeffneSetup(page);

  // The loader: the three calls one after the other, before the view's own loads.
  const namen = aufrufe.slice(vorher).map((a) => a.name);
  const stelle = (name) => namen.indexOf(name);
  assert.ok(stelle('diagnose_microphone') >= 0 && stelle('diagnose_microphone') < stelle('voice_settings'), namen.join());
  assert.ok(stelle('voice_settings') < stelle('voice_commands'), namen.join());
  assert.ok(stelle('voice_commands') < stelle('credential_overview'), namen.join());
  assert.deepEqual(aufrufe.slice(vorher).filter((a) => a.name === 'diagnose_microphone').map((a) => a.args), [{ fragen: false }]);
  assert.deepEqual(aufrufe.slice(vorher).find((a) => a.name === 'voice_commands').args, { language: 'de' });

  const geraet = `WAV: ${DATEI}`;
  assert.deepEqual(await stand(page), {
    pill: ['pill pill-ok', text('mic.ok')],
    zeilen: [[text('mic.device'), geraet], [text('mic.format'), `${RATE} Hz · 1 ch · F32`]],
    hinweise: [], balken: null, zeile: null, fremd: false,
  });
  assert.deepEqual(await knoepfe(page), [[text('mic.diagnose'), false], [text('mic.test'), false]]);

  // Local engine: no switch, the local privacy note, the shortcut line.
  const sprache = sprachKarte(page);
  assert.equal(await sprache.locator('[data-action="voice-toggle"]').count(), 0);
  assert.deepEqual(await sprache.locator('p.hint').allTextContents(), [text('voice.commands_hint'), text('voice.privacy_note')]);
  assert.equal(await sprache.locator('p.hint-warn').count(), 0);
  assert.equal(await sprache.locator('p.hint-quiet.mono').textContent(), text('voice.shortcut'));

  // The test: both buttons off while it records, the diagnosis after it,
  // and only then the buttons back.
  const diagnose = await halteDiagnose(page);
  const testAntwort = page.waitForResponse((a) => a.url().endsWith('/ipc/test_microphone'));
  await knopf(page, 'mic-test').click();
  await page.waitForFunction(() => document.querySelector('[data-action="mic-test"]')?.disabled === true);
  assert.deepEqual(await knoepfe(page), [[text('mic.diagnose'), true], ['Es wird gemessen …', true]]);
  assert.equal(await karte(page).locator('.mic-level').count(), 0);
  await testAntwort;
  await diagnose.angekommen;
  assert.deepEqual(await knoepfe(page), [[text('mic.diagnose'), true], ['Es wird gemessen …', true]]);
  const testAufrufe = aufrufe.filter((a) => ['test_microphone', 'diagnose_microphone'].includes(a.name)).slice(-2);
  assert.deepEqual(testAufrufe, [{ name: 'test_microphone', args: { seconds: 3 } }, { name: 'diagnose_microphone', args: {} }]);
  diagnose.freigeben();
  await page.waitForFunction(() => document.querySelector('[data-action="mic-test"]')?.disabled === false);
  assert.deepEqual(await knoepfe(page), [[text('mic.diagnose'), false], [text('mic.test'), false]]);
  const nachTest = await stand(page);
  assert.deepEqual(nachTest.balken, ['img', 'Pegel: 42%', '42%']);
  assert.equal(nachTest.zeile, 'Pegel: 42% · Signal empfangen.');
  assert.deepEqual(nachTest.hinweise, []);

  // A float peak above full scale: the bar stops at 100 %.
  await schreibeWav(wav, { wert: 1.7 });
  await knopf(page, 'mic-test').click();
  await page.waitForFunction(() => document.querySelector('[data-action="mic-test"]')?.disabled === true);
  // The previous bar goes while the new test runs.
  assert.equal(await karte(page).locator('.mic-level').count(), 0);
  await page.waitForFunction(() => document.querySelector('[data-action="mic-test"]')?.disabled === false);
  const voll = await stand(page);
  assert.deepEqual(voll.balken, ['img', 'Pegel: 100%', '100%']);
  assert.equal(voll.zeile, 'Pegel: 100% · Signal empfangen.');

  // A device that offers F64: no stream, the in-use pill and both hints.
  await schreibeWav(wav, { wert: 0.423, bits: 64 });
  await knopf(page, 'mic-diagnose').click();
  await karte(page).locator('.pill.pill-off').waitFor();
  await warteAufRuhe(page);
  const belegt = await stand(page);
  assert.deepEqual(belegt.pill, ['pill pill-off', 'Von anderer Anwendung belegt']);
  assert.deepEqual(belegt.hinweise, [['hint hint-warn', text('mic.m_in_use')], ['hint', text('mic.a_in_use')]]);
  assert.deepEqual(belegt.zeilen, [[text('mic.device'), geraet], [text('mic.format'), `${RATE} Hz · 1 ch · F64`]]);
  // The last test's bar stays until the next test.
  assert.deepEqual(belegt.balken, ['img', 'Pegel: 100%', '100%']);

  // Back to the view: the previous values first, then the fresh ones.
  await navigiere(page, 'uebersicht');
  await page.locator('#karte-mikrofon').waitFor({ state: 'detached' });
  await schreibeWav(wav, { wert: 0.423 });
  const zweite = await halteDiagnose(page);
  await navigiere(page, 'setup');
  await page.locator('#karte-mikrofon').waitFor();
  await zweite.angekommen;
  assert.deepEqual((await stand(page)).pill, ['pill pill-off', 'Von anderer Anwendung belegt']);
  zweite.freigeben();
  await karte(page).locator('.pill.pill-ok').waitFor();
});

test('the commands of the page language, each with its first phrase in quotes', async (t) => {
  const { page, aufrufe } = await seiteMitMikrofon(t, { einstellungen: { language: 'en' } });
  await ladeNeu(page);
  await warteAufRuhe(page);
  await ladeBridge(page);
  await oeffneSetup(page);
  assert.deepEqual(aufrufe.filter((a) => a.name === 'voice_commands').map((a) => a.args), [{ language: 'en' }]);
  const befehle = await rufe(page, 'voice_commands', { language: 'en' });
  assert.equal(befehle.length, 12);
  assert.notDeepEqual(befehle.map((b) => b.phrases[0]), (await rufe(page, 'voice_commands', { language: 'de' })).map((b) => b.phrases[0]));
  const EN = JSON.parse(readFileSync(new URL('../../web/i18n/en.json', import.meta.url), 'utf8'));
  const zeilen = await sprachKarte(page).locator('.detail-row').evaluateAll((l) => l.map((z) => [
    z.querySelector('.detail-label').textContent, z.querySelector('.detail-value').textContent,
    z.querySelector('.detail-value').classList.contains('mono'),
  ]));
  assert.deepEqual(zeilen, befehle.map((b) => [EN.voice?.cmd?.[b.id] ?? `voice.cmd.${b.id}`, `„${b.phrases[0]}"`, true]));
  assert.equal(await sprachKarte(page).locator('h2').textContent(), EN.voice.commands);
});

test('web engine: the switch stores the consent, says so, and stays as it was when the call fails', async (t) => {
  const { page } = await seiteMitMikrofon(t, { einstellungen: { sprach_engine: 'web' } });
  await oeffneSetup(page);
  const sprache = sprachKarte(page);
  const schalter = sprache.locator('input[type="checkbox"][data-action="voice-toggle"]');
  const beschriftung = () => sprache.locator('label.check span').textContent();
  assert.equal(await schalter.isChecked(), false);
  assert.equal(await beschriftung(), text('voice.disabled'));
  assert.deepEqual(await sprache.locator('p.hint-warn').allTextContents(), [text('voice.privacy_note_web')]);
  assert.equal(await sprache.locator('p.hint', { hasText: text('voice.privacy_note') }).count(), 0);

  await schalter.click();
  await page.locator('#toast-host .toast', { hasText: text('voice.enabled') }).waitFor();
  await page.waitForFunction(() => document.querySelector('label.check span')?.textContent !== '' && document.querySelector('[data-action="voice-toggle"]')?.disabled === false);
  await warteAufRuhe(page);
  assert.equal(await schalter.isChecked(), true);
  assert.equal(await beschriftung(), text('voice.enabled'));
  assert.equal(await einstellung(page, 'voice_enabled'), '1');

  // A failing call: the banner with its text, the switch as it was.
  await page.route('**/ipc/set_voice_enabled', (route) =>
    route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('database is locked') }), { times: 1 });
  await schalter.click();
  await page.locator('.error-banner .error-text', { hasText: 'database is locked' }).waitFor();
  await warteAufRuhe(page);
  assert.equal(await schalter.isChecked(), true);
  assert.equal(await beschriftung(), text('voice.enabled'));
  assert.equal(await einstellung(page, 'voice_enabled'), '1');

  await schalter.click();
  await page.locator('#toast-host .toast', { hasText: text('voice.disabled') }).waitFor();
  await warteAufRuhe(page);
  assert.equal(await schalter.isChecked(), false);
  assert.equal(await einstellung(page, 'voice_enabled'), '0');

  // A failed diagnosis keeps the one shown; a failed test leaves no bar.
  const scheitert = (route) => route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('kaputt') });
  await knopf(page, 'mic-test').click();
  await page.waitForFunction(() => document.querySelector('[data-action="mic-test"]')?.disabled === false);
  await warteAufRuhe(page);
  assert.equal(await karte(page).locator('.mic-level').count(), 1);
  await page.route('**/ipc/diagnose_microphone', scheitert, { times: 1 });
  await knopf(page, 'mic-diagnose').click();
  await warteAufRuhe(page);
  assert.deepEqual((await stand(page)).pill, ['pill pill-ok', text('mic.ok')]);
  await page.route('**/ipc/test_microphone', scheitert, { times: 1 });
  await knopf(page, 'mic-test').click();
  await warteAufRuhe(page);
  await page.waitForFunction(() => document.querySelector('[data-action="mic-test"]')?.disabled === false);
  assert.equal(await karte(page).locator('.mic-level').count(), 0);
  assert.deepEqual((await stand(page)).pill, ['pill pill-ok', text('mic.ok')]);
});

test('handheld: the section folds under its title, the commands fold and stay open, no shortcut line', async (t) => {
  const { page } = await seiteMitMikrofon(t, {
    einstellungen: { sprach_engine: 'web' },
    kontext: { userAgent: ANDROID, viewport: { width: 412, height: 900 }, isMobile: true, hasTouch: true },
  });
  await page.waitForFunction(() => document.documentElement.classList.contains('android'));
  await oeffneSetup(page);
  const bereich = page.locator('details[data-setup-klappe="mikrofon"]');
  assert.equal(await bereich.locator(':scope > summary .weg-schritt-titel').textContent(), text('mic.title'));
  assert.equal(await bereich.evaluate((d) => d.open), false);
  assert.equal(await bereich.locator('#mikrofon #karte-mikrofon').count(), 1);
  await bereich.locator(':scope > summary').click();

  const befehle = bereich.locator('details[data-klappe="sprachbefehle"]');
  assert.equal(await befehle.locator(':scope > summary').textContent(), text('voice.commands'));
  assert.equal(await befehle.evaluate((d) => d.open), false);
  await befehle.locator(':scope > summary').click();
  // The switch in its own row below the summary; the handheld hint; no shortcut.
  assert.equal(await befehle.locator(':scope > .row [data-action="voice-toggle"]').count(), 1);
  assert.deepEqual(await befehle.locator('p.hint').allTextContents(), [text('voice.commands_hint_handy'), text('voice.privacy_note_web')]);
  assert.equal(await befehle.locator('.hint-quiet').count(), 0);
  const werte = await befehle.locator('.detail-value').evaluateAll((l) => l.map((w) => [w.textContent, w.classList.contains('mono')]));
  assert.equal(werte.length, 12);
  assert.ok(werte.every(([wert, mono]) => wert !== '' && !wert.startsWith('„') && !mono), JSON.stringify(werte));

  // A drawing of the view keeps both blocks open.
  await knopf(page, 'mic-diagnose').click();
  await page.waitForFunction(() => document.querySelector('[data-action="mic-diagnose"]')?.disabled === true);
  await page.waitForFunction(() => document.querySelector('[data-action="mic-diagnose"]')?.disabled === false);
  await warteAufRuhe(page);
  assert.equal(await page.locator('details[data-setup-klappe="mikrofon"]').evaluate((d) => d.open), true);
  assert.equal(await page.locator('details[data-klappe="sprachbefehle"]').evaluate((d) => d.open), true);
});
