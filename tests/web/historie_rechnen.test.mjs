// The history view's arithmetic without a page: amount texts, the folding
// of partial fills, the unit, the chart scale, ticks and groups.
process.env.TZ = 'Europe/Berlin';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { zahlAusText, istKontowaehrung } from '../../web/js/ansichten/history/zahlen.js';
import { fasseOrdersZusammen, ergebnisTafel, ergebnisDerZeile } from '../../web/js/ansichten/history/orders.js';
import { anzeigeWaehrung } from '../../web/js/ansichten/history/betraege.js';
import {
  schoeneSkala, zeitTicks, gruppiereTage, kurvenPunkte, ausduennen,
} from '../../web/js/ansichten/history/skala.js';

const lokal = (j, m, t, h = 0, min = 0) => new Date(j, m - 1, t, h, min).getTime();
const STUNDE = 3_600_000;
const TAG = 24 * STUNDE;

test('amount texts read like the native side reads them', () => {
  const faelle = [
    ['1.5', 1.5], [' -2.25 ', -2.25], ['+3', 3], ['.5', 0.5], ['5.', 5], ['1e3', 1000], ['1E-2', 0.01],
    ['', 0], ['abc', 0], ['1,5', 0], ['1 000', 0], ['0x10', 0], [null, 0], [undefined, 0],
    ['inf', Infinity], ['-Infinity', -Infinity], ['NaN', NaN],
  ];
  for (const [text, wert] of faelle) assert.deepEqual(zahlAusText(text), wert, JSON.stringify(text));
});

test('a fee counts in the account currency only for USD, USDC, USDT or nothing', () => {
  const ja = ['', '  ', 'usdc', ' USDT ', 'Usd', 'USDC'];
  const nein = ['BNB', 'HYPE', 'usdcx', 'uſdc', 'EUR'];
  for (const w of ja) assert.equal(istKontowaehrung(w), true, w);
  for (const w of nein) assert.equal(istKontowaehrung(w), false, w);
});

const fill = (felder) => ({
  zeit: 1000, konto: 'k1', coin: 'BTC', seite: 'B', richtung: 'Open Long', preis: '100', menge: '1',
  gebuehr: '0', gebuehr_waehrung: 'USDC', gewinn: '0', hash: '0xh', oid: 7, ...felder,
});

test('partial fills of one order fold into one row', () => {
  const teile = [
    fill({ zeit: 3000, menge: '0.5', preis: '101.5', gebuehr: '0.1', gewinn: '2', hash: 'neu' }),
    fill({ zeit: 2000, menge: '0.25', preis: '100', gebuehr: '0.05', gewinn: '1' }),
    fill({ zeit: 1000, menge: '0.125', preis: '99.25', gebuehr: '0.025', gewinn: '0.5' }),
  ];
  const [zeile, ...rest] = fasseOrdersZusammen(teile);
  assert.equal(rest.length, 0);
  assert.equal(zeile.teile.length, 3);
  assert.equal(zeile.zeit, 1000, 'the earliest part');
  assert.equal(zeile.menge, '0.875', 'summed with the longest decimals');
  const gewichtet = (0.5 * 101.5 + 0.25 * 100 + 0.125 * 99.25) / 0.875;
  assert.equal(zeile.preis, gewichtet.toFixed(2));
  assert.ok(Math.abs(Number(zeile.gebuehr) - 0.175) < 1e-12);
  assert.equal(Number(zeile.gewinn), 3.5);
  assert.equal(zeile.hash, 'neu', 'the newest fill gives the other fields');
});

