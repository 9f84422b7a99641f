// The closing report's text rules, on report records shaped like those of
// build_report: derived values, the "_keiner" forms, gates, the leverage
// table, months, old reports, currencies and escaping.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { baueBericht, begriffMitKnopf, ordnerName, dateiName } from '../../web/js/bericht.js';
import { marktName, zeitrahmenName, urteil, setzeWaehrung, geld } from '../../web/js/bericht/werte.js';
import { aktuelleTore, dezimalKomma } from '../../web/js/bericht/scan.js';
import { starteUebersetzung } from '../../web/js/uebersetzung.js';
import { ladeWoerterbuecher } from './woerterbuch.mjs';
import { beispielBericht } from './bericht_werte.mjs';

const woerterbuecher = ladeWoerterbuecher();
const inSprache = (code) => starteUebersetzung(code, { woerterbuecher, handheld: false });
const de = woerterbuecher.de.bericht;
const fuelle = (text, werte) => text.replace(/\{\{(\w+)\}\}/g, (_, n) => werte[n]);
const ohneMarkup = (html) => html.replace(/<svg[\s\S]*?<\/svg>/g, '').replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ');
// One wide section by its number, as text.
const abschnitt = (html, n) => {
  const start = html.indexOf(`<span class="bericht-nummer">${n}.</span>`);
  const ende = html.indexOf('<span class="bericht-nummer">', start + 10);
  return html.slice(start, ende < 0 ? undefined : ende);
};

test('market and timeframe names', async () => {
  await inSprache('de');
  const maerkte = [
    ['BINANCE:ETHUSDT.P', 'ETH/USDT Perpetual'],
    ['ETHUSDT', 'ETH/USDT'],
    ['BYBIT:SOL1000USDC', 'SOL1000/USDC'],
    ['KRAKEN:XBTEUR', 'XBT/EUR'],
    ['ETHBTC.P', 'ETH/BTC Perpetual'],
    ['Ölpreis', 'Ölpreis'],
    ['X:ethusdt', 'ethusdt'],
    ['A:B:<b>USDT', '&lt;b&gt;USDT'],
  ];
  for (const [symbol, name] of maerkte) assert.equal(marktName(symbol), name, symbol);
  const zeiten = [['240', '4-Stunden-Chart'], ['2h', '2h'], ['60', '1-Stunden-Chart'], [' 1H ', '1-Stunden-Chart'], ['120', '2h'],
    ['7', '7m'], ['D', 'Tages-Chart'], ['w', '1w'], ['M', '1mo'], ['15', '15-Minuten-Chart'], ['<i>', '&lt;i&gt;']];
  for (const [tf, name] of zeiten) assert.equal(zeitrahmenName(tf), name, tf);
});

test('currency symbol and money', async () => {
  await inSprache('de');
  const faelle = [['USD', '$1.235'], ['', '$1.235'], ['$', '$1.235'], [' EUR ', '1.235 €'], ['USDT', '1.235 USDT'], ['<x>', '1.235 &lt;x&gt;']];
  for (const [waehrung, text] of faelle) {
    setzeWaehrung(waehrung);
    assert.equal(geld(1234.6), text, waehrung);
  }
  await inSprache('en');
  setzeWaehrung('USD');
  assert.equal(geld(1234.6), '$1,235');
});

test('verdict tiers, max_hebel null counting as 0', async () => {
  await inSprache('de');
  const faelle = [
    [{ profit_factor: 3, max_hebel: 5, trades: 85 }, 'top', 'AUSGEZEICHNET'],
    [{ profit_factor: 3, max_hebel: 4.9, trades: 85 }, 'top', 'GUT'],
    [{ profit_factor: 2, max_hebel: 3, trades: 60 }, 'top', 'GUT'],
    [{ profit_factor: 5, max_hebel: null, trades: 200 }, 'schwach', 'BRAUCHBAR'],
    [{ profit_factor: 1.5, max_hebel: 10, trades: 59 }, 'kritisch', 'SCHWACH'],
    [{ profit_factor: 2, max_hebel: 3, trades: 59 }, 'kritisch', 'SCHWACH'],
    [{ profit_factor: 2.9, max_hebel: 20, trades: 59 }, 'kritisch', 'SCHWACH'],
    [{ profit_factor: 3, max_hebel: 5, trades: 84 }, 'top', 'GUT'],
    [{ profit_factor: 1.99, max_hebel: 3, trades: 60 }, 'schwach', 'BRAUCHBAR'],
    [{ profit_factor: 2, max_hebel: 2.99, trades: 60 }, 'schwach', 'BRAUCHBAR'],
  ];
  for (const [k, stufe, wort] of faelle) assert.deepEqual(urteil(k), { stufe, wort }, JSON.stringify(k));
});

