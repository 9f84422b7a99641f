// The voice command panel in Chromium against the real korvex-core. A WAV
// file is the microphone. The local engine's texts arrive as the program's
// own dictation events through its test hooks; the web engine is a scripted
// SpeechRecognition under a Windows user agent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { ladeBridge, neuerOrdner, oeffneSeite } from './fixture.mjs';
import {
  einstellung, gestarteteSeite, ladeNeu, setzeEinstellungen, sperre, warteAufRuhe, zeichneAufrufeAuf,
} from './page_hilfen.mjs';
import { rufe } from './assistent_hilfen.mjs';
import { kleinesModell, legeModellAb, sprachdienst, stilleWav } from './sprache_hilfen.mjs';

const WINDOWS =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/152.0.0.0 Safari/537.36 Edg/152.0.0.0';
const woerter = (sprache) => JSON.parse(readFileSync(new URL(`../../web/i18n/${sprache}.json`, import.meta.url), 'utf8'));
const WOERTER = { de: woerter('de'), en: woerter('en') };
// As the page looks a key up: the language's text, the German one, else the key itself.
function text(schluessel, sprache = 'de') {
  for (const code of [sprache, 'de']) {
    const wert = schluessel.split('.').reduce((o, k) => o?.[k], WOERTER[code]);
    if (typeof wert === 'string') return wert;
  }
  return schluessel;
}

// `lokal`: the local engine with its model in place; otherwise the web
// engine. `mikrofon`: the WAV file's name, written as one second of silence
// unless `ohneTon`.
async function seite(t, { lokal = false, mikrofon = 'mikrofon.wav', ohneTon = false, einstellungen = {} } = {}) {
  const ordner = await neuerOrdner(t, 'sprachbefehl');
  const wav = path.join(ordner, mikrofon);
  if (!ohneTon) stilleWav(wav);
  const modell = lokal ? kleinesModell(ordner) : null;
  const { page, korvex } = await oeffneSeite(t, {
    env: { ...modell?.env, KORVEX_AUDIO_WAV: wav },
    kontext: lokal ? {} : { userAgent: WINDOWS },
  });
  if (modell) await legeModellAb(korvex, modell.modell);
  else await page.addInitScript(sprachdienst);
  await gestarteteSeite(page);
  await setzeEinstellungen(page, { language: 'de', ...(lokal ? {} : { sprach_engine: 'web' }), ...einstellungen });
  await ladeNeu(page);
  await warteAufRuhe(page);
  await ladeBridge(page);
  const aufrufe = zeichneAufrufeAuf(page);
  return { page, aufrufe, wav };
}

function stand(page) {
  return page.evaluate(() => {
    const panel = document.getElementById('voice-panel');
    const knopf = document.getElementById('mic-toggle');
    return {
      zustand: knopf.dataset.state,
      offen: !panel.hidden,
      ansicht: panel.hidden ? null : panel.dataset.view,
    };
  });
}

function panelInhalt(page) {
  return page.evaluate(() => ({
    titel: document.getElementById('voice-panel-title').textContent,
    hinweise: [...document.querySelectorAll('#voice-body p')].map((p) => ({ klasse: p.className, text: p.textContent })),
    knoepfe: [...document.querySelectorAll('#voice-body [data-voice]')].map((k) => [k.dataset.voice, k.textContent]),
  }));
}

const warteAufStand = (page, erwartet) =>
  page.waitForFunction(({ zustand, ansicht }) => {
    const panel = document.getElementById('voice-panel');
    return document.getElementById('mic-toggle').dataset.state === zustand
      && (ansicht === null ? panel.hidden : !panel.hidden && panel.dataset.view === ansicht);
  }, erwartet);

async function meldung(page, art, inhalt) {
  const toast = page.locator(`#toast-host .toast-${art}`, { hasText: inhalt });
  await toast.first().waitFor();
  return toast.last().innerText();
}

const aufrufNamen = (aufrufe) => aufrufe.map((a) => a.name);

// A shortcut that makes the local engine listen: answers the session number
// the page sent to the native dictation.
async function hoereLokal(page, taste = 'Control+m') {
  const start = page.waitForRequest((anfrage) => anfrage.url().endsWith('/ipc/diktat_start'));
  await page.keyboard.press(taste);
  const args = JSON.parse((await start).postData());
  await warteAufStand(page, { zustand: 'listening', ansicht: 'listening' });
  return args;
}