test('what keeps fills apart: order id 0, fee currency, direction, coin, account', () => {
  const faelle = [
    { name: 'order id 0', fills: [fill({ oid: 0 }), fill({ oid: 0 })], zeilen: 2 },
    { name: 'fee currencies', fills: [fill({ gebuehr_waehrung: 'USDC' }), fill({ gebuehr_waehrung: 'BNB' })], zeilen: 2 },
    { name: 'directions', fills: [fill({ richtung: 'Open Long' }), fill({ richtung: 'Close Long' })], zeilen: 2 },
    { name: 'coins', fills: [fill({ coin: 'BTC' }), fill({ coin: 'ETH' })], zeilen: 2 },
    { name: 'accounts', fills: [fill({ konto: 'a' }), fill({ konto: 'b' })], zeilen: 2 },
    { name: 'apart in the list', fills: [fill({ oid: 1 }), fill({ oid: 2 }), fill({ oid: 1 })], zeilen: 2 },
  ];
  for (const fall of faelle) assert.equal(fasseOrdersZusammen(fall.fills).length, fall.zeilen, fall.name);
  const [erste, zweite] = fasseOrdersZusammen([fill({ oid: 1, zeit: 9 }), fill({ oid: 2, zeit: 8 }), fill({ oid: 1, zeit: 7 })]);
  assert.deepEqual([erste.zeit, erste.teile.length, zweite.zeit], [7, 2, 8]);
});

test('a summed size of 0 keeps the newest price', () => {
  const [zeile] = fasseOrdersZusammen([fill({ menge: '1', preis: '5.5' }), fill({ menge: '-1', preis: '4' })]);
  assert.equal(zeile.preis, '5.5');
});

test('the closed trade result stands on the row whose part closed it', () => {
  const tafel = ergebnisTafel({ ergebnisse: [
    { konto: 'k1', coin: 'BTC', zeit: 2000, ergebnis: 1 },
    { konto: 'k1', coin: 'BTC', zeit: 2000, ergebnis: 4 },
    { konto: 'k1', coin: 'ETH', zeit: 5000, ergebnis: 9 },
  ] });
  const [zeile] = fasseOrdersZusammen([fill({ zeit: 3000 }), fill({ zeit: 2000 })]);
  assert.deepEqual(ergebnisDerZeile(zeile, tafel), { wert: 4 }, 'a later entry replaces an earlier one');
  assert.equal(ergebnisDerZeile(fill({ zeit: 5000 }), tafel), null, 'another coin');
});

test('the unit of the amounts', () => {
  const faelle = [
    [[], 'USDC'], [['USDC', 'usdc'], 'USDC'], [['USDT'], 'USDT'], [['USDC', 'USDT'], 'USD'],
    [['', 'BNB'], 'USDC'], [['BNB'], 'USDC'], [['usd'], 'USD'], [[' usdt ', 'USDT'], 'USDT'], [['  '], 'USDC'],
  ];
  for (const [waehrungen, erwartet] of faelle) {
    assert.equal(anzeigeWaehrung(waehrungen.map((w) => fill({ gebuehr_waehrung: w }))), erwartet, waehrungen.join('+'));
  }
});

test('schoeneSkala: round steps around the range', () => {
  const faelle = [
    [0, 100, { unten: 0, oben: 100, schritt: 20 }],
    [-3.2, 0, { unten: -4, oben: 0, schritt: 1 }],
    [-1.2, 0, { unten: -1.25, oben: 0, schritt: 0.25 }],
    [0, 0, { unten: 0, oben: 0.2, schritt: 0.2 }],
    [-7, 12, { unten: -10, oben: 15, schritt: 5 }],
    [0, 0.013, { unten: 0, oben: 0.015, schritt: 0.005 }],
    [0, 1234, { unten: 0, oben: 1250, schritt: 250 }],
    [5, 5, { unten: 5, oben: 6, schritt: 1 }],
  ];
  for (const [tief, hoch, erwartet] of faelle) {
    const { unten, oben, schritt } = schoeneSkala(tief, hoch);
    const rund = (n) => Math.round(n * 1e9) / 1e9;
    assert.deepEqual({ unten: rund(unten), oben: rund(oben), schritt: rund(schritt) }, erwartet, `${tief} … ${hoch}`);
  }
  assert.deepEqual(schoeneSkala(0, 100).linien, [0, 20, 40, 60, 80, 100]);
  const negativ = schoeneSkala(-3.2, 0);
  assert.equal(negativ.oben, 0, 'all values negative: the top is 0');
  assert.deepEqual(negativ.linien, [-4, -3, -2, -1, 0]);
});