test('one element, id and class, empty for no report', async () => {
  await inSprache('de');
  assert.equal(baueBericht(null), '');
  assert.equal(baueBericht(undefined), '');
  const html = baueBericht(beispielBericht());
  assert.match(html, /^<article id="bericht" class="bericht">[\s\S]*<\/article>$/);
  assert.equal(html.match(/<article/g).length, 1);
  for (const n of [1, 2, 3, 4, 5, 6, 7, 8]) assert.ok(html.includes(`<span class="bericht-nummer">${n}.</span>`), `section ${n}`);
  for (const aktion of ['bericht-datei', 'bericht-drucken', 'close-report']) assert.ok(html.includes(`data-action="${aktion}"`));
});

test('recommended leverage 1: every "_keiner" form and no "with leverage" line', async () => {
  await inSprache('de');
  const html = baueBericht(beispielBericht({
    empfohlener_hebel: 1,
    mit_hebel: { hebel: 1, endkapital: 1400, rendite: 40, faktor: 1.4, liquidiert: false, liquidiert_am: null },
    kennzahlen: { ...beispielBericht().kennzahlen, max_hebel: 1.4 },
  }));
  const text = ohneMarkup(html);
  assert.ok(text.includes('Empfohlen: ohne Hebel · kein Stop-Loss'));
  assert.ok(text.includes('zu wenig Abstand für einen Hebel'), 'verdict text in its _keiner form');
  assert.ok(text.includes('Kontokurve ohne Hebel'));
  assert.ok(text.includes('Monatsergebnisse ohne Hebel'));
  assert.ok(text.includes(ohneMarkup(fuelle(de.e_reserve, {}))));
  assert.ok(!text.includes(de.e_puffer));
  assert.ok(text.includes('Der Abstand (1,4-fach) reicht für keinen Hebel.'));
  assert.ok(!html.includes(fuelle(de.b_mit_hebel, { hebel: '1×', start: '1.000 USDT' }).slice(0, 8)), 'no with-leverage line in section 8');
  assert.ok(text.includes('ohne Hebel — kein Hebel mit genug Abstand'));
});

test('max_hebel null: "—" everywhere, no limit row, verdict at most the third tier', async () => {
  await inSprache('de');
  const html = baueBericht(beispielBericht({ kennzahlen: { ...beispielBericht().kennzahlen, max_hebel: null } }));
  assert.ok(html.includes('<div class="bericht-gross-zahl">—</div>'));
  assert.ok(!html.includes('bericht-grenzzeile'));
  assert.ok(html.includes('bericht-urteil-schwach'));
  assert.ok(ohneMarkup(abschnitt(html, 8)).includes('Hebelgrenze —'));
});

