// Texts and colours of the chart: the two decimal tables, dates and times in
// the page's language, the offset from UTC, and colours from the style sheet.
import { zahlenLocale, datumsLocale } from '../uebersetzung.js';

const MINUS = '\u2212';

// Axis labels of the narrow chart.
export function achsenStellenSchmal(preis) {
  const a = Math.abs(preis);
  if (a >= 100) return 0;
  if (a >= 10) return 1;
  if (a >= 1) return 2;
  if (a >= 0.01) return 4;
  return 6;
}

// Every other price.
export function preisStellen(preis) {
  const a = Math.abs(preis);
  if (a >= 1000) return 1;
  if (a >= 10) return 2;
  if (a >= 1) return 3;
  if (a >= 0.01) return 5;
  return 7;
}

// Formatters cost far more to build than to use: one per locale and width.
const zahlFormate = new Map();
export function zahl(wert, stellen) {
  const locale = zahlenLocale();
  const schluessel = `${locale}|${stellen}`;
  let format = zahlFormate.get(schluessel);
  if (!format) {
    format = new Intl.NumberFormat(locale, { minimumFractionDigits: stellen, maximumFractionDigits: stellen });
    zahlFormate.set(schluessel, format);
  }
  return format.format(wert);
}

export const preisText = (preis) => zahl(preis, preisStellen(preis));

const zeitFormate = new Map();
function zeitFormat(art) {
  const locale = datumsLocale();
  const schluessel = `${locale}|${art}`;
  let format = zeitFormate.get(schluessel);
  if (!format) {
    format = art === 'tag'
      ? new Intl.DateTimeFormat(locale, { day: '2-digit', month: '2-digit', year: 'numeric' })
      : new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
    zeitFormate.set(schluessel, format);
  }
  return format;
}

export const tagText = (ms) => zeitFormat('tag').format(new Date(ms));
export const uhrText = (ms) => zeitFormat('uhr').format(new Date(ms));
export const tagUhrText = (ms) => `${tagText(ms)} ${uhrText(ms)}`;

// "UTC+2", "UTC−3", "UTC+5.5": the local offset at that moment.
export function utcVersatz(ms) {
  const stunden = -new Date(ms).getTimezoneOffset() / 60;
  return `UTC${stunden < 0 ? MINUS : '+'}${Math.abs(stunden)}`;
}

// ---------- colours ----------

export const FARB_VORGABEN = Object.freeze({
  hoch: ['--up', '#ffeb3b'],
  tief: ['--down', '#b2b5be'],
  achse: ['--text-muted', '#888'],
  raster: ['--border-soft', 'rgba(128,128,128,.2)'],
  kreuz: ['--text-dim', '#999'],
  boxText: ['--bg', '#000'],
});

export function leseFarben(element) {
  const stil = getComputedStyle(element);
  const farben = {};
  for (const [name, [variable, vorgabe]] of Object.entries(FARB_VORGABEN)) {
    farben[name] = stil.getPropertyValue(variable).trim() || vorgabe;
  }
  return farben;
}

// The red, green and blue of a hex colour (three or six digits) or the first
// three numbers of any other colour text; grey when neither.
export function rgbVon(farbe) {
  const text = String(farbe ?? '').trim();
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(text);
  if (hex) {
    const ziffern = hex[1].length === 3 ? [...hex[1]].map((z) => z + z) : hex[1].match(/../g);
    return ziffern.map((z) => parseInt(z, 16));
  }
  const zahlen = text.match(/-?\d+(\.\d+)?/g);
  if (zahlen && zahlen.length >= 3) return zahlen.slice(0, 3).map(Number);
  return [128, 128, 128];
}

export function durchscheinend(farbe, deckkraft) {
  const [r, g, b] = rgbVon(farbe);
  return `rgba(${r},${g},${b},${deckkraft})`;
}
