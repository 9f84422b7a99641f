// Number and date texts of the page. Numbers use the American form for
// English and the German form for every other language; dates follow the
// language (see datumsLocale).
import { uebersetze, zahlenLocale, datumsLocale } from './uebersetzung.js';

const STRICH = '—';
const MINUS = '\u2212';

const istZahl = (wert) => typeof wert === 'number' && !Number.isNaN(wert);

// Building a formatter costs far more than using one: one per locale and
// number of decimals.
const formate = new Map();

function festeStellen(wert, stellen) {
  const schluessel = `${zahlenLocale()}|${stellen}`;
  let format = formate.get(schluessel);
  if (!format) {
    format = new Intl.NumberFormat(zahlenLocale(), { minimumFractionDigits: stellen, maximumFractionDigits: stellen });
    formate.set(schluessel, format);
  }
  return format.format(wert);
}

function currency(wert, einheit = '$', stellen = 2, vorzeichen = false) {
  if (!istZahl(wert)) return STRICH;
  let text;
  if (vorzeichen) {
    const zeichen = wert > 0 ? '+' : wert < 0 ? MINUS : '';
    text = zeichen + festeStellen(Math.abs(wert), stellen);
  } else {
    text = festeStellen(wert, stellen);
  }
  return einheit ? `${text} ${einheit}` : text;
}

function percent(wert, stellen = 2, vorzeichen = true) {
  if (!istZahl(wert)) return STRICH;
  return `${currency(wert, '', stellen, vorzeichen)} %`;
}

function number(wert, stellen = 2) {
  return currency(wert, '', stellen, false);
}

function colorClass(wert) {
  if (!istZahl(wert)) return '';
  return wert >= 0 ? 'text-up' : 'text-down';
}

// A time text without "T" is SQLite's UTC form "YYYY-MM-DD HH:MM:SS".
function alsUtcZeit(zeit) {
  if (typeof zeit === 'number') return new Date(zeit);
  const text = String(zeit);
  return new Date(text.includes('T') ? text : `${text.replace(' ', 'T')}Z`);
}

const gueltig = (datum) => !Number.isNaN(datum.getTime());

function ago(zeit) {
  if (zeit === null || zeit === undefined || zeit === '') return STRICH;
  const datum = alsUtcZeit(zeit);
  if (!gueltig(datum)) return String(zeit);
  const value = Math.max(0, Math.floor((Date.now() - datum.getTime()) / 1000));
  if (value < 60) return uebersetze('time.ago_seconds', { value });
  if (value < 3600) return uebersetze('time.ago_minutes', { value: Math.floor(value / 60) });
  if (value < 86400) return uebersetze('time.ago_hours', { value: Math.floor(value / 3600) });
  return uebersetze('time.ago_days', { value: Math.floor(value / 86400) });
}

// The number formatter every view uses.
export const fmt = Object.freeze({ currency, percent, number, colorClass, ago });

const TAG_LANG = { day: '2-digit', month: '2-digit', year: 'numeric' };

// "YYYY-MM-DD" as that calendar day; any other text unchanged.
export function datumText(text) {
  if (text === null || text === undefined) return STRICH;
  const teile = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text));
  if (!teile) return String(text);
  const datum = new Date(Number(teile[1]), Number(teile[2]) - 1, Number(teile[3]));
  return datum.toLocaleDateString(datumsLocale(), TAG_LANG);
}

// The local calendar day `tage` days after `heute`, as year-month-day with
// two-digit month and day.
export function datumInTagen(tage, heute = new Date()) {
  const tag = new Date(heute.getFullYear(), heute.getMonth(), heute.getDate() + tage);
  const zwei = (n) => String(n).padStart(2, '0');
  return `${tag.getFullYear()}-${zwei(tag.getMonth() + 1)}-${zwei(tag.getDate())}`;
}

// The date of a UTC time, with a two-digit year.
export function kurzDatum(zeit) {
  if (zeit === null || zeit === undefined || zeit === '') return STRICH;
  const text = String(zeit).replace(' ', 'T');
  const datum = new Date(text.endsWith('Z') ? text : `${text}Z`);
  if (!gueltig(datum)) return String(zeit);
  return datum.toLocaleDateString(datumsLocale(), { day: '2-digit', month: '2-digit', year: '2-digit' });
}

// Date and time of day in local time.
export function datumZeit(zeit) {
  if (zeit === null || zeit === undefined || zeit === '') return STRICH;
  const datum = alsUtcZeit(zeit);
  if (!gueltig(datum)) return String(zeit);
  const locale = datumsLocale();
  const tag = datum.toLocaleDateString(locale, TAG_LANG);
  const uhr = datum.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' });
  return `${tag} ${uhr}`;
}

// The names the views of other subsystems use for the same operations.
export const betragText = currency;
export const prozentText = percent;
export const zahlText = number;
export const richtungsKlasse = colorClass;
export const vorZeitText = ago;