test('level 3 wiped out: levels 1 and 2, the limit row, "3× und mehr"', async () => {
  await inSprache('de');
  const basis = beispielBericht();
  const stufen = basis.hebelstufen.map((s) => (s.hebel >= 3 ? { ...s, endkapital: 0, rendite: -100, faktor: 0, liquidiert: true } : s));
  const html = abschnitt(baueBericht({ ...basis, hebelstufen: stufen, empfohlener_hebel: 2, kennzahlen: { ...basis.kennzahlen, max_hebel: 2.9 } }), 5);
  const zeilen = [...html.matchAll(/<tr( class="([^"]*)")?><td/g)].map((m) => m[2] ?? '');
  assert.deepEqual(zeilen, ['', 'bericht-empfohlen', 'bericht-grenzzeile', 'bericht-liquidiert']);
  assert.ok(html.includes('3× und mehr'));
  assert.ok(html.includes('<span class="chip chip-kritisch">Liquidation</span>'));
  assert.ok(html.includes('2,90×'));
  assert.ok(html.includes('2× — empfohlen'));
  assert.ok(html.includes('Sicher · 1,5× Abstand'));
});

// The leverage table of section 5 as [label, rating] per body row.
const hebelZeilen = (html) =>
  [...abschnitt(html, 5).matchAll(/<tr[^>]*><td[\s\S]*?<\/tr>/g)]
    .map((m) => [...m[0].matchAll(/<td[^>]*>([\s\S]*?)<\/td>/g)].map((z) => ohneMarkup(z[1]).trim()))
    .map((zellen) => [zellen[0], zellen[zellen.length - 1]]);
const stufe = (hebel, liquidiert = false) =>
  ({ hebel, endkapital: liquidiert ? 0 : 1000 + hebel * 100, rendite: liquidiert ? -100 : hebel * 10,
    faktor: liquidiert ? 0 : 1 + hebel / 10, liquidiert, liquidiert_am: null });

test('max_hebel null: every level is "Sicher" and the recommended one names no distance', async () => {
  await inSprache('de');
  const basis = beispielBericht();
  const html = baueBericht({
    ...basis, empfohlener_hebel: 1, hebelstufen: [1, 2, 3, 4, 5, 6].map((h) => stufe(h)),
    mit_hebel: stufe(1), kennzahlen: { ...basis.kennzahlen, max_hebel: null, schlechteste_exkursion: 0 },
  });
  assert.deepEqual(hebelZeilen(html), [
    ['ohne Hebel — empfohlen', 'Sicher'], ['2×', 'Sicher'], ['3×', 'Sicher'],
    ['4×', 'Sicher'], ['5×', 'Sicher'], ['6×', 'Sicher'],
  ]);
  assert.ok(!abschnitt(html, 5).includes('Abstand</span>'), 'no distance chip');
});

test('max_hebel 5: distances 5, 2.5, 1.67 and 1.25, the limit row, level 5 wiped out', async () => {
  await inSprache('de');
  const basis = beispielBericht();
  const html = baueBericht({
    ...basis, empfohlener_hebel: 2, hebelstufen: [1, 2, 3, 4, 5, 6].map((h) => stufe(h, h >= 5)),
    mit_hebel: stufe(2), kennzahlen: { ...basis.kennzahlen, max_hebel: 5, schlechteste_exkursion: 20 },
  });
  assert.deepEqual(hebelZeilen(html), [
    ['ohne Hebel', 'Sicher'], ['2× — empfohlen', 'Sicher · 2,5× Abstand'], ['3×', 'Sicher'], ['4×', 'Vertretbar'],
    ['5,00×', 'Kein Abstand mehr'], ['5× und mehr', 'Liquidation'],
  ]);
});

test('months: one month, one or two weak months, chips and notes', async () => {
  await inSprache('de');
  const basis = beispielBericht();
  const einer = abschnitt(baueBericht({ ...basis, monate: [basis.monate[0]] }), 4);
  assert.ok(!einer.includes('Kontokurve'), 'no curve for one month');
  assert.ok(einer.includes('Bester Monat') && einer.includes('erst ab 05.01.'));
  assert.ok(!einer.includes('laufend'));

  const schwach = (liste) => liste.map((m, i) => (i === 2 ? { ...m, rendite: -12 } : i === 0 && liste.zwei ? { ...m, rendite: -10 } : m));
  const eins = baueBericht({ ...basis, monate: schwach(basis.monate) });
  assert.ok(abschnitt(eins, 4).includes('Monatsergebnisse bei 3× Hebel — Mär 2026 ist der einzige deutlich schwache Monat'));
  assert.ok(ohneMarkup(eins).includes('Ein Monat fällt heraus: Mär 2026 mit -12 %.'));
  const zweiListe = Object.assign([...basis.monate], { zwei: true });
  const zwei = baueBericht({ ...basis, monate: schwach(zweiListe).map((m) => ({ ...m })) });
  assert.ok(!zwei.includes('der einzige deutlich schwache Monat'));
  assert.ok(abschnitt(zwei, 4).includes('Monatsergebnisse bei 3× Hebel'));

  const alle = abschnitt(baueBericht(basis), 4);
  assert.ok(alle.includes('<span class="chip chip-schwach">Schwächster Monat</span>'));
  assert.ok(alle.includes('<span class="chip chip-top">Bester Monat</span>'));
  assert.ok(alle.includes('bis 28.04., laufend'));
});

test('losing streak and drawdown: older report, no streak, the deepest point', async () => {
  await inSprache('de');
  const basis = beispielBericht();
  const { verlustserie, rueckgang, ...alt } = basis;
  const altHtml = abschnitt(baueBericht(alt), 5);
  assert.ok(altHtml.includes(de.serie_fehlt));
  assert.ok(!altHtml.includes(de.serie_titel));
  const keine = abschnitt(baueBericht({ ...basis, verlustserie: null }), 5);
  assert.ok(keine.includes(de.serie_keine));
  const voll = ohneMarkup(abschnitt(baueBericht(basis), 5));
  assert.ok(voll.includes('Längste Verlustserie: 4 Trades in Folge vom 02.03.2026 bis 09.03.2026 — ohne Hebel -3,2 %, mit 3× Hebel -9,4 %.'));
  assert.ok(voll.includes('Aus 1.000 USDT wären zwischendurch 830 USDT geworden.'));
});

test('gates: brought up to date, decimal commas, demanded values, the note below', async () => {
  await inSprache('de');
  const k = beispielBericht().kennzahlen;
  const tore = aktuelleTore(beispielBericht().gates, k);
  assert.deepEqual(tore.map((g) => [g.value, g.passed, g.gemessen]), [
    [90, true, true], [1.45, true, false], ['60.00 % (PF 3.20)', true, true], [true, true, false],
  ]);
  assert.equal(dezimalKomma('1.45 und 10.125 und v1.2.3 und 3.5%'), '1,45 und 10.125 und v1.2,3 und 3,5%');
  const html = abschnitt(baueBericht(beispielBericht()), 2);
  const text = ohneMarkup(html);
  assert.ok(text.includes('Mindestens 60 Trades ≥ 60 90 '));
  assert.ok(text.includes('Profit Factor im Holdout ≥ 1,3 1,45 '));
  assert.ok(text.includes('Trefferquote &gt; 45 % (oder PF ≥ 2,0) 60,00 % (PF 3,20)'));
  assert.ok(text.includes('Reproduzierbar — ja'));
  assert.ok(text.includes(de.zukunft_tore_quelle_end));
  assert.ok(text.includes('4 / 4'));

  const ohne = abschnitt(baueBericht(beispielBericht({ gates: [{ id: 'pf_train', label: 'PF ≥ 1.5', value: 1.2, passed: false }, { id: 'neu', label: 'Eigenes <Tor>', value: 'x', passed: true }] })), 2);
  assert.ok(ohne.includes(de.zukunft_tore_quelle) && !ohne.includes(de.zukunft_tore_quelle_end));
  assert.ok(ohne.includes('Eigenes &lt;Tor&gt;') && !ohne.includes('<Tor>'));
  assert.ok(ohne.includes('1 / 2'));
  await inSprache('en');
  assert.ok(ohneMarkup(abschnitt(baueBericht(beispielBericht()), 2)).includes('PF Holdout ≥ 1.3'.replace('PF Holdout', 'Profit factor in the holdout')));
});

test('run time: seconds, one minute, minutes, trials, none', async () => {
  await inSprache('de');
  const faelle = [[{ dauer_s: 0.2 }, '1 Sekunden'], [{ dauer_s: 75 }, '1 Minute'], [{ dauer_s: 245 }, '4 Minuten'],
    [{ dauer_s: undefined, versuche: 1200 }, '1.200 Versuche'], [{ dauer_s: undefined, versuche: undefined }, '—']];
  for (const [felder, text] of faelle) {
    const html = abschnitt(baueBericht(beispielBericht(felder)), 1);
    assert.ok(html.includes(`<div class="bericht-block-wert">${text}</div>`), `${JSON.stringify(felder)} → ${text}`);
  }
});

test('currency note only for a currency other than USDT; start capital rule', async () => {
  await inSprache('de');
  assert.ok(!abschnitt(baueBericht(beispielBericht()), 6).includes('Gemessen wurde'));
  const usd = abschnitt(baueBericht(beispielBericht({ waehrung: 'USD' })), 6);
  assert.ok(ohneMarkup(usd).includes('Gemessen wurde in USD; das Börsenkonto des Bots rechnet in USDT.'));
  assert.ok(usd.includes('1.176 USDT'), '1000 ÷ 0.85 rounded');
  const ohneStart = baueBericht(beispielBericht({ startkapital: 0, waehrung: 'USD', ohne_hebel: { ...beispielBericht().ohne_hebel, endkapital: 700, faktor: 1.4 } }));
  assert.ok(ohneStart.includes('Aus $500 werden'));
  const gar = baueBericht(beispielBericht({ startkapital: null, ohne_hebel: { ...beispielBericht().ohne_hebel, faktor: 0 } }));
  assert.ok(gar.includes('Aus 1.000 USDT werden'));
});

test('every text taken from the report is escaped', async () => {
  await inSprache('de');
  const boese = '<img src=x onerror=alert(1)>';
  const html = baueBericht(beispielBericht({
    symbol: `X:${boese}`, timeframe: boese, indikator: boese, strategie: boese, erstellt: boese, fassung: boese,
    zeitraum_text: boese, waehrung: boese, gates: [{ id: boese, label: boese, value: boese, passed: false }],
    monate: [{ ...beispielBericht().monate[0], monat: boese }],
  }));
  assert.ok(!html.includes('<img'));
  assert.ok(html.includes('&lt;img src=x onerror=alert(1)&gt;'));
});

test('glossary buttons only for known terms, label escaped', async () => {
  await inSprache('de');
  assert.equal(begriffMitKnopf('hebel', 'Hebel <x>'),
    'Hebel &lt;x&gt;<button type="button" class="begriff-knopf" data-begriff="hebel" aria-label="Was heißt Hebel &lt;x&gt;?">?</button>');
  assert.equal(begriffMitKnopf('unbekannt', 'a&b'), 'a&amp;b');
});

test('table labelling: header class, many columns, data-label, leer, zelle', async () => {
  await inSprache('de');
  const html = baueBericht(beispielBericht());
  const monate = abschnitt(html, 4);
  assert.ok(monate.includes('class="bericht-tabelle bericht-monate hat-kopf viele-spalten"'));
  assert.ok(monate.includes('<td data-label="Monat"><span class="zelle">Jan 2026</span></td>'));
  assert.ok(monate.includes('<td class="leer" data-label="Hinweis"></td>'));
  assert.ok(!abschnitt(html, 3).includes('viele-spalten'));
});

test('saved-file line: folder and name from the path', () => {
  const faelle = [
    ['/home/a/Downloads/Korvex-Core-Abschlussbericht-BTC.html', 'Downloads', 'Korvex-Core-Abschlussbericht-BTC.html'],
    ['C:\\Users\\a\\Documents\\Berichte\\x.html', 'Documents › Berichte', 'x.html'],
    ['/home/a/Documents/x.html', 'Documents', 'x.html'],
  ];
  for (const [pfad, ordner, name] of faelle) {
    assert.equal(ordnerName(pfad), ordner);
    assert.equal(dateiName(pfad), name);
  }
});

test('every language renders all eight sections without a missing key', async () => {
  for (const code of ['de', 'en', 'es', 'fr', 'it', 'pt', 'ru', 'tr', 'zh']) {
    await inSprache(code);
    const html = baueBericht(beispielBericht());
    assert.ok(!/bericht\.[a-z_]+|\{\{/.test(ohneMarkup(html)), `${code}: ${ohneMarkup(html).match(/bericht\.[a-z_]+|\{\{\w+\}\}/)}`);
  }
});
