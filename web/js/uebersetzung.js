// Texts of the page in nine languages. German is the reference and the
// fallback; every lookup goes through `uebersetze`.
import { istHandheld } from './geraet.js';

export const SPRACHEN = Object.freeze([
  { code: 'de', label: 'DE' },
  { code: 'en', label: 'EN' },
  { code: 'es', label: 'ES' },
  { code: 'fr', label: 'FR' },
  { code: 'it', label: 'IT' },
  { code: 'pt', label: 'PT' },
  { code: 'ru', label: 'RU' },
  { code: 'tr', label: 'TR' },
  { code: 'zh', label: '中文' },
]);
const CODES = SPRACHEN.map((s) => s.code);

// On a phone or tablet "computer" becomes "device"; applied once at load, in
// this order, to every text of a language (nested objects and lists too).
export const HANDY_WOERTER = Object.freeze({
  de: [
    ['auf einen neuen Rechner', 'auf ein neues Gerät'],
    ['an diesen Rechner', 'an dieses Gerät'],
    ['einem anderen Rechner', 'einem anderen Gerät'],
    ['diesem Rechner', 'diesem Gerät'],
    ['deines Rechners', 'deines Geräts'],
    ['deinem Rechner', 'deinem Gerät'],
    ['verlässt den Rechner', 'verlässt das Gerät'],
    ['deinen Rechner hochfahren und die App starten', 'die App öffnen'],
  ],
  en: [
    ['a new computer', 'a new device'],
    ['another computer', 'another device'],
    ['this computer', 'this device'],
    ['your computer', 'your device'],
  ],
  es: [
    ['este ordenador', 'este dispositivo'],
    ['tu ordenador', 'tu dispositivo'],
    ['otro ordenador', 'otro dispositivo'],
  ],
  fr: [
    ['cet ordinateur', 'cet appareil'],
    ['ton ordinateur', 'ton appareil'],
    ['un autre ordinateur', 'un autre appareil'],
  ],
  it: [
    ['questo computer', 'questo dispositivo'],
    ['tuo computer', 'tuo dispositivo'],
    ['un altro computer', 'un altro dispositivo'],
  ],
  pt: [
    ['este computador', 'este dispositivo'],
    ['seu computador', 'seu dispositivo'],
    ['outro computador', 'outro dispositivo'],
  ],
  ru: [
    ['этом компьютере', 'этом устройстве'],
    ['этого компьютера', 'этого устройства'],
    ['этот компьютер', 'это устройство'],
    ['твоём компьютере', 'твоём устройстве'],
    ['твоего компьютера', 'твоего устройства'],
    ['другом компьютере', 'другом устройстве'],
  ],
  tr: [
    ['bu bilgisayar', 'bu cihaz'],
    ['bilgisayarın', 'cihazın'],
    ['başka bir bilgisayar', 'başka bir cihaz'],
  ],
  zh: [
    ['这台电脑', '这台设备'],
    ['你的电脑', '你的设备'],
    ['另一台电脑', '另一台设备'],
  ],
});

let woerterbuecher = {};
let sprache = 'de';
let handheld = false;

export function istSprache(code) {
  return CODES.includes(code);
}

// Every text inside `wert` rewritten by the replacements, in order.
export function ersetzeHandyWoerter(wert, ersetzungen) {
  if (typeof wert === 'string') {
    return ersetzungen.reduce((text, [von, zu]) => text.split(von).join(zu), wert);
  }
  if (Array.isArray(wert)) return wert.map((w) => ersetzeHandyWoerter(w, ersetzungen));
  if (wert && typeof wert === 'object') {
    return Object.fromEntries(Object.entries(wert).map(([k, w]) => [k, ersetzeHandyWoerter(w, ersetzungen)]));
  }
  return wert;
}

async function ladeWoerterbuch(code) {
  const antwort = await fetch(new URL(`../i18n/${code}.json`, import.meta.url));
  if (!antwort.ok) throw new Error(`Wörterbuch ${code}: HTTP ${antwort.status}`);
  return antwort.json();
}

