// The CSV file of the listed fills and funding days, for the trader's
// records and taxes. Pure: the page's language and locales come in through
// the translation module; the file is built as one text.
import { uebersetze, datumsLocale, zahlenLocale } from '../../uebersetzung.js';
import { zahlAusText, istKontowaehrung } from './zahlen.js';
import { richtungsLabel } from './betraege.js';
import { liste, kontoName } from './zustand.js';

const SPALTEN = [
  'csv_date', 'csv_time', 'csv_utc', 'col_bot', 'col_symbol', 'csv_kind', 'col_direction', 'col_size', 'col_price',
  'col_fee', 'csv_fee_token', 'col_pnl', 'kpi_funding', 'kpi_result', 'csv_tx',
];

// Text cells (Bot, Symbol, Art, Richtung, Gebühr-Währung, Transaktion) hold
// typed names and texts from exchanges or the trader's server; a spreadsheet
// would run one starting like this as a formula, also after leading blanks
// and in the full-width forms some spreadsheets read as the same signs.
const FORMELANFANG = /^(?:[\t\r]|\s*[=+\-@\uFF1D\uFF0B\uFF0D\uFF20])/;

// "0" below half of the eighth decimal; else eight decimals without
// trailing zeros.
export function csvZahl(wert) {
  if (!Number.isFinite(wert) || Math.abs(wert) < 0.000000005) return '0';
  return wert.toFixed(8).replace(/0+$/, '').replace(/\.$/, '');
}

export function csvFormat() {
  const komma = new Intl.NumberFormat(zahlenLocale()).format(1.5).includes(',');
  return { trenner: komma ? ';' : ',', komma };
}

// A formatter's output for one sample, turned into a template: the sample's
// parts are found again in its text and filled per row by plain string work,
// far cheaper than formatting 100,000 times. A locale whose text does not
// show the parts as plain digits keeps the formatter.
function vorlage(formatter, probe, teile) {
  const text = formatter.format(probe);
  const stellen = teile.map(([, wert]) => text.indexOf(wert));
  if (stellen.some((s) => s < 0)) return (datum) => formatter.format(datum);
  const ordnung = teile.map((teil, i) => ({ teil, ab: stellen[i] })).sort((a, b) => a.ab - b.ab);
  const stuecke = [];
  let pos = 0;
  for (const { teil: [name, wert], ab } of ordnung) {
    if (ab < pos) return (datum) => formatter.format(datum);
    stuecke.push(text.slice(pos, ab), name);
    pos = ab + wert.length;
  }
  stuecke.push(text.slice(pos));
  const zwei = (n) => (n < 10 ? `0${n}` : String(n));
  const wert = {
    T: (d) => zwei(d.getDate()), M: (d) => zwei(d.getMonth() + 1), J: (d) => String(d.getFullYear()),
    h: (d) => zwei(d.getHours()), m: (d) => zwei(d.getMinutes()), s: (d) => zwei(d.getSeconds()),
  };
  return (datum) => {
    if (datum.getFullYear() < 1000 || datum.getFullYear() > 9999) return formatter.format(datum);
    let aus = '';
    for (let i = 0; i < stuecke.length; i += 1) aus += i % 2 ? wert[stuecke[i]](datum) : stuecke[i];
    return aus;
  };
}

function zellenSchreiber(trenner) {
  const zitieren = new RegExp(`[${trenner}"\r\n]`);
  return (text) => {
    const wert = String(text ?? '');
    return zitieren.test(wert) ? `"${wert.replace(/"/g, '""')}"` : wert;
  };
}

function lokalerTag(text) {
  const teile = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text));
  return teile ? new Date(Number(teile[1]), Number(teile[2]) - 1, Number(teile[3])) : null;
}

