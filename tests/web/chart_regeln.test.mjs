// The chart's rules without a page: the strategy of an analysis, the source
// names, the error texts, the window's bounds, the candle and trade lookups,
// the decimal tables, the colours and the offset from UTC. Run west of UTC
// with a half-hour offset, so a sign or a fraction that goes astray shows.
process.env.TZ = 'America/St_Johns';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  PARAMETER_NAMEN, zeitrahmen, anzeigeSymbol, wertAlsZahl, strategieAus, letzterEintrag, archivEintrag, fehlerAnzeige,
  intervallSekunden,
} from '../../web/js/ansichten/chart/quellen.js';
import {
  neuesFenster, neueSkala, klemme, zoomeUm, begrenzeStreckung, begrenzeVersatz,
} from '../../web/js/kerzenchart/fenster.js';
import { kerzeBei, ersteAb, handelsIndex, tradesNahe } from '../../web/js/kerzenchart/suche.js';
import {
  achsenStellenSchmal, preisStellen, rgbVon, durchscheinend, utcVersatz,
} from '../../web/js/kerzenchart/format.js';
import { rasterSchritt, pfeilGroesse, preisBereich } from '../../web/js/kerzenchart/zeichnung.js';
import { ergebnisText } from '../../web/js/kerzenchart/index.js';

const ZWOELF = Object.fromEntries(PARAMETER_NAMEN.map((name, i) => [name, i + 1]));
const NETZ = 'Keine Verbindung';

test('timeframe texts, intervals and display symbols', () => {
  const faelle = [['60', '1h'], [' 1H ', '1h'], ['60m', '1h'], ['30', '30m'], ['30M', '30m'], ['4h', '4h'], ['', ''], [null, '']];
  for (const [roh, erwartet] of faelle) assert.equal(zeitrahmen(roh), erwartet, String(roh));
  assert.equal(intervallSekunden('30m'), 1800);
  assert.equal(intervallSekunden('1h'), 3600);
  assert.equal(intervallSekunden('4h'), 3600);
  const symbole = [['BINANCE:SOLUSDT.P', 'SOL'], ['solusdt.p', 'sol'], ['a:b:ETHUSDT', 'ETH'], ['BTC', 'BTC'], ['USDTUSDT', 'USDT']];
  for (const [roh, erwartet] of symbole) assert.equal(anzeigeSymbol(roh), erwartet, roh);
});

test('a value counts as a number: numbers, numeric texts, null, false, the empty text, true', () => {
  const faelle = [
    [3, 3], [-1.5, -1.5], ['2.5', 2.5], [' 7 ', 7], ['1e3', 1000], [null, 0], [false, 0], ['', 0], [true, 1],
    ['abc', undefined], ['  ', undefined], [Infinity, undefined], [NaN, undefined], ['Infinity', undefined], [{}, undefined], [[1], undefined],
    [undefined, undefined],
  ];
  for (const [wert, erwartet] of faelle) assert.equal(wertAlsZahl(wert), erwartet, JSON.stringify(wert));
});

test('the strategy of an analysis: where the values, the symbol and the timeframe come from', () => {
  const summary = { asset: 'SOLUSDT', timeframe: '60', parameters: { ...ZWOELF, ut_key: 99 } };
  const bericht = { parameter: { ...ZWOELF, ut_key: 50 }, symbol: 'ETHUSDT', timeframe: '30' };
  const best = { params: ZWOELF };
  assert.deepEqual(strategieAus({ results: { summary }, bericht, refineResult: { best } }), { parameter: ZWOELF, symbol: 'ETHUSDT', timeframe: '30m' });
  assert.equal(strategieAus({ results: { summary }, bericht }).parameter.ut_key, 50);
  assert.deepEqual(strategieAus({ results: { summary } }), { parameter: { ...ZWOELF, ut_key: 99 }, symbol: 'SOLUSDT', timeframe: '1h' });
  // The report's symbol and timeframe win over the result's; empty ones do not.
  assert.equal(strategieAus({ results: { summary }, bericht: { symbol: '', timeframe: '' } }).symbol, 'SOLUSDT');

  const ohne = { ...ZWOELF };
  delete ohne.stc_slow;
  const keine = [
    null, 'text', [], {}, { results: {} },
    { results: { summary: { ...summary, parameters: ohne } } },
    { results: { summary: { ...summary, parameters: { ...ZWOELF, adx_length: 'abc' } } } },
    { results: { summary: { ...summary, parameters: { ...ZWOELF, adx_length: [] } } } },
    { results: { summary: { ...summary, asset: '' } } },
    { results: { summary: { ...summary, asset: undefined } } },
    { results: { summary: { ...summary, timeframe: '' } } },
    { results: { summary: { ...summary, parameters: [1, 2, 3] } } },
    // The first place that holds values decides, even when they are wrong.
    { results: { summary }, refineResult: { best: { params: ohne } } },
  ];
  for (const analyse of keine) assert.equal(strategieAus(analyse), null, JSON.stringify(analyse));
});

