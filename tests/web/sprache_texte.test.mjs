// The speech layer's texts: every key in all nine languages, the German and
// English ones as the page shows them, the size placeholder kept everywhere.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CODES, ladeWoerterbuecher } from './woerterbuch.mjs';

const woerterbuecher = ladeWoerterbuecher();
const SPEECH = ['edge_text', 'edge_failed', 'edge_restart', 'offline', 'model_title', 'model_text', 'model_load',
  'model_loading', 'model_retry', 'model_failed', 'model_ready'];
const wert = (code, pfad) => pfad.split('.').reduce((o, k) => o?.[k], woerterbuecher[code]);

test('every speech text exists, filled, in all nine languages', () => {
  const pfade = [...SPEECH.map((k) => `speech.${k}`), 'common.cancel', 'strategy.mic_error', 'strategy.mic_start',
    'strategy.mic_stop', 'mic.m_open_failed'];
  for (const code of CODES) {
    for (const pfad of pfade) {
      const text = wert(code, pfad);
      assert.equal(typeof text, 'string', `${code} ${pfad}`);
      assert.ok(text.trim().length > 0, `${code} ${pfad}`);
    }
    assert.deepEqual(Object.keys(woerterbuecher[code].speech), SPEECH, code);
    for (const k of ['edge_text', 'model_text']) assert.match(wert(code, `speech.${k}`), /\{\{mb\}\}/, `${code} ${k}`);
  }
});

test('German and English read as written', () => {
  const faelle = [
    ['de', 'speech.model_title', 'Spracheingabe einrichten'],
    ['en', 'speech.model_title', 'Set up voice input'],
    ['de', 'speech.model_ready', 'Sprachpaket geladen — das Mikrofon ist bereit.'],
    ['en', 'speech.model_ready', 'Language pack downloaded — the microphone is ready.'],
    ['de', 'speech.edge_restart', 'Baustein geladen — Korvex·Core startet jetzt neu.'],
    ['en', 'speech.offline', 'No internet connection — voice input needs it right now.'],
    ['de', 'speech.model_loading', 'Wird geladen …'],
    ['en', 'speech.model_retry', 'Try again'],
    ['de', 'common.cancel', 'Abbrechen'],
    ['en', 'strategy.mic_error', 'Voice input failed'],
    ['de', 'mic.m_open_failed', 'Das Mikrofon ließ sich nicht öffnen.'],
    ['en', 'mic.m_open_failed', 'The microphone could not be opened.'],
  ];
  for (const [code, pfad, text] of faelle) assert.equal(wert(code, pfad), text, `${code} ${pfad}`);
});