// Rows of fills and funding days sorted by time, the header in front.
export function baueCsv(daten) {
  const { trenner, komma } = csvFormat();
  const locale = datumsLocale();
  const probe = new Date(2034, 10, 27, 13, 45, 57);
  const datum = {
    format: vorlage(new Intl.DateTimeFormat(locale, { day: '2-digit', month: '2-digit', year: 'numeric' }), probe,
      [['T', '27'], ['M', '11'], ['J', '2034']]),
  };
  const uhr = {
    format: vorlage(new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' }), probe,
      [['h', '13'], ['m', '45'], ['s', '57']]),
  };
  const zelle = zellenSchreiber(trenner);
  const zahl = komma ? (text) => zelle(String(text ?? '').replace('.', ',')) : zelle;
  // A text cell from outside never starts a formula.
  const textZelle = (text) => {
    const wert = String(text ?? '');
    return zelle(FORMELANFANG.test(wert) ? `'${wert}` : wert);
  };
  // Names, coins, labels and fee currencies repeat: each cell is worked out
  // once per export.
  const einmal = (fn) => {
    const schon = new Map();
    return (schluessel) => {
      let wert = schon.get(schluessel);
      if (wert === undefined) {
        wert = fn(schluessel);
        schon.set(schluessel, wert);
      }
      return wert;
    };
  };
  const namen = new Map(liste(daten.konten).map((k) => [k.konto, k.name]));
  const name = einmal((konto) => textZelle(namen.has(konto) ? namen.get(konto) : konto));
  const coin = einmal(textZelle);
  const richtung = einmal((text) => textZelle(richtungsLabel(text)));
  const waehrung = einmal((text) => textZelle(text === '' || text == null ? 'USDC' : text));
  const kontowaehrung = einmal(istKontowaehrung);
  const handel = textZelle(uebersetze('history.csv_kind_trade'));
  const T = trenner;

  // Each row as its finished line, with the time it sorts at.
  const zeilen = [];
  for (const f of liste(daten.trades)) {
    const zeit = new Date(typeof f.zeit === 'number' ? f.zeit : Number.NaN);
    const lesbar = !Number.isNaN(zeit.getTime());
    const gebuehr = kontowaehrung(f.gebuehr_waehrung) ? zahlAusText(f.gebuehr) : 0;
    const wann = lesbar ? `${zelle(datum.format(zeit))}${T}${zelle(uhr.format(zeit))}${T}${zeit.toISOString()}` : T.repeat(2);
    zeilen.push({
      zeit: lesbar ? zeit.getTime() : Number.NEGATIVE_INFINITY,
      text: `${wann}${T}${name(f.konto)}${T}${coin(f.coin)}${T}${handel}${T}${richtung(f.richtung)}${T}${zahl(f.menge)}${T}${
        zahl(f.preis)}${T}${zahl(f.gebuehr)}${T}${waehrung(f.gebuehr_waehrung)}${T}${zahl(f.gewinn)}${T}${T}${
        zahl(csvZahl(zahlAusText(f.gewinn) - gebuehr))}${T}${textZelle(f.hash)}`,
    });
  }
  for (const tag of liste(daten.finanzierung)) {
    const d = lokalerTag(tag.tag);
    const ende = d ? new Date(d.getFullYear(), d.getMonth(), d.getDate(), 23, 59, 59, 999).getTime() : Number.NEGATIVE_INFINITY;
    const wert = zahl(csvZahl(Number(tag.betrag)));
    const art = textZelle(uebersetze('history.csv_kind_funding', { anzahl: tag.zahlungen }));
    zeilen.push({
      zeit: ende,
      text: `${zelle(d ? datum.format(d) : String(tag.tag ?? ''))}${T}${T}${T}${name(tag.konto)}${T}${coin(tag.coin)}${T}${art}${
        T.repeat(7)}${wert}${T}${wert}${T}`,
    });
  }
  zeilen.sort((a, b) => a.zeit - b.zeit);

  const kopf = SPALTEN.map((s) => zelle(uebersetze(`history.${s}`))).join(T);
  let text = `\uFEFF${kopf}\r\n`;
  for (const zeile of zeilen) text += `${zeile.text}\r\n`;
  return text;
}

// "Korvex-Core-Bot-Trades-{year}{account}.csv" with every run of characters
// a file name must not hold turned into one "-".
export function csvDateiname(daten, konto) {
  const jahr = daten.jahr === 0 ? uebersetze('history.all_years') : String(daten.jahr);
  const zusatz = konto ? `-${kontoName(daten, konto)}` : '';
  return `Korvex-Core-Bot-Trades-${jahr}${zusatz}.csv`.replace(/[\\/:*?"<>|\s]+/g, '-');
}