const sage = (page, sitzung, worte) =>
  rufe(page, 'test_ereignis', { name: 'diktat-text', payload: { sitzung, text: worte, ton_ms: 900, rechen_ms: 90 } });

test('local engine: the shortcut listens for one utterance and carries out the command', async (t) => {
  const { page, aufrufe } = await seite(t, { lokal: true });
  const kopf = () => page.evaluate(() => {
    const knopf = document.getElementById('mic-toggle');
    return {
      sichtbar: !knopf.hidden, zustand: knopf.dataset.state, label: knopf.getAttribute('aria-label'),
      titel: knopf.title, beschriftung: document.getElementById('mic-label').textContent,
    };
  });
  assert.deepEqual(await kopf(), {
    sichtbar: true, zustand: 'idle', label: 'Sprachbefehl', titel: 'Sprachbefehl · Strg + M', beschriftung: '',
  });

  const { sitzung, einzeln, sprache } = await hoereLokal(page);
  assert.deepEqual({ einzeln, sprache }, { einzeln: true, sprache: 'de' });
  assert.deepEqual(aufrufNamen(aufrufe).filter((n) => ['diagnose_microphone', 'voice_settings', 'diktat_start'].includes(n)),
    ['diagnose_microphone', 'voice_settings', 'diktat_start'], 'the microphone is checked first');
  assert.deepEqual(await kopf(), {
    sichtbar: true, zustand: 'listening', label: 'Höre zu …', titel: 'Sprachbefehl · Strg + M', beschriftung: 'Höre zu …',
  });
  assert.deepEqual(await panelInhalt(page), {
    titel: 'Höre zu …',
    hinweise: [{ klasse: 'hint', text: 'Befehl sprechen — zum Beispiel „Bot Monitor“ oder „Briefing“.' }],
    knoepfe: [['cancel', 'Abbrechen']],
  });
  assert.equal(await page.locator('#voice-body .voice-welle[aria-hidden="true"] span').count(), 5);

  // A command opens its view; the button flashes for 400 ms on the page's clock.
  await page.clock.install();
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await sage(page, sitzung + 1, 'Chart');
  await sage(page, sitzung, 'zeig mir bitte die Bots');
  assert.equal(await meldung(page, 'ok', 'Befehl erkannt'), 'Befehl erkannt: Bots öffnen');
  await page.locator('section[data-ansicht="bots"]').waitFor();
  assert.deepEqual(aufrufe.filter((a) => a.name === 'match_voice_command').map((a) => a.args),
    [{ transcript: 'zeig mir bitte die Bots', language: 'de' }], 'only the panel\'s own session counts');
  assert.deepEqual(await stand(page), { zustand: 'idle', offen: false, ansicht: null });
  const blitzt = () => page.evaluate(() => document.getElementById('mic-toggle').classList.contains('is-flash'));
  assert.equal(await blitzt(), true);
  await page.clock.runFor(399);
  assert.equal(await blitzt(), true);
  await page.clock.runFor(1);
  assert.equal(await blitzt(), false);
  await page.clock.resume();
  // A later text of the same utterance is no second command; an event sent
  // after it on the same channel tells when it has been seen.
  await sage(page, sitzung, 'Chart');
  await rufe(page, 'test_ereignis', { name: 'abgleich-neu', payload: 1 });
  await page.locator('#toast-host .toast-ok', { hasText: text('geraete.neu_uebernommen').split('{{')[0] }).waitFor();
  await warteAufRuhe(page);
  assert.equal(aufrufe.filter((a) => a.name === 'match_voice_command').length, 1);
  assert.equal(await page.locator('section[data-ansicht="bots"]').count(), 1);

  // Ctrl+Shift+M as well; the refresh command draws the view anew.
  await page.evaluate(() => { document.querySelector('section[data-ansicht="bots"]').dataset.alt = '1'; });
  let jetzt = await hoereLokal(page, 'Control+Shift+M');
  await sage(page, jetzt.sitzung, 'Aktualisieren!');
  assert.equal(await meldung(page, 'ok', 'Ansicht aktualisieren'), 'Befehl erkannt: Ansicht aktualisieren');
  await page.waitForFunction(() => {
    const ansicht = document.querySelector('section[data-ansicht="bots"]');
    return ansicht && !ansicht.dataset.alt;
  });

  // The close command: the open dialog, else the update banner, else a note.
  const faelle = [
    {
      was: 'dialog',
      vorher: async () => { (await import('/js/dialog.js')).oeffneDialog('<p id="probe-dialog">x</p>'); },
      danach: () => !document.getElementById('probe-dialog'),
    },
    {
      was: 'banner',
      vorher: () => { document.getElementById('update-banner').hidden = false; },
      danach: () => document.getElementById('update-banner').hidden,
    },
    { was: 'nichts', vorher: () => {}, danach: () => true },
  ];
  for (const fall of faelle) {
    await page.evaluate(() => document.getElementById('toast-host')?.replaceChildren());
    await page.evaluate(fall.vorher);
    jetzt = await hoereLokal(page);
    await sage(page, jetzt.sitzung, 'schließen');
    assert.equal(await meldung(page, 'ok', 'Fenster schließen'), 'Befehl erkannt: Fenster schließen', fall.was);
    assert.ok(await page.evaluate(fall.danach), fall.was);
    assert.deepEqual(await page.locator('#toast-host .toast-info').allInnerTexts(),
      fall.was === 'nichts' ? ['Nichts offen, was sich schließen ließe.'] : [], fall.was);
  }

  // A text without a command.
  jetzt = await hoereLokal(page);
  await sage(page, jetzt.sitzung, 'mach zu');
  assert.equal(await meldung(page, 'warn', 'Befehl nicht erkannt'), 'Befehl nicht erkannt: „mach zu"');
  assert.deepEqual(await stand(page), { zustand: 'idle', offen: false, ansicht: null });

  // Escape closes the listening panel and stops the dictation, but leaves the banner.
  await page.evaluate(() => { document.getElementById('update-banner').hidden = false; });
  await hoereLokal(page);
  const stopp = page.waitForRequest((anfrage) => anfrage.url().endsWith('/ipc/diktat_stop'));
  await page.keyboard.press('Escape');
  await stopp;
  assert.deepEqual(await stand(page), { zustand: 'idle', offen: false, ansicht: null });
  assert.equal(await page.evaluate(() => document.getElementById('update-banner').hidden), false);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('update-banner').hidden), true);

  // A second press while listening cancels.
  await hoereLokal(page);
  const zweitesStopp = page.waitForRequest((anfrage) => anfrage.url().endsWith('/ipc/diktat_stop'));
  await page.keyboard.press('Control+m');
  await zweitesStopp;
  assert.deepEqual(await stand(page), { zustand: 'idle', offen: false, ansicht: null });

  // Silence: the program's own end after its wait for speech.
  await hoereLokal(page);
  assert.equal(await meldung(page, 'warn', text('voice.no_speech')), text('voice.no_speech'));
  assert.deepEqual(await stand(page), { zustand: 'idle', offen: false, ansicht: null });

  // Cancelled while the dictation was still starting: the new recogniser is stopped once it has started.
  let loslassen = null;
  const gehalten = new Promise((weiter) => { loslassen = weiter; });
  await page.route('**/ipc/diktat_start', async (route) => {
    await gehalten;
    await route.continue();
  });
  const haengt = page.waitForRequest((anfrage) => anfrage.url().endsWith('/ipc/diktat_start'));
  await page.keyboard.press('Control+m');
  await haengt;
  await page.keyboard.press('Escape');
  assert.deepEqual(await stand(page), { zustand: 'idle', offen: false, ansicht: null });
  const spaetesStopp = page.waitForRequest((anfrage) => anfrage.url().endsWith('/ipc/diktat_stop'));
  loslassen();
  await spaetesStopp;
  await page.unroute('**/ipc/diktat_start');

  // Ctrl+Alt+M does nothing.
  const vorher = aufrufe.length;
  await page.keyboard.press('Control+Alt+m');
  await sperre(page);
  assert.deepEqual(aufrufNamen(aufrufe.slice(vorher)).filter((n) => n === 'diagnose_microphone' || n === 'voice_settings'), []);
  assert.deepEqual(await stand(page), { zustand: 'idle', offen: false, ansicht: null });
});

