// The CSV file of the history view, byte for byte in German and English,
// its file name, and the tiles of "Auf einen Blick".
process.env.TZ = 'Europe/Berlin';
// English dates follow the reader's region; this reader is American, whatever LANG says.
Object.defineProperty(globalThis, 'navigator', { value: { languages: ['en-US'] }, configurable: true });

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { starteUebersetzung } from '../../web/js/uebersetzung.js';
import { baueCsv, csvDateiname, csvZahl } from '../../web/js/ansichten/history/csv.js';
import { blickKarte, profitFaktor } from '../../web/js/ansichten/history/blick.js';
import { ladeWoerterbuecher } from './woerterbuch.mjs';

const woerterbuecher = ladeWoerterbuecher();
const inSprache = (code) => starteUebersetzung(code, { woerterbuecher, handheld: false });
const erwartet = (name) => readFileSync(new URL(`./erwartet/${name}`, import.meta.url), 'utf8');

const lokal = (j, m, t, h, min = 0, s = 0) => new Date(j, m - 1, t, h, min, s).getTime();

const fill = (felder) => ({
  zeit: lokal(2025, 3, 5, 18), konto: 'k1', coin: 'BTC', seite: 'B', richtung: 'Open Long', preis: '100', menge: '1',
  gebuehr: '0', gebuehr_waehrung: 'USDC', gewinn: '0', hash: '0xh', oid: 0, ...felder,
});

// Newest first, as the listing answers.
export const DATEN = {
  jahre: [2025],
  jahr: 2025,
  konten: [{ konto: 'k1', name: 'Nord; Süd, West', summe: {} }, { konto: 'k2', name: 'Bot 1/2', summe: {} }],
  trades: [
    fill({ zeit: lokal(2025, 3, 6, 9, 30), konto: 'k2', coin: '@107', seite: 'A', richtung: 'Close Long', menge: '0.5', preis: '2.125', gebuehr: '0.0123', gebuehr_waehrung: 'BNB', gewinn: '4.2', hash: '=1+2' }),
    fill({ zeit: lokal(2025, 3, 5, 18), oid: 9, menge: '0.2', preis: '101.5', gebuehr: '0', gewinn: '100', hash: '0xc' }),
    fill({ zeit: lokal(2025, 3, 5, 18), oid: 9, menge: '0.3', preis: '101', gebuehr: '0.02', gebuehr_waehrung: 'HYPE', gewinn: '1.50000000', hash: '0xb' }),
    fill({ zeit: lokal(2025, 3, 5, 17, 59, 59), oid: 9, menge: '0.5', preis: '100.75', gebuehr: '0', gebuehr_waehrung: '', gewinn: '0.0000000049', hash: '0xa' }),
    fill({ zeit: lokal(2025, 3, 4, 23, 30), konto: 'unbekannt', coin: '-HYPE', richtung: 'Sonderfall', menge: '3', preis: '7', gebuehr: 'abc', gewinn: '-2.5', hash: '@x' }),
  ],
  finanzierung: [
    { tag: '2025-03-05', konto: 'k1', coin: 'BTC', betrag: -0.25, zahlungen: 3 },
    { tag: '2025-03-04', konto: 'k2', coin: 'ETH', betrag: 0.0000000049, zahlungen: 1 },
  ],
  summe: {},
  auswertung: null,
};

test('CSV numbers', () => {
  const faelle = [[0.0000000049, '0'], [-0.0000000049, '0'], [1.5, '1.5'], [100, '100'], [0.00000001, '0.00000001'],
    [-2.123456789, '-2.12345679'], [NaN, '0'], [Infinity, '0'], [0, '0']];
  for (const [wert, text] of faelle) assert.equal(csvZahl(wert), text, String(wert));
});

test('the German file: ";", decimal comma, quoting, BOM, CR LF, order by time, formula guard', async () => {
  await inSprache('de');
  assert.equal(baueCsv(DATEN), erwartet('historie_de.csv'));
});

test('the English file: ",", decimal point, the same rows', async () => {
  await inSprache('en');
  assert.equal(baueCsv(DATEN), erwartet('historie_en.csv'));
});

