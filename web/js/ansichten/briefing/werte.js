// Texts and values of the briefing view that need no page: the time of a
// briefing, a price's decimals, the start of a summary and the dialog's
// symbol lists.
import { datumsLocale } from '../../uebersetzung.js';

const UTC_MINUTE = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})$/;

// A stored time ("2025-03-14 07:05", a UTC minute) in local time with day,
// month, full year, hour and minute; a text that does not read so unchanged.
export function zeitText(text, locale = datumsLocale()) {
  const teile = UTC_MINUTE.exec(String(text ?? ''));
  if (!teile) return String(text ?? '');
  const [jahr, monat, tag, stunde, minute] = teile.slice(1).map(Number);
  const datum = new Date(Date.UTC(jahr, monat - 1, tag, stunde, minute));
  // Date.UTC rolls a 31st of February over; such a text is not a time.
  if (datum.getUTCMonth() !== monat - 1 || datum.getUTCDate() !== tag || stunde > 23 || minute > 59) return String(text);
  return zeitFormat(locale).format(datum);
}

// Building a formatter costs far more than using one: one per locale.
const zeitFormate = new Map();
function zeitFormat(locale) {
  if (!zeitFormate.has(locale)) {
    zeitFormate.set(locale, new Intl.DateTimeFormat(locale, {
      day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
    }));
  }
  return zeitFormate.get(locale);
}

// Prices from 10 up carry 2 decimals, smaller ones 4.
export function preisStellen(preis) {
  return preis >= 10 ? 2 : 4;
}

// The first `anzahl` characters (not UTF-16 units) of a text.
export function anfang(text, anzahl) {
  return Array.from(String(text ?? '')).slice(0, anzahl).join('');
}

// The ticked symbols in their order, then the own field's pieces: split at
// commas, trimmed, upper case, empty pieces and repeats left out.
export function symbolListe(angehakt, eigene = '') {
  const liste = [...angehakt];
  for (const stueck of String(eigene).split(',')) {
    const symbol = stueck.trim().toUpperCase();
    if (symbol && !liste.includes(symbol)) liste.push(symbol);
  }
  return liste;
}

// The symbols a group's box offers: the offered ones, then every stored one
// not among them, in stored order.
export function gezeigteSymbole(angebot, gespeichert) {
  const liste = [...angebot];
  for (const symbol of Array.isArray(gespeichert) ? gespeichert : []) {
    if (typeof symbol === 'string' && !liste.includes(symbol)) liste.push(symbol);
  }
  return liste;
}