// All nine dictionaries; a language that cannot be loaded falls back to German
// through the lookup instead of stopping the page.
export async function ladeAlleWoerterbuecher() {
  const geladen = await Promise.all(
    CODES.map((code) =>
      ladeWoerterbuch(code).catch((fehler) => {
        console.warn('[korvex-core] Wörterbuch', code, fehler);
        return {};
      }),
    ),
  );
  return Object.fromEntries(CODES.map((code, i) => [code, geladen[i]]));
}

// Starts the translations. `optionen.woerterbuecher` (the dictionaries or the
// promise of their load begun earlier) and `optionen.handheld` let callers
// hand in what the page would load.
export async function starteUebersetzung(code = 'de', optionen = {}) {
  handheld = optionen.handheld ?? istHandheld();
  const roh = await (optionen.woerterbuecher ?? ladeAlleWoerterbuecher());
  woerterbuecher = Object.fromEntries(
    CODES.map((c) => [c, handheld ? ersetzeHandyWoerter(roh[c] ?? {}, HANDY_WOERTER[c]) : roh[c] ?? {}]),
  );
  sprache = istSprache(code) ? code : 'de';
  return sprache;
}

export function setzeSprache(code) {
  if (istSprache(code)) sprache = code;
  return sprache;
}

export function aktuelleSprache() {
  return sprache;
}

function eintrag(code, schluessel) {
  let wert = woerterbuecher[code];
  for (const teil of schluessel.split('.')) {
    if (wert == null || typeof wert !== 'object') return undefined;
    wert = wert[teil];
  }
  return wert;
}

function finde(schluessel, passt) {
  for (const code of [sprache, 'de']) {
    const wert = eintrag(code, schluessel);
    if (passt(wert)) return wert;
  }
  return undefined;
}

const istText = (w) => typeof w === 'string';

// A placeholder without a value stays as it is.
export function fuelle(text, werte = {}) {
  return text.replace(/\{\{\s*([\w.]+)\s*\}\}/g, (ganz, name) =>
    Object.prototype.hasOwnProperty.call(werte, name) && werte[name] !== undefined && werte[name] !== null
      ? String(werte[name])
      : ganz,
  );
}

function varianten(schluessel, mitVarianten) {
  if (!mitVarianten) return [schluessel];
  if (handheld) return [`${schluessel}_handy`, schluessel];
  if (schluessel.startsWith('einrichtung.')) return [`${schluessel}_pc`, schluessel];
  return [schluessel];
}

function suche(schluessel, optionen, mitVarianten) {
  const { defaultValue, ...werte } = optionen ?? {};
  for (const name of varianten(schluessel, mitVarianten)) {
    const text = finde(name, istText);
    if (text !== undefined) return fuelle(text, werte);
  }
  return fuelle(defaultValue !== undefined ? String(defaultValue) : schluessel, werte);
}

// The text for a key: current language, then German, then the default value
// or the key itself. Placeholders are filled unescaped.
export function uebersetze(schluessel, optionen = {}) {
  return suche(schluessel, optionen, true);
}

export function uebersetzeListe(schluessel) {
  const liste = finde(schluessel, Array.isArray);
  return liste ? [...liste] : [];
}

// Texts of the static markup: data-i18n sets the text, data-i18n-aria the
// accessible label, data-i18n-title the tooltip.
export function uebersetzeSeite(wurzel = document) {
  for (const el of wurzel.querySelectorAll('[data-i18n]')) el.textContent = suche(el.dataset.i18n, {}, false);
  for (const el of wurzel.querySelectorAll('[data-i18n-aria]')) el.setAttribute('aria-label', suche(el.dataset.i18nAria, {}, false));
  for (const el of wurzel.querySelectorAll('[data-i18n-title]')) el.title = suche(el.dataset.i18nTitle, {}, false);
  document.documentElement.lang = sprache;
}

// Dates follow the language; English takes the reader's own region when the
// browser names one.
export function datumsLocale() {
  const code = sprache || globalThis.document?.documentElement?.lang || 'de';
  if (code !== 'en') return code;
  const bevorzugt = globalThis.navigator?.languages ?? [];
  return bevorzugt.find((l) => /^en-[A-Za-z0-9]+$/.test(l)) ?? 'en';
}

// Numbers: the American form for English, the German form for all others.
export function zahlenLocale() {
  const lang = globalThis.document?.documentElement?.lang ?? sprache;
  return lang === 'en' ? 'en-US' : 'de-DE';
}