test('the formula guard touches text cells only', async () => {
  await inSprache('de');
  const zeilen = baueCsv(DATEN).split('\r\n');
  const bnb = zeilen.find((z) => z.includes('@107')).split(';');
  assert.equal(bnb[4], "'@107");
  assert.equal(bnb[14], "'=1+2");
  const hype = zeilen.find((z) => z.includes('HYPE')).split(';');
  assert.deepEqual([hype[4], hype[11], hype[13], hype[14]], ["'-HYPE", '-2,5', '-2,5', "'@x"], 'numbers stay numbers');
});

test('every formula start gets the apostrophe, other starts none', async () => {
  await inSprache('en');
  const faelle = [
    ['=SUM(A1)', "'=SUM(A1)"], ['+1', "'+1"], ['-1', "'-1"], ['@A1', "'@A1"], ['\tx', "'\tx"], ['\rx', '"\'\rx"'],
    [' =1', "' =1"], ['  +1', "'  +1"], ['\t-1', "'\t-1"], [' \t@A1', "' \t@A1"], ['\n=1', '"\'\n=1"'],
    ['\n\r =1', '"\'\n\r =1"'], ['\u3000=1', "'\u3000=1"],
    ['＝SUM(A1)', "'＝SUM(A1)"], ['＋1', "'＋1"], ['－1', "'－1"], ['＠A1', "'＠A1"], [' ＝1', "' ＝1"],
    ['x=1', 'x=1'], ['x ＝1', 'x ＝1'], ['0x1', '0x1'], [' x', ' x'], ['\nx', '"\nx"'], ['', ''],
  ];
  for (const [hash, zelle] of faelle) {
    const text = baueCsv({ ...DATEN, finanzierung: [], trades: [fill({ hash })] });
    assert.equal(text.split('\r\n')[1].split(',').at(-1), zelle, JSON.stringify(hash));
  }
});

test('a fill without a readable time keeps its columns: three empty date cells', async () => {
  await inSprache('en');
  for (const zeit of ['2025-03-05', null, undefined, Number.NaN]) {
    const zeile = baueCsv({ ...DATEN, finanzierung: [], trades: [fill({ zeit, konto: 'k2', hash: '0xq' })] })
      .split('\r\n')[1].split(',');
    assert.equal(zeile.length, 15, String(zeit));
    assert.deepEqual([...zeile.slice(0, 5), zeile[14]], ['', '', '', 'Bot 1/2', 'BTC', '0xq'], String(zeit));
  }
});

test('a quote inside a text cell is doubled and the cell quoted', async () => {
  await inSprache('de');
  const faelle = [['a"b', '"a""b"'], ['"', '""""'], ['x""', '"x"""""'], ['=1"', '"\'=1"""']];
  for (const [hash, zelle] of faelle) {
    const zeile = baueCsv({ ...DATEN, finanzierung: [], trades: [fill({ konto: 'k2', hash })] }).split('\r\n')[1];
    assert.ok(zeile.endsWith(`;${zelle}`), `${JSON.stringify(hash)}: ${zeile}`);
  }
});

test('the suggested file name', async () => {
  await inSprache('de');
  const faelle = [
    [{ jahr: 2025 }, '', 'Korvex-Core-Bot-Trades-2025.csv'],
    [{ jahr: 0 }, 'k2', 'Korvex-Core-Bot-Trades-Alle-Jahre-Bot-1-2.csv'],
    [{ jahr: 2024 }, 'fremd', 'Korvex-Core-Bot-Trades-2024-fremd.csv'],
    [{ jahr: 2024, konten: [{ konto: 'x', name: 'a \\ b:*?"<>|  c' }] }, 'x', 'Korvex-Core-Bot-Trades-2024-a-b-c.csv'],
  ];
  for (const [daten, konto, name] of faelle) assert.equal(csvDateiname({ ...DATEN, ...daten }, konto), name);
  await inSprache('en');
  assert.equal(csvDateiname({ ...DATEN, jahr: 0 }, ''), 'Korvex-Core-Bot-Trades-All-years.csv');
});

const auswertung = (felder) => ({
  trades: 0, gewinner: 0, verlierer: 0, summe_gewinne: 0, summe_verluste: 0, groesster_gewinn: 0, groesster_verlust: 0,
  verlauf: [], je_tag: [], ergebnisse: [], ...felder,
});

