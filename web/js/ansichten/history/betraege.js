// How the history view writes amounts, sizes, fees, times and directions.
import { uebersetze, datumsLocale, zahlenLocale } from '../../uebersetzung.js';
import { zahlAusText, istKontowaehrung, asciiGross, nachkommastellen } from './zahlen.js';

const STRICH = '—';
const MINUS = '\u2212';

// Number formats are costly to build; one per locale and decimals serves
// every cell of a drawing.
const formate = new Map();
function format(locale, optionen) {
  const schluessel = `${locale}|${JSON.stringify(optionen)}`;
  let f = formate.get(schluessel);
  if (!f) {
    f = new Intl.NumberFormat(locale, optionen);
    formate.set(schluessel, f);
  }
  return f;
}

// The page's number form (see format.js): fixed decimals, optionally signed
// ("+", "−", nothing for 0) and followed by a unit; "—" for no number.
export function zahl(wert, { stellen = 2, vorzeichen = false, einheit = '' } = {}) {
  if (typeof wert !== 'number' || !Number.isFinite(wert)) return STRICH;
  const f = format(zahlenLocale(), { minimumFractionDigits: stellen, maximumFractionDigits: stellen });
  let text;
  if (vorzeichen) text = (wert > 0 ? '+' : wert < 0 ? MINUS : '') + f.format(Math.abs(wert));
  else text = f.format(wert);
  return einheit ? `${text} ${einheit}` : text;
}

const farbKlasse = (wert) => (wert >= 0 ? 'text-up' : 'text-down');

export const RICHTUNGEN = Object.freeze({
  'Open Long': 'history.dir_open_long',
  'Close Long': 'history.dir_close_long',
  'Open Short': 'history.dir_open_short',
  'Close Short': 'history.dir_close_short',
  'Long > Short': 'history.dir_long_short',
  'Short > Long': 'history.dir_short_long',
});

// A direction not in the table is shown as the exchange wrote it.
export function richtungsLabel(richtung) {
  const schluessel = RICHTUNGEN[richtung];
  return schluessel ? uebersetze(schluessel) : String(richtung ?? '');
}

// The unit of the view's amounts: the one account currency of the listed
// fees, "USD" when they mix USDC and USDT, "USDC" when there is none. Read
// like istKontowaehrung reads them, blanks around the text included.
export function anzeigeWaehrung(trades) {
  const gefunden = new Set();
  for (const f of trades) {
    const w = asciiGross(f.gebuehr_waehrung ?? '').trim() || 'USDC';
    if (w === 'USDC' || w === 'USDT' || w === 'USD') gefunden.add(w);
  }
  if (gefunden.size === 1) return [...gefunden][0];
  return gefunden.size > 1 ? 'USD' : 'USDC';
}

// Two decimals; signed and with the view's unit unless told otherwise.
export function betrag(wert, { einheit = '', vorzeichen = true } = {}) {
  return zahl(wert, { einheit, vorzeichen });
}

export function farbe(wert) {
  return Number.isFinite(wert) ? farbKlasse(wert) : '';
}

// Sizes and prices: as many decimals as the exchange's text has.
export function mengenText(text) {
  return zahl(zahlAusText(text), { stellen: Math.min(20, nachkommastellen(text)) });
}

// Fees: four decimals, the currency after a fee charged in a coin.
export function gebuehrText(text, waehrung) {
  return zahl(zahlAusText(text), { stellen: 4, einheit: istKontowaehrung(waehrung) ? '' : String(waehrung) });
}

const ZEIT = {
  day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23',
};
let zeitFormat = null;

// Date and time of a fill in the page locale; "—" when it does not read.
export function zeitText(zeit) {
  const datum = new Date(typeof zeit === 'number' ? zeit : Number.NaN);
  if (Number.isNaN(datum.getTime())) return STRICH;
  const locale = datumsLocale();
  if (zeitFormat?.locale !== locale) {
    const { day, month, year, hour, minute, second, hourCycle } = ZEIT;
    zeitFormat = {
      locale,
      tag: new Intl.DateTimeFormat(locale, { day, month, year }),
      uhr: new Intl.DateTimeFormat(locale, { hour, minute, second, hourCycle }),
    };
  }
  return `${zeitFormat.tag.format(datum)} ${zeitFormat.uhr.format(datum)}`;
}