const erkennerStand = (page) => page.evaluate(() => window.__erkenner.map((e) => ({ starts: e.starts, aborts: e.aborts })));

function feuer(page, name, { fehler, ergebnisse } = {}) {
  return page.evaluate(({ name, fehler, ergebnisse }) => {
    const ereignis = new Event(name);
    if (fehler) ereignis.error = fehler;
    if (ergebnisse) {
      ereignis.resultIndex = 0;
      ereignis.results = ergebnisse.map(([transcript, isFinal]) => Object.assign([{ transcript }], { isFinal }));
    }
    window.__erkenner.at(-1)[`on${name}`]?.(ereignis);
  }, { name, fehler, ergebnisse });
}

async function zustimmungsAnsicht(page) {
  await page.keyboard.press('Control+m');
  await warteAufStand(page, { zustand: 'idle', ansicht: 'consent' });
  assert.deepEqual(await panelInhalt(page), {
    titel: 'Sprachsteuerung freigeben',
    hinweise: [
      { klasse: 'hint', text: text('voice.consent_text') },
      { klasse: 'hint hint-quiet voice-engine', text: 'Web Speech (WebView2)' },
    ],
    knoepfe: [['always', 'Immer erlauben'], ['once', 'Nur dieses Mal'], ['cancel', 'Abbrechen']],
  });
}

