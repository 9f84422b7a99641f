// All nine dictionaries must carry the same keys and, per key, the same
// placeholders, so no language is left behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CODES, ladeWoerterbuecher } from './woerterbuch.mjs';

// key → text for every leaf; list items get their index as the last part.
function flach(wert, pfad = '', aus = new Map()) {
  if (typeof wert === 'string') aus.set(pfad, wert);
  else if (Array.isArray(wert)) wert.forEach((w, i) => flach(w, `${pfad}[${i}]`, aus));
  else if (wert && typeof wert === 'object') for (const [k, w] of Object.entries(wert)) flach(w, pfad ? `${pfad}.${k}` : k, aus);
  else aus.set(pfad, wert);
  return aus;
}

const platzhalter = (text) => [...new Set([...String(text).matchAll(/\{\{\s*([\w.]+)\s*\}\}/g)].map((m) => m[1]))].sort();

const woerterbuecher = ladeWoerterbuecher();
const deutsch = flach(woerterbuecher.de);

test('every dictionary has exactly the German keys', () => {
  for (const code of CODES.filter((c) => c !== 'de')) {
    const andere = flach(woerterbuecher[code]);
    const fehlen = [...deutsch.keys()].filter((k) => !andere.has(k));
    const zuviel = [...andere.keys()].filter((k) => !deutsch.has(k));
    assert.deepEqual({ code, fehlen, zuviel }, { code, fehlen: [], zuviel: [] });
  }
});

test('every text is a non-empty string with the German placeholders', () => {
  for (const code of CODES) {
    for (const [key, text] of flach(woerterbuecher[code])) {
      assert.equal(typeof text, 'string', `${code}:${key} is no text`);
      assert.notEqual(text.trim(), '', `${code}:${key} is empty`);
      assert.deepEqual(platzhalter(text), platzhalter(deutsch.get(key)), `${code}:${key} placeholders`);
    }
  }
});

test('the other languages are translations, not copies of the German', () => {
  // Names and short technical words may stay the same; whole sentences may not.
  const saetze = [...deutsch].filter(([, text]) => text.split(' ').length >= 4);
  assert.ok(saetze.length > 40, `only ${saetze.length} sentences`);
  for (const code of CODES.filter((c) => c !== 'de')) {
    const andere = flach(woerterbuecher[code]);
    const gleich = saetze.filter(([key, text]) => andere.get(key) === text).map(([key]) => key);
    assert.deepEqual(gleich, [], `${code} copies German sentences`);
  }
});
