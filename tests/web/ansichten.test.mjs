// The table of views: every id of the sidebar and the wizard loads a view of
// that id when first asked for, and nothing else passes as a view.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SEITENLEISTE_OBEN, SEITENLEISTE_UNTEN, istAnsicht, ansichtsSymbol, geladeneAnsicht, ladeAnsicht,
} from '../../web/js/ansichten/index.js';
import { SYMBOLE } from '../../web/js/ansichten/symbole.js';

const ALLE = [...SEITENLEISTE_OBEN, ...SEITENLEISTE_UNTEN, 'einrichtung'];

test('every view loads once, under its own id, with its render and its icon', async () => {
  assert.equal(geladeneAnsicht('history'), undefined, 'nothing loads before it is asked for');
  for (const id of ALLE) {
    assert.ok(istAnsicht(id), id);
    assert.equal(ansichtsSymbol(id), SYMBOLE[id], id);
    const [erste, zweite] = await Promise.all([ladeAnsicht(id), ladeAnsicht(id)]);
    assert.equal(erste, zweite, `${id} loads once`);
    assert.equal(erste.id, id);
    assert.equal(typeof erste.render, 'function', id);
    assert.equal(geladeneAnsicht(id), erste, id);
    assert.equal(await ladeAnsicht(id), erste, id);
  }
});

test('anything else is no view', async () => {
  for (const id of ['', 'gibt_es_nicht', 'toString', '__proto__', 'hasOwnProperty', null, undefined, 7]) {
    assert.equal(istAnsicht(id), false, String(id));
    assert.equal(ansichtsSymbol(id), '', String(id));
    await assert.rejects(ladeAnsicht(id), String(id));
  }
});
