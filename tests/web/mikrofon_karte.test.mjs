// The setup view's microphone section as markup: pills, rows, hints, the
// level bar and the voice commands card, for each state of the section.
// Without loaded dictionaries every text shows as its key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  mikrofonKarte, sprachbefehlKarte, pegelProzent, mikrofonStartwerte,
} from '../../web/js/mikrofon/index.js';

const zustand = (werte = {}) => ({ ...mikrofonStartwerte(), offen: new Set(), ...werte });

const OK = {
  status: 'ok', device_name: 'WAV-Datei', message: 'Mikrofon einsatzbereit.', action: null, message_key: 'm_ok',
  action_key: null, devices: ['WAV-Datei'], config: '48000 Hz · 2 ch · F32',
};
const BELEGT = {
  ...OK, status: 'in_use', message_key: 'm_in_use', action_key: 'a_in_use', message: 'Das Mikrofon ist belegt.',
};
const TEST_OK = {
  status: 'ok', device_name: 'WAV-Datei', peak: 0.423, rms: 0.3, message: 'Signal empfangen.', action: null,
  message_key: 'm_signal', action_key: null,
};

const pill = (html) => html.match(/<span class="(pill [^"]+)">([^<]*)<\/span>/)?.slice(1);
const hinweise = (html) => [...html.matchAll(/<p class="(hint(?: hint-warn)?)">([^<]*)<\/p>/g)].map((m) => [m[1], m[2]]);
const werte = (html) => [...html.matchAll(/<span class="detail-value[^"]*">([^<]*)<\/span>/g)].map((m) => m[1]);
const knoepfe = (html) => [...html.matchAll(/data-action="(mic-[a-z]+)"( disabled)?>([^<]*)</g)].map((m) => `${m[1]}${m[2] ? '!' : ''}=${m[3]}`);

test('the peak as a percentage: whole numbers, half up, at most 100', () => {
  const faelle = [
    [0.423, 42], [0.425, 43], [0.285, 29], [0.005, 1], [0.0049, 0], [0.995, 100], [1, 100], [1.7, 100],
    [0, 0], [null, 0], [undefined, 0], [Number.NaN, 0], [-0.3, 0], ['0.5', 0],
  ];
  for (const [peak, erwartet] of faelle) assert.equal(pegelProzent(peak), erwartet, String(peak));
});

test('the microphone card for each diagnosis', () => {
  const faelle = [
    // diagnosis, pill, hints, row values
    [null, ['pill pill-idle', 'common.loading'], [], ['—', '—']],
    [OK, ['pill pill-ok', 'mic.ok'], [], ['WAV-Datei', '48000 Hz · 2 ch · F32']],
    [BELEGT, ['pill pill-off', 'mic.status_in_use'], [['hint hint-warn', 'mic.m_in_use'], ['hint', 'mic.a_in_use']], ['WAV-Datei', '48000 Hz · 2 ch · F32']],
    [{ ...OK, status: 'no_device', device_name: null, config: null, message_key: 'm_no_device', action_key: 'a_connect' },
      ['pill pill-off', 'mic.status_no_device'], [['hint hint-warn', 'mic.m_no_device'], ['hint', 'mic.a_connect']], ['—', '—']],
    [{ ...OK, status: 'low_signal', message_key: 'm_no_data', action_key: 'a_check_mute', config: '' },
      ['pill pill-off', 'mic.status_low_signal'], [['hint hint-warn', 'mic.m_no_data'], ['hint', 'mic.a_check_mute']], ['WAV-Datei', '—']],
  ];
  for (const [mic, erwartetePill, erwarteteHinweise, erwarteteWerte] of faelle) {
    const html = mikrofonKarte(zustand({ mic }));
    const name = JSON.stringify(mic?.status ?? null);
    assert.deepEqual(pill(html), erwartetePill, name);
    assert.deepEqual(hinweise(html), erwarteteHinweise, name);
    assert.deepEqual(werte(html), erwarteteWerte, name);
    assert.ok(!html.includes('mic-level'), name);
    assert.deepEqual(knoepfe(html), ['mic-diagnose=mic.diagnose', 'mic-test=mic.test'], name);
  }
});

test('texts from the native side are escaped', () => {
  const boese = '<img src=x onerror="alert(1)">&';
  const html = mikrofonKarte(zustand({ mic: { ...OK, device_name: boese, config: boese } }));
  assert.ok(!html.includes('<img'), html);
  const maskiert = '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;&amp;';
  assert.deepEqual(werte(html), [maskiert, maskiert]);
  const karte = sprachbefehlKarte(zustand({ voiceCommands: [{ id: 'bots', view: 'bots', phrases: [boese] }] }));
  assert.ok(!karte.includes('<img'), karte);
});

test('the level bar and its line after a test', () => {
  const faelle = [
    // test, percent, line, further hint
    [TEST_OK, 42, 'mic.level: 42% · mic.m_signal', []],
    [{ ...TEST_OK, peak: 1.7 }, 100, 'mic.level: 100% · mic.m_signal', []],
    [{ ...TEST_OK, status: 'low_signal', peak: 0.004, rms: 0.001, message_key: 'm_low_signal', action_key: 'a_raise_level' },
      0, 'mic.level: 0% · mic.m_low_signal', [['hint', 'mic.a_raise_level']]],
  ];
  for (const [micTest, prozent, zeile, weitere] of faelle) {
    const html = mikrofonKarte(zustand({ mic: OK, micTest }));
    const name = String(micTest.peak);
    const balken = html.match(/<div class="mic-level" role="img" aria-label="([^"]*)"><div class="mic-level-fill" style="width: (\d+)%"><\/div><\/div>/);
    assert.ok(balken, html);
    assert.deepEqual(balken.slice(1), [`mic.level: ${prozent}%`, String(prozent)], name);
    assert.equal(html.match(/<p class="hint-quiet mono mic-level-text">([^<]*)<\/p>/)?.[1], zeile, name);
    assert.deepEqual(hinweise(html), weitere, name);
  }
});