test('web engine: "Nur dieses Mal" holds until the page is loaded again', async (t) => {
  const { page, aufrufe } = await seite(t);
  await zustimmungsAnsicht(page);
  assert.deepEqual(await erkennerStand(page), [], 'nothing listens before consent');
  await page.locator('#voice-body [data-voice="once"]').click();
  await warteAufStand(page, { zustand: 'listening', ansicht: 'listening' });
  // The panel may show listening before the recogniser is made.
  await page.waitForFunction(() => window.__erkenner.length > 0);
  assert.deepEqual(await page.evaluate(() => {
    const e = window.__erkenner[0];
    return { lang: e.lang, continuous: e.continuous, interimResults: e.interimResults, starts: e.starts };
  }), { lang: 'de-DE', continuous: false, interimResults: false, starts: 1 });
  await feuer(page, 'error', { fehler: 'no-speech' });
  await feuer(page, 'end');
  assert.equal(await meldung(page, 'warn', text('voice.no_speech')), text('voice.no_speech'));
  assert.deepEqual(await stand(page), { zustand: 'idle', offen: false, ansicht: null });

  // Further presses listen at once; the cancel button aborts the recogniser.
  await page.locator('#mic-toggle').click();
  await warteAufStand(page, { zustand: 'listening', ansicht: 'listening' });
  await page.locator('#voice-body [data-voice="cancel"]').click();
  assert.deepEqual(await stand(page), { zustand: 'idle', offen: false, ansicht: null });
  assert.deepEqual(await erkennerStand(page), [{ starts: 1, aborts: 0 }, { starts: 1, aborts: 1 }]);
  assert.ok(!aufrufNamen(aufrufe).includes('set_voice_enabled'));
  assert.equal(await einstellung(page, 'voice_enabled'), '', 'nothing stored');

  // After a reload the question comes back; cancelling it starts nothing.
  await ladeNeu(page);
  await warteAufRuhe(page);
  await zustimmungsAnsicht(page);
  await page.locator('#voice-body [data-voice="cancel"]').click();
  assert.deepEqual(await stand(page), { zustand: 'idle', offen: false, ansicht: null });
  assert.deepEqual(await erkennerStand(page), []);
});

