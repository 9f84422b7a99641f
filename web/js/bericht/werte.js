// What every part of the closing report reads the same way: its texts, the
// number and date forms of the page language, and the values derived from
// the record (start capital, currency, leverage word, names, verdict).
import { uebersetze, zahlenLocale, datumsLocale } from '../uebersetzung.js';
import { maskiere } from '../maskiere.js';

export const STRICH = '—';
export { maskiere };

// A text of the report's section; placeholders filled as handed over.
export function t(schluessel, werte) {
  return uebersetze(`bericht.${schluessel}`, werte);
}

// The "_keiner" form where the report recommends no leverage.
export function tk(schluessel, ohneHebel, werte) {
  return t(ohneHebel ? `${schluessel}_keiner` : schluessel, werte);
}

export const endlich = (wert) => typeof wert === 'number' && Number.isFinite(wert);

// Formatters are costly to create and a report formats hundreds of numbers.
const formate = new Map();
function format(art, locale, optionen) {
  const schluessel = `${art}|${locale}|${JSON.stringify(optionen)}`;
  let f = formate.get(schluessel);
  if (!f) {
    f = art === 'zahl' ? new Intl.NumberFormat(locale, optionen) : new Intl.DateTimeFormat(locale, optionen);
    formate.set(schluessel, f);
  }
  return f;
}

export function stellen(wert, min, max = min) {
  return format('zahl', zahlenLocale(), { minimumFractionDigits: min, maximumFractionDigits: max }).format(wert);
}

function datum(wert, optionen) {
  return format('datum', datumsLocale(), optionen).format(wert);
}

// The currency symbol of the last render (set by `setzeWaehrung`).
let symbol = '$';

export function setzeWaehrung(waehrung) {
  const text = String(waehrung ?? '').trim();
  symbol = text === '' || text === 'USD' || text === '$' ? '$' : text === 'EUR' ? '€' : text;
  return symbol;
}

export function waehrungsSymbol() {
  return symbol;
}

// Whole units; "$" in front, any other symbol after a blank.
export function geld(wert) {
  if (!endlich(wert)) return STRICH;
  const zahl = stellen(Math.round(wert), 0);
  return symbol === '$' ? `$${zahl}` : `${zahl} ${maskiere(symbol)}`;
}

// One decimal by default, "+" before gains unless `plus` is false.
export function prozent(wert, nachkomma = 1, plus = true) {
  if (!endlich(wert)) return STRICH;
  const zeichen = plus && wert > 0 ? '+' : '';
  return `${zeichen}${stellen(wert, nachkomma)} %`;
}

export function mal(wert) {
  if (!endlich(wert)) return STRICH;
  return `${stellen(wert, 0, 1)}×`;
}

export function grenze(wert) {
  return endlich(wert) ? `${stellen(wert, 2)}×` : STRICH;
}

// The page's number form (as fmt.number) with fixed decimals.
export function pf(wert, nachkomma = 3) {
  return endlich(wert) ? stellen(wert, nachkomma) : STRICH;
}

export function zahl(wert, nachkomma = 2) {
  return endlich(wert) ? stellen(wert, nachkomma) : STRICH;
}

export function anzahl(wert) {
  return endlich(wert) ? stellen(wert, 0) : STRICH;
}

// `erstellt` (YYYY-MM-DD) at local noon: day, full month name, year.
export function berichtsDatum(text) {
  const teile = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text ?? ''));
  if (!teile) return maskiere(text ?? '');
  const tag = new Date(Number(teile[1]), Number(teile[2]) - 1, Number(teile[3]), 12);
  if (Number.isNaN(tag.getTime())) return maskiere(text);
  return datum(tag, { day: 'numeric', month: 'long', year: 'numeric' });
}

// Report days are UTC days.
export function zeitraumDatum(ms) {
  if (!endlich(ms)) return STRICH;
  return datum(new Date(ms), { day: '2-digit', month: '2-digit', year: 'numeric', timeZone: 'UTC' });
}

export function notizDatum(ms) {
  if (!endlich(ms)) return STRICH;
  return datum(new Date(ms), { day: '2-digit', month: '2-digit', timeZone: 'UTC' });
}

