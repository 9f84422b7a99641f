// How the history view writes amounts, sizes, fees, times and directions.
import { fmt } from '../../format.js';
import { uebersetze, datumsLocale } from '../../uebersetzung.js';
import { zahlAusText, istKontowaehrung, asciiGross, nachkommastellen } from './zahlen.js';

const STRICH = '—';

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
// fees, "USD" when they mix USDC and USDT, "USDC" when there is none.
export function anzeigeWaehrung(trades) {
  const gefunden = new Set();
  for (const f of trades) {
    const w = asciiGross(f.gebuehr_waehrung === '' || f.gebuehr_waehrung == null ? 'USDC' : f.gebuehr_waehrung);
    if (w === 'USDC' || w === 'USDT' || w === 'USD') gefunden.add(w);
  }
  if (gefunden.size === 1) return [...gefunden][0];
  return gefunden.size > 1 ? 'USD' : 'USDC';
}

// Two decimals; signed and with the view's unit unless told otherwise.
export function betrag(wert, { einheit = '', vorzeichen = true } = {}) {
  return fmt.currency(Number.isFinite(wert) ? wert : null, einheit, 2, vorzeichen);
}

export function farbe(wert) {
  return Number.isFinite(wert) ? fmt.colorClass(wert) : '';
}

// Sizes and prices: as many decimals as the exchange's text has.
export function mengenText(text) {
  const wert = zahlAusText(text);
  return fmt.number(Number.isFinite(wert) ? wert : null, Math.min(20, nachkommastellen(text)));
}

// Fees: four decimals, the currency after a fee charged in a coin.
export function gebuehrText(text, waehrung) {
  const wert = zahlAusText(text);
  const einheit = istKontowaehrung(waehrung) ? '' : String(waehrung);
  return fmt.currency(Number.isFinite(wert) ? wert : null, einheit, 4, false);
}

const TAG = { day: '2-digit', month: '2-digit', year: 'numeric' };
const UHR = { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' };

export function zeitText(zeit) {
  const datum = new Date(typeof zeit === 'number' ? zeit : Number.NaN);
  if (Number.isNaN(datum.getTime())) return STRICH;
  const locale = datumsLocale();
  return `${datum.toLocaleDateString(locale, TAG)} ${datum.toLocaleTimeString(locale, UHR)}`;
}