test('source entries: the last scan and archive rows', () => {
  const text = JSON.stringify({ results: { summary: { asset: 'BINANCE:SOLUSDT.P', timeframe: '1h', parameters: ZWOELF } } });
  assert.deepEqual(letzterEintrag(text, 'Letzter Scan'), {
    key: 'letzter', name: 'Letzter Scan (SOL 1h)', symbol: 'BINANCE:SOLUSDT.P', timeframe: '1h', parameter: ZWOELF,
  });
  for (const kaputt of ['', '{', 'null', '[]', JSON.stringify({ results: {} }), null]) assert.equal(letzterEintrag(kaputt, 'x'), null, String(kaputt));

  assert.deepEqual(archivEintrag({ id: 7, name: 'A', symbol: 'ETHUSDT', timeframe: '60' }), {
    key: 'archiv-7', name: 'A · ETH 1h', symbol: 'ETHUSDT', timeframe: '1h', parameter: null, archivId: 7,
  });
  assert.equal(archivEintrag({ id: 8, name: 'B', symbol: null, timeframe: null }).name, 'B');
});

test('error texts: connection failures as one text, others without their web addresses', () => {
  const faelle = [
    ['Korvex·Scan ist gerade nicht erreichbar. Bitte gleich noch einmal.', NETZ],
    ['Binance nicht erreichbar: Timeout was reached', NETZ],
    ['error sending request for url', NETZ],
    ['operation timed out', NETZ],
    ['DNS lookup failed', NETZ],
    ['Could not CONNECT', NETZ],
    ['Network is down', NETZ],
    ['Kein Netz', NETZ],
    ['Gesperrt (https://a.example/x?y=1) heute', 'Gesperrt heute'],
    ['Siehe http://b.example/hilfe', 'Siehe'],
    ['Liste [https://c.example] und <http://d.example/>', 'Liste und'],
    ['https://nur.example/adresse', NETZ],
    ['   ', NETZ],
    ['Unbekannter Zeitrahmen „4h“.', 'Unbekannter Zeitrahmen „4h“.'],
  ];
  for (const [text, erwartet] of faelle) assert.equal(fehlerAnzeige(text, NETZ), erwartet, text);
  assert.equal(fehlerAnzeige(new Error('Ein Fehler (http://x.example)'), NETZ), 'Ein Fehler');
});

test('the window: zoom and stretch bounds, the clamp, zooming about a fixed candle', () => {
  assert.deepEqual(neuesFenster(), { start: 0, anzahl: 160 });
  assert.deepEqual(neueSkala(), { streckung: 1, versatz: 0 });
  const f = { start: 0, anzahl: 100 };
  for (const [start, erwartet] of [[-80, -50], [-50, -50], [400, 400], [450, 450], [500, 450], [123.5, 123.5]]) {
    f.start = start;
    klemme(f, 500);
    assert.equal(f.start, erwartet, String(start));
  }
  zoomeUm(f, 500, 200, 0.5, 10);
  assert.deepEqual(f, { start: 190, anzahl: 20 });
  zoomeUm(f, 500, 200, 0.25, 5000);
  assert.deepEqual(f, { start: -250, anzahl: 1500 }, 'clamped: at most half a window empty on the right');
  assert.equal(begrenzeStreckung(0.01), 0.05);
  assert.equal(begrenzeStreckung(25), 20);
  assert.equal(begrenzeVersatz(-4), -3);
  assert.equal(begrenzeVersatz(3.5), 3);
  assert.equal(begrenzeVersatz(0.5), 0.5);
});

test('candle lookups by time', () => {
  const kerzen = [[100], [200], [300], [400]].map(([t]) => [t, 1, 1, 1, 1]);
  const bei = [[50, 0], [100, 0], [199, 0], [200, 1], [350, 2], [400, 3], [9999, 3]];
  for (const [t, i] of bei) assert.equal(kerzeBei(kerzen, t), i, `bei ${t}`);
  const ab = [[50, 0], [100, 0], [101, 1], [400, 3], [401, -1]];
  for (const [t, i] of ab) assert.equal(ersteAb(kerzen, t), i, `ab ${t}`);
  assert.equal(kerzeBei([], 5), 0);
  assert.equal(ersteAb([], 5), -1);
});