// "2026-03" → "Mär 2026".
export function monatsName(monat) {
  const teile = /^(\d{4})-(\d{2})$/.exec(String(monat ?? ''));
  if (!teile) return maskiere(monat ?? '');
  const namen = t('monate_kurz').split(',');
  return `${maskiere(namen[Number(teile[2]) - 1] ?? teile[2])} ${teile[1]}`;
}

export function kurzerMonat(monat) {
  const teile = /^(\d{4})-(\d{2})$/.exec(String(monat ?? ''));
  if (!teile) return maskiere(monat ?? '');
  return maskiere(t('monate_kurz').split(',')[Number(teile[2]) - 1] ?? teile[2]);
}

export function startkapital(bericht) {
  if (endlich(bericht.startkapital) && bericht.startkapital > 0) return bericht.startkapital;
  const ohne = bericht.ohne_hebel ?? {};
  if (endlich(ohne.faktor) && ohne.faktor !== 0 && endlich(ohne.endkapital)) return ohne.endkapital / ohne.faktor;
  return 1000;
}

export const mitHebel = (bericht) => endlich(bericht.empfohlener_hebel) && bericht.empfohlener_hebel > 1;

export function hebelWort(bericht) {
  return mitHebel(bericht) ? mal(bericht.empfohlener_hebel) : t('hebel_keiner');
}

const MARKT = /^([A-Z0-9]+?)(USDT|USDC|USD|EUR|BTC|ETH)(\.P)?$/;

export function marktName(symbolText) {
  const text = String(symbolText ?? '');
  const teil = text.slice(text.lastIndexOf(':') + 1);
  const treffer = MARKT.exec(teil);
  if (!treffer) return maskiere(teil);
  const [, basis, quote, perp] = treffer;
  return perp ? t('perpetual', { basis, quote }) : `${basis}/${quote}`;
}

const MINUTEN = { 1: '1m', 3: '3m', 5: '5m', 15: '15m', 30: '30m', 60: '1h', 120: '2h', 240: '4h' };
const BUCHSTABE = { d: '1d', w: '1w', m: '1mo' };

export function zeitrahmenName(timeframe) {
  let code = String(timeframe ?? '').trim().toLowerCase();
  if (/^\d+$/.test(code)) code = MINUTEN[Number(code)] ?? `${Number(code)}m`;
  else if (BUCHSTABE[code]) code = BUCHSTABE[code];
  const text = uebersetze(`bericht.tf_${code}`, { defaultValue: '\u0000' });
  return text === '\u0000' ? maskiere(code) : text;
}

// Core and filter values of the parameter set, each with at most two decimals.
export function parameterTeile(parameter) {
  const kern = [];
  const filter = [];
  for (const [name, wert] of Object.entries(parameter && typeof parameter === 'object' ? parameter : {})) {
    if (!endlich(wert)) continue;
    (/^(adx|exhaust)/.test(name) ? filter : kern).push(stellen(wert, 0, 2));
  }
  return { kern, filter };
}

export function urteil(kennzahlen) {
  const pfWert = endlich(kennzahlen.profit_factor) ? kennzahlen.profit_factor : 0;
  const hebel = endlich(kennzahlen.max_hebel) ? kennzahlen.max_hebel : 0;
  const trades = kennzahlen.trades ?? 0;
  if (pfWert >= 3 && hebel >= 5 && trades >= 85) return { stufe: 'top', wort: t('urteil_top') };
  if (pfWert >= 2 && hebel >= 3 && trades >= 60) return { stufe: 'top', wort: t('urteil_gut') };
  if (pfWert >= 1.5 && trades >= 60) return { stufe: 'schwach', wort: t('urteil_brauchbar') };
  return { stufe: 'kritisch', wort: t('urteil_schwach') };
}

// The one month at or below −10 %, when there is exactly one.
export function einzigerSchwacherMonat(monate) {
  const schwach = (monate ?? []).filter((m) => endlich(m.rendite) && m.rendite <= -10);
  return schwach.length === 1 ? schwach[0] : null;
}
