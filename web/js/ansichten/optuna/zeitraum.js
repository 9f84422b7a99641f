// Period of a run: the mode, the days asked of the candle loader, the scan
// period in milliseconds and the local calendar dates sent with the order.
import { datumInTagen } from '../../seite.js';
import { TAG_MS } from './zustand.js';

const DATUM = /^(\d{4})-(\d{2})-(\d{2})$/;

// "YYYY-MM-DD" as UTC midnight in milliseconds, or null.
export function utcMitternacht(text) {
  const teile = DATUM.exec(String(text ?? '').trim());
  if (!teile) return null;
  const [j, m, t] = [Number(teile[1]), Number(teile[2]), Number(teile[3])];
  const ms = Date.UTC(j, m - 1, t);
  const d = new Date(ms);
  if (d.getUTCFullYear() !== j || d.getUTCMonth() !== m - 1 || d.getUTCDate() !== t) return null;
  return ms;
}

const zwei = (n) => String(n).padStart(2, '0');

export function lokalesDatum(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}-${zwei(d.getMonth() + 1)}-${zwei(d.getDate())}`;
}

export function utcDatum(ms) {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}-${zwei(d.getUTCMonth() + 1)}-${zwei(d.getUTCDate())}`;
}

export const heute = () => datumInTagen(0);
export const vorEinemJahr = () => datumInTagen(-365);

export function tageBerechnen(z) {
  if (z.zeitraum !== 'eigen') return 365;
  const von = utcMitternacht(z.dateFrom);
  const bis = utcMitternacht(z.dateTo);
  if (von === null || bis === null || bis <= von) return 365;
  return Math.ceil((bis - von) / TAG_MS);
}

export function zeitraumZuruecksetzen(z) {
  z.zeitraumFest = null;
}

// {von, bis}; bis null for the last year.
export function scanZeitraum(z, jetzt = Date.now()) {
  if (z.zeitraum === 'eigen') {
    const von = utcMitternacht(z.dateFrom);
    const bis = utcMitternacht(z.dateTo);
    if (von !== null && bis !== null) return { von, bis: bis + TAG_MS };
  }
  z.zeitraumFest ??= { von: jetzt - 365 * TAG_MS, bis: null };
  return z.zeitraumFest;
}

export function modusJahr(z) {
  Object.assign(z, { zeitraum: 'jahr', zeitraumFest: null, dateFrom: '', dateTo: '', days: 365, kalender: null });
}

export function modusEigen(z) {
  z.zeitraum = 'eigen';
  z.zeitraumFest = null;
  if (!z.dateFrom) z.dateFrom = vorEinemJahr();
  if (!z.dateTo) z.dateTo = heute();
  z.days = tageBerechnen(z);
  z.kalender = null;
}

// A picked day; an end before the start swaps the two.
export function tagWaehlen(z, feld, text) {
  if (feld === 'von') z.dateFrom = text;
  else z.dateTo = text;
  const von = utcMitternacht(z.dateFrom);
  const bis = utcMitternacht(z.dateTo);
  if (von !== null && bis !== null && bis < von) [z.dateFrom, z.dateTo] = [z.dateTo, z.dateFrom];
  z.days = tageBerechnen(z);
  z.kalender = null;
}

export function erstesVerfuegbares(z) {
  const erste = Array.isArray(z.loaded) ? z.loaded[0]?.first_time : null;
  const teil = typeof erste === 'string' ? /^\d{4}-\d{2}-\d{2}/.exec(erste)?.[0] : null;
  return teil ?? vorEinemJahr();
}

// Opening the calendar: the month of the field's date, else today's.
export function kalenderOeffnen(z, feld) {
  const ms = utcMitternacht(feld === 'von' ? z.dateFrom : z.dateTo);
  const d = ms === null ? new Date() : new Date(ms);
  const [jahr, monat] = ms === null ? [d.getFullYear(), d.getMonth()] : [d.getUTCFullYear(), d.getUTCMonth()];
  z.kalender = { feld, jahr, monat };
}

export function kalenderBlaettern(z, schritt) {
  if (!z.kalender) return;
  const m = z.kalender.monat + schritt;
  z.kalender.jahr += Math.floor(m / 12);
  z.kalender.monat = ((m % 12) + 12) % 12;
}

// The grid cells, Monday first: {tag, grau, datum?}.
export function kalenderZellen(jahr, monat) {
  const erster = new Date(Date.UTC(jahr, monat, 1));
  const vorne = (erster.getUTCDay() + 6) % 7;
  const tageImMonat = new Date(Date.UTC(jahr, monat + 1, 0)).getUTCDate();
  const tageVormonat = new Date(Date.UTC(jahr, monat, 0)).getUTCDate();
  const zellen = [];
  for (let i = vorne; i > 0; i -= 1) zellen.push({ tag: tageVormonat - i + 1, grau: true });
  for (let t = 1; t <= tageImMonat; t += 1) zellen.push({ tag: t, grau: false, datum: `${jahr}-${zwei(monat + 1)}-${zwei(t)}` });
  for (let t = 1; zellen.length % 7 !== 0; t += 1) zellen.push({ tag: t, grau: true });
  return zellen;
}