test('trades near a window: a day before it, a long trade still open at its start, none beyond', () => {
  const TAG = 86_400_000;
  const trades = [
    { eingestiegen: 0, ausgestiegen: 1000 },
    { eingestiegen: 10 * TAG, ausgestiegen: 30 * TAG }, // still open at the window's start
    { eingestiegen: 39.5 * TAG, ausgestiegen: 39.6 * TAG }, // within the day before
    { eingestiegen: 41 * TAG, ausgestiegen: 42 * TAG },
    { eingestiegen: 60 * TAG, ausgestiegen: 61 * TAG },
    'kein Trade',
  ];
  const index = handelsIndex({ trades, offen: { eingestiegen: 45 * TAG } });
  const nahe = tradesNahe(index, 20 * TAG, 50 * TAG).map((e) => e.ein / TAG);
  assert.deepEqual(nahe, [10, 39.5, 41]);
  assert.equal(index.neuester, index.offen.trade);
  assert.equal(handelsIndex({ trades: trades.slice(0, 2), offen: null }).neuester, trades[1]);
  assert.equal(handelsIndex(null).neuester, null);
});

test('price decimals, grid steps, arrow sizes and the price range', () => {
  const schmal = [[150, 0], [100, 0], [99.9, 1], [10, 1], [9.99, 2], [1, 2], [0.5, 4], [0.01, 4], [0.009, 6], [-150, 0]];
  for (const [p, n] of schmal) assert.equal(achsenStellenSchmal(p), n, `schmal ${p}`);
  const sonst = [[1000, 1], [999, 2], [10, 2], [9.9, 3], [1, 3], [0.5, 5], [0.01, 5], [0.001, 7]];
  for (const [p, n] of sonst) assert.equal(preisStellen(p), n, `sonst ${p}`);
  const schritte = [[8, 1], [9, 2], [16, 2], [17, 5], [40, 5], [41, 10], [0.8, 0.1], [800, 100], [1200, 200]];
  for (const [spanne, schritt] of schritte) assert.ok(Math.abs(rasterSchritt(spanne) - schritt) < 1e-9, `${spanne} → ${rasterSchritt(spanne)}`);
  assert.equal(pfeilGroesse(4, false), 5);
  assert.equal(pfeilGroesse(16, false), 7.2);
  assert.equal(pfeilGroesse(40, false), 9);
  assert.equal(pfeilGroesse(4, true), 8);
  assert.equal(pfeilGroesse(15, true), 9);
  assert.equal(pfeilGroesse(40, true), 12);

  const kerzen = [[0, 0, 110, 100, 0], [1, 0, 120, 90, 0], [2, 0, 500, 1, 0]];
  const nah = (a, b) => Math.abs(a - b) < 1e-9;
  let b = preisBereich(kerzen, 0, 1, { streckung: 1, versatz: 0 });
  assert.ok(nah(b.oben, 122.4) && nah(b.unten, 87.6), JSON.stringify(b));
  b = preisBereich(kerzen, 0, 1, { streckung: 2, versatz: 0 });
  assert.ok(nah(b.oben, 139.8) && nah(b.unten, 70.2), JSON.stringify(b));
  b = preisBereich(kerzen, 0, 1, { streckung: 1, versatz: 0.5 });
  assert.ok(nah(b.oben, 139.8) && nah(b.unten, 105), JSON.stringify(b));
  b = preisBereich([[0, 0, 50, 50, 0]], 0, 0, { streckung: 1, versatz: 0 });
  assert.ok(nah(b.oben, 50.5) && nah(b.unten, 49.5), JSON.stringify(b));
});

test('colours made translucent, results as texts, the offset from UTC', () => {
  const faelle = [
    ['#ffeb3b', [255, 235, 59]], ['#FFF', [255, 255, 255]], [' #0a0b0c ', [10, 11, 12]], ['rgb(1, 2, 3)', [1, 2, 3]],
    ['rgba(4,5,6,.5)', [4, 5, 6]], ['#12345', [128, 128, 128]], ['red', [128, 128, 128]], ['', [128, 128, 128]], [null, [128, 128, 128]],
  ];
  for (const [farbe, rgb] of faelle) assert.deepEqual(rgbVon(farbe), rgb, String(farbe));
  assert.equal(durchscheinend('#b2b5be', 0.16), 'rgba(178,181,190,0.16)');
  const ergebnisse = [[0.0123, '+1.23 %'], [0, '+0 %'], [-0.005, '-0.5 %'], [0.123456, '+12.35 %'], [0.1, '+10 %']];
  for (const [r, text] of ergebnisse) assert.equal(ergebnisText(r), text, String(r));
  // Newfoundland: UTC−3.5 in winter, UTC−2.5 in summer.
  assert.equal(utcVersatz(Date.UTC(2026, 0, 15)), 'UTC\u22123.5');
  assert.equal(utcVersatz(Date.UTC(2026, 6, 15)), 'UTC\u22122.5');
});