test('time ticks: hours, days, months', () => {
  const drei = zeitTicks(lokal(2025, 3, 5, 14, 20), lokal(2025, 3, 5, 17, 20));
  assert.equal(drei.art, 'stunde');
  assert.equal(drei.schritt, 1);
  assert.deepEqual(drei.ticks, [lokal(2025, 3, 5, 15), lokal(2025, 3, 5, 16), lokal(2025, 3, 5, 17)]);
  assert.equal(zeitTicks(lokal(2025, 3, 5, 0), lokal(2025, 3, 5, 20)).schritt, 6, '20 hours: steps of 6');
  assert.equal(zeitTicks(lokal(2025, 3, 5, 0), lokal(2025, 3, 5, 11)).schritt, 2, '11 hours: steps of 2');

  const zehn = zeitTicks(lokal(2025, 3, 5, 14), lokal(2025, 3, 15, 14));
  assert.equal(zehn.art, 'tag');
  assert.ok(zehn.ticks.length <= 7);
  assert.equal(zehn.ticks[0], lokal(2025, 3, 6), 'local midnights after the start');
  assert.deepEqual(zehn.ticks, ausduennen(Array.from({ length: 10 }, (_, i) => lokal(2025, 3, 6 + i)), 7));

  const jahr = zeitTicks(lokal(2025, 1, 10), lokal(2026, 1, 10));
  assert.equal(jahr.art, 'monat');
  assert.ok(jahr.ticks.length <= 6);
  assert.equal(jahr.ticks[0], lokal(2025, 2, 1));
  assert.deepEqual(jahr.ticks.map((z) => new Date(z).getMonth() + 1), [2, 4, 6, 8, 10, 12]);
});

test('the curve gets a point at local midnight in front when it spans more than a day', () => {
  const start = lokal(2025, 3, 5, 14);
  const punkte = kurvenPunkte([[start, 0], [start + 2 * TAG, 5]]);
  assert.deepEqual(punkte[0], { zeit: lokal(2025, 3, 5), wert: 0 });
  assert.equal(punkte.length, 3);
  assert.equal(kurvenPunkte([[start, 0], [start + 3 * STUNDE, 5]]).length, 2, 'within a day: none');
  assert.equal(kurvenPunkte([[start, 1]]).length, 1);
});

const tage = (von, anzahl, wert = 1) => Array.from({ length: anzahl }, (_, i) => {
  const d = new Date(von.getFullYear(), von.getMonth(), von.getDate() + i);
  return [`${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`, wert];
});

test('bars group by day, week from Monday or month', () => {
  const kurz = gruppiereTage(tage(new Date(2025, 2, 1), 31));
  assert.equal(kurz.art, 'tag');
  assert.equal(kurz.gruppen.length, 31);

  // 40 days from Wednesday 5 March 2025 (across the change to summer time).
  const vierzig = gruppiereTage(tage(new Date(2025, 2, 5), 40));
  assert.equal(vierzig.art, 'woche');
  assert.equal(vierzig.gruppen[0].start.getTime(), lokal(2025, 3, 3), 'the Monday before');
  assert.ok(vierzig.gruppen.every((g) => g.start.getDay() === 1), 'every group starts on a Monday');
  assert.equal(vierzig.gruppen[0].wert, 5, 'Wednesday to Sunday');
  assert.equal(vierzig.gruppen.reduce((s, g) => s + g.wert, 0), 40);

  const zweihundert = gruppiereTage(tage(new Date(2025, 0, 15), 200));
  assert.equal(zweihundert.art, 'monat');
  assert.deepEqual(zweihundert.gruppen.map((g) => g.start.getMonth()), [0, 1, 2, 3, 4, 5, 6, 7]);
  assert.equal(zweihundert.gruppen[0].wert, 17);
});