test('while busy both buttons are off and the test button says so', () => {
  const html = mikrofonKarte(zustand({ mic: OK, micBusy: true }));
  assert.deepEqual(knoepfe(html), ['mic-diagnose!=mic.diagnose', 'mic-test!=mic.testing']);
});

test('the voice commands card: the switch only for the web engine, the privacy note to match', () => {
  const WEB = { enabled: false, engine: 'Web Speech (WebView2)', sends_audio: true, endpoint: 'x', shortcut: 'Strg + M' };
  const LOKAL = { enabled: true, engine: 'Korvex·Core', sends_audio: false, endpoint: null, shortcut: 'Strg + M' };
  const faelle = [
    // settings, switch (null: none), privacy hint
    [null, null, ['hint', 'voice.privacy_note']],
    [LOKAL, null, ['hint', 'voice.privacy_note']],
    [WEB, [false, 'voice.disabled'], ['hint hint-warn', 'voice.privacy_note_web']],
    [{ ...WEB, enabled: true }, [true, 'voice.enabled'], ['hint hint-warn', 'voice.privacy_note_web']],
  ];
  for (const [voice, schalter, datenschutz] of faelle) {
    const html = sprachbefehlKarte(zustand({ voice }));
    const name = JSON.stringify(voice);
    const gefunden = html.match(/<input type="checkbox" data-action="voice-toggle"( checked)?> <span>([^<]*)<\/span>/);
    assert.deepEqual(gefunden ? [Boolean(gefunden[1]), gefunden[2]] : null, schalter, name);
    assert.equal((html.match(/voice-toggle/g) ?? []).length, schalter ? 1 : 0, name);
    assert.deepEqual(hinweise(html), [['hint', 'voice.commands_hint'], datenschutz], name);
    assert.ok(html.includes('<p class="hint-quiet mono">voice.shortcut</p>'), name);
  }
});

test('the commands with their first phrase in quotes, in list order', () => {
  const voiceCommands = [
    { id: 'bots', view: 'bots', phrases: ['bots', 'bot liste'] },
    { id: 'refresh', view: null, phrases: ['aktualisieren'] },
  ];
  const html = sprachbefehlKarte(zustand({ voiceCommands }));
  const zeilen = [...html.matchAll(/<div class="detail-row" data-befehl="([a-z_]+)"><span class="detail-label">([^<]*)<\/span><span class="detail-value mono">([^<]*)<\/span><\/div>/g)]
    .map((m) => m.slice(1));
  assert.deepEqual(zeilen, [['bots', 'voice.cmd.bots', '„bots"'], ['refresh', 'voice.cmd.refresh', '„aktualisieren"']]);
  assert.ok(!sprachbefehlKarte(zustand()).includes('detail-block'));
});
