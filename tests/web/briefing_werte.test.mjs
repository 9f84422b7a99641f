// The briefing view's values that need no page: a stored time in local time
// (run 14 hours ahead of UTC), a price's decimals, the start of a summary,
// the dialog's symbol lists and which groups count.
process.env.TZ = 'Pacific/Kiritimati';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { zeitText, preisStellen, anfang, symbolListe, gezeigteSymbole } from '../../web/js/ansichten/briefing/werte.js';
import { zaehlt, zaehlendeGruppen, GRUPPEN } from '../../web/js/ansichten/briefing/zustand.js';

test('a stored UTC minute in local time; anything else unchanged', () => {
  const faelle = [
    ['2025-03-14 07:05', 'de', '14.03.2025, 21:05'],
    ['2025-03-14 12:30', 'de', '15.03.2025, 02:30'],
    ['2025-12-31 23:59', 'en-US', '01/01/2026, 13:59'],
    ['2025-02-29 07:05', 'de', '2025-02-29 07:05'],
    ['2025-03-14 24:00', 'de', '2025-03-14 24:00'],
    ['2025-03-14 07:60', 'de', '2025-03-14 07:60'],
    ['2025-03-14T07:05', 'de', '2025-03-14T07:05'],
    ['2025-03-14 07:05:00', 'de', '2025-03-14 07:05:00'],
    ['gestern früh', 'de', 'gestern früh'],
    ['', 'de', ''],
    [null, 'de', ''],
  ];
  for (const [text, locale, erwartet] of faelle) assert.equal(zeitText(text, locale), erwartet, String(text));
});

test('prices from 10 up with 2 decimals, below with 4', () => {
  for (const [preis, stellen] of [[9.5, 4], [9.99999, 4], [10, 2], [5234.5, 2], [0, 4], [-3, 4]]) {
    assert.equal(preisStellen(preis), stellen, String(preis));
  }
});

test('the start of a text counts characters, not UTF-16 units', () => {
  assert.equal(anfang('abc', 90), 'abc');
  assert.equal(anfang('x'.repeat(95), 90), 'x'.repeat(90));
  assert.equal(anfang('😀'.repeat(95), 90), '😀'.repeat(90));
  assert.equal(anfang(undefined, 90), '');
});

test('own symbols: split at commas, trimmed, upper case, no empty pieces, no repeats', () => {
  const faelle = [
    [['AAPL'], 'msft, aapl, , MSFT', ['AAPL', 'MSFT']],
    [[], ' tsla ,nvda,TSLA,', ['TSLA', 'NVDA']],
    [['AAPL', 'TSLA'], '', ['AAPL', 'TSLA']],
    [[], ' , ,', []],
  ];
  for (const [angehakt, eigene, erwartet] of faelle) assert.deepEqual(symbolListe(angehakt, eigene), erwartet, eigene);
});

test('a group box offers its symbols, then the stored ones not among them in stored order', () => {
  assert.deepEqual(gezeigteSymbole(['AAPL', 'TSLA', 'NVDA'], ['MSFT', 'AAPL', 'AMZN']), ['AAPL', 'TSLA', 'NVDA', 'MSFT', 'AMZN']);
  assert.deepEqual(gezeigteSymbole(['GC=F'], undefined), ['GC=F']);
  assert.deepEqual(gezeigteSymbole(['GC=F'], [7, 'SI=F']), ['GC=F', 'SI=F']);
});

test('a group counts when it is there, enabled and not empty; the order is fixed', () => {
  const markets = {
    markets: {
      stocks: { enabled: true, symbols: ['AAPL'] },
      crypto: { enabled: true, symbols: [] },
      forex: { enabled: false, symbols: ['EURUSD=X'] },
      indices: { enabled: true, symbols: ['SPY'] },
      eigene: { enabled: true, symbols: ['X'] },
    },
  };
  assert.deepEqual(zaehlendeGruppen(markets), ['indices', 'stocks']);
  assert.equal(zaehlt(markets, 'futures'), false);
  assert.equal(zaehlt(markets, 'toString'), false);
  for (const leer of [null, undefined, {}, { markets: null }]) assert.deepEqual(zaehlendeGruppen(leer), [], JSON.stringify(leer));
  assert.deepEqual(GRUPPEN, ['indices', 'forex', 'crypto', 'commodities', 'futures', 'stocks']);
});