test('the tiles: "∞" without losses, "—" without trades', async () => {
  await inSprache('de');
  assert.equal(profitFaktor(auswertung({ summe_gewinne: 5 })), '∞');
  assert.equal(profitFaktor(auswertung({})), '—');
  assert.equal(profitFaktor(auswertung({ summe_gewinne: 5, summe_verluste: -2 })), '2,50');

  const zustand = (a) => ({ daten: { ...DATEN, jahr: 0, auswertung: a }, konto: '', breite: 900, punkte: [] });
  const leer = blickKarte(zustand(auswertung({})), 'USDC');
  assert.match(leer, /Alle Bots · Alle Jahre · Abgeschlossene Trades: 0/);
  assert.equal((leer.match(/class="blick-bogen is-leer"/g) ?? []).length, 2, 'both rings empty');
  assert.equal((leer.match(/class="blick-kreis-zahl"[^>]*>—</g) ?? []).length, 2);
  assert.equal((leer.match(/<span class="mono ">—<\/span>/g) ?? []).length, 4, 'four per-trade figures "—"');
  assert.match(leer, /Noch kein abgeschlossener Trade/);
  assert.doesNotMatch(leer, /blick-kurve|blick-balken-bild/);

  const nurGewinne = blickKarte(zustand(auswertung({ trades: 2, gewinner: 2, summe_gewinne: 3, groesster_gewinn: 2 })), 'USDT');
  assert.match(nurGewinne, />∞</);
  assert.match(nurGewinne, />100 %</);
  assert.match(nurGewinne, /Je Trade, in USDT/);
  assert.match(nurGewinne, /text-up">\+1,50</, 'average gain');
});

test('an all-negative curve lies under the zero line at the top of the plot', async () => {
  await inSprache('de');
  const start = lokal(2025, 3, 5, 10);
  const a = auswertung({
    trades: 2, verlierer: 2, summe_verluste: -3, groesster_verlust: -2,
    verlauf: [[start, 0], [start + 3_600_000, -1], [start + 7_200_000, -3]],
  });
  const z = { daten: { ...DATEN, auswertung: a }, konto: 'k1', breite: 900, punkte: [] };
  const html = blickKarte(z, 'USDC');
  assert.match(html, /Nord; Süd, West · 2025/);
  assert.match(html, /<line class="blick-null" x1="64" x2="888" y1="14" y2="14"\/>/, 'zero at the top of the plot');
  assert.match(html, /<clipPath id="blick-ueber"><rect x="0" y="0" width="900" height="14"\/>/);
  assert.match(html, /class="blick-endwert is-down"[^>]*>−3,00 USDC</);
  assert.match(html, /aria-label="Ergebnis über die Zeit · nach Gebühren und Finanzierung: −3,00 USDC"/);
  assert.equal(z.punkte.length, 3);
  assert.ok(z.punkte.every((p) => p.y >= 14 && p.y <= 158));
  assert.doesNotMatch(html, /blick-balken-bild/, 'no days, no bars');
});

test('bars: values on up to 16 groups, every second label at 20 groups', async () => {
  await inSprache('de');
  const tage = (n) => Array.from({ length: n }, (_, i) => [`2025-03-${String(i + 1).padStart(2, '0')}`, i % 2 ? -1 : 2]);
  const karte = (n) => blickKarte({ daten: { ...DATEN, auswertung: auswertung({ je_tag: tage(n) }) }, konto: '', breite: 900, punkte: [] }, 'USDC');
  const zwanzig = karte(20);
  assert.equal((zwanzig.match(/class="blick-balken is-/g) ?? []).length, 20);
  assert.equal((zwanzig.match(/blick-balkenwert/g) ?? []).length, 0, 'no values above 16 groups');
  const labels = [...zwanzig.matchAll(/y="142" text-anchor="middle">([^<]+)</g)].map((m) => m[1]);
  assert.deepEqual(labels, Array.from({ length: 10 }, (_, i) => `${String(2 * i + 1).padStart(2, '0')}.03.`));
  assert.match(zwanzig, /Ergebnis je Tag/);
  const sechzehn = karte(16);
  assert.equal((sechzehn.match(/blick-balkenwert/g) ?? []).length, 16);
  assert.match(sechzehn, /<title>05\.03\.2025: \+2,00 USDC<\/title>/);
});