test('web engine: "Immer erlauben" stores the consent and the question never comes back', async (t) => {
  const { page, aufrufe } = await seite(t);
  // A store that fails is told, and listening starts all the same.
  await page.route('**/ipc/set_voice_enabled', (route) =>
    route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('database is locked') }));
  await zustimmungsAnsicht(page);
  await page.locator('#voice-body [data-voice="always"]').click();
  await warteAufStand(page, { zustand: 'listening', ansicht: 'listening' });
  assert.equal(await meldung(page, 'warn', 'database'), 'database is locked');
  assert.equal(await einstellung(page, 'voice_enabled'), '');
  // A recogniser error ends it with the general warning.
  await feuer(page, 'error', { fehler: 'not-allowed' });
  await feuer(page, 'end');
  assert.equal(await meldung(page, 'warn', text('voice.error')), text('voice.error'));
  assert.deepEqual(await stand(page), { zustand: 'idle', offen: false, ansicht: null });
  await page.unroute('**/ipc/set_voice_enabled');
  await ladeNeu(page);
  await warteAufRuhe(page);
  aufrufe.length = 0;

  await zustimmungsAnsicht(page);
  await page.locator('#voice-body [data-voice="always"]').click();
  await warteAufStand(page, { zustand: 'listening', ansicht: 'listening' });
  assert.deepEqual(aufrufe.filter((a) => a.name === 'set_voice_enabled').map((a) => a.args), [{ enabled: true }]);
  assert.equal(await einstellung(page, 'voice_enabled'), '1');
  // The panel's close button ends the listening.
  await page.locator('#voice-close').click();
  assert.deepEqual(await stand(page), { zustand: 'idle', offen: false, ansicht: null });
  assert.deepEqual(await erkennerStand(page), [{ starts: 1, aborts: 1 }]);

  await ladeNeu(page);
  await warteAufRuhe(page);
  await page.keyboard.press('Control+m');
  await warteAufStand(page, { zustand: 'listening', ansicht: 'listening' });
  assert.deepEqual(await erkennerStand(page), [{ starts: 1, aborts: 0 }]);
});

test('a microphone that is not ready opens the diagnosis; a retry that turns ok closes it without listening', async (t) => {
  const { page, aufrufe, wav } = await seite(t, { mikrofon: 'mik<b>&.wav', ohneTon: true, einstellungen: { voice_enabled: '1' } });
  await page.keyboard.press('Control+m');
  await warteAufStand(page, { zustand: 'idle', ansicht: 'diagnostic' });
  const knoepfe = [['retry', text('mic.diagnose')], ['setup', text('mic.open_setup')]];
  assert.deepEqual(await panelInhalt(page), {
    titel: text('mic.title'),
    hinweise: [{ klasse: 'hint hint-warn', text: text('mic.m_no_device') }, { klasse: 'hint', text: text('mic.a_connect') }],
    knoepfe,
  });

  // A device without data: the panel is drawn again, with the device's name as text.
  stilleWav(wav, 0);
  await page.locator('#voice-body [data-voice="retry"]').click();
  await page.locator('#voice-body .voice-geraete').waitFor();
  assert.deepEqual(await panelInhalt(page), {
    titel: text('mic.title'),
    hinweise: [
      { klasse: 'hint hint-warn', text: text('mic.m_no_data') },
      { klasse: 'hint', text: text('mic.a_check_mute') },
      { klasse: 'hint hint-quiet voice-geraete', text: `${text('mic.devices')}: WAV: mik<b>&.wav` },
    ],
    knoepfe,
  });

  // Ready now: the panel closes with the note and nothing listens.
  stilleWav(wav);
  await page.locator('#voice-body [data-voice="retry"]').click();
  assert.equal(await meldung(page, 'ok', text('mic.ok')), text('mic.ok'));
  assert.deepEqual(await stand(page), { zustand: 'idle', offen: false, ansicht: null });
  await warteAufRuhe(page);
  assert.deepEqual(await erkennerStand(page), []);
  assert.equal(aufrufNamen(aufrufe).filter((n) => n === 'diagnose_microphone').length, 3);

  // Gone again: "setup" closes the panel and opens the setup view.
  rmSync(wav);
  await page.keyboard.press('Control+m');
  await warteAufStand(page, { zustand: 'idle', ansicht: 'diagnostic' });
  // The language switch draws the open panel and the button anew.
  await page.locator('#lang-switch [data-lang="en"]').click();
  await page.waitForFunction(() => document.getElementById('mic-toggle').title === 'Voice command · Ctrl + M');
  assert.equal(await page.locator('#voice-body [data-voice="setup"]').innerText(), text('mic.open_setup', 'en'));
  await page.locator('#voice-body [data-voice="setup"]').click();
  await page.locator('section[data-ansicht="setup"]').waitFor();
  assert.deepEqual(await stand(page), { zustand: 'idle', offen: false, ansicht: null });
  assert.deepEqual(await erkennerStand(page), []);
});
