// The title bar: the exchange indicator and the language switch.
import { SPRACHEN, aktuelleSprache, uebersetze } from './uebersetzung.js';
import { rufeSicher } from './aufrufe.js';
import { maskiere } from './maskiere.js';

export const BOERSEN_TAKT_MS = 60_000;
const GEFALTET = '(max-width: 1100px)';

export const BOERSEN_NAMEN = Object.freeze({
  hyperliquid: 'Hyperliquid',
  binance: 'Binance',
  bybit: 'Bybit',
  okx: 'OKX',
  bitget: 'Bitget',
  gate: 'Gate',
  bingx: 'BingX',
  kucoin: 'KuCoin',
  cryptocom: 'Crypto.com',
  mexc: 'MEXC',
});

const boersenName = (id) => BOERSEN_NAMEN[id] ?? String(id);

// ---------- exchange indicator ----------

let boersen = null; // null: no answer; else the list of {boerse, erreichbar}

// State, name and tooltip of the indicator for one answer of boersen_status.
export function boersenAnzeige(liste) {
  if (!Array.isArray(liste)) {
    return {
      zustand: 'unknown',
      name: uebersetze('boersen.titel'),
      tooltip: `${uebersetze('boersen.titel')}: ${uebersetze('connection.checking')}`,
    };
  }
  if (liste.length === 0) {
    return { zustand: 'unknown', name: uebersetze('boersen.titel'), tooltip: uebersetze('boersen.keine') };
  }
  const n = liste.length;
  const r = liste.filter((b) => b?.erreichbar === true).length;
  const zustand = r === n ? 'connected' : r === 0 ? 'disconnected' : 'partial';
  const name = n === 1 ? boersenName(liste[0]?.boerse) : `${uebersetze('boersen.mehrere')} ${r}/${n}`;
  const tooltip = liste
    .map((b) => `${boersenName(b?.boerse)}: ${uebersetze(b?.erreichbar === true ? 'connection.connected' : 'connection.disconnected')}`)
    .join('\n');
  return { zustand, name, tooltip };
}

export function zeichneBoersen() {
  const el = document.getElementById('hl-status');
  if (!el) return;
  const { zustand, name, tooltip } = boersenAnzeige(boersen);
  el.dataset.state = zustand;
  el.title = tooltip;
  el.setAttribute('aria-label', tooltip);
  const nameEl = document.getElementById('hl-status-name');
  if (nameEl) nameEl.textContent = name;
}

export async function ladeBoersen() {
  const antwort = await rufeSicher('boersen_status', {}, null);
  boersen = Array.isArray(antwort) ? antwort : null;
  zeichneBoersen();
}

export function starteBoersenAnzeige() {
  ladeBoersen();
  return setInterval(ladeBoersen, BOERSEN_TAKT_MS);
}

// ---------- language switch ----------

// `wechsle(code)`: switches the page's language (the language change sits
// above the header, which it draws again).
export function baueSprachwahl(wechsle) {
  const gruppe = document.getElementById('lang-switch');
  if (!gruppe) return;
  gruppe.setAttribute('aria-label', uebersetze('language.label'));
  gruppe.innerHTML = SPRACHEN.map(
    ({ code, label }) =>
      `<button type="button" class="lang-btn" data-lang="${code}" lang="${code}" aria-pressed="${code === aktuelleSprache()}">${maskiere(label)}</button>`,
  ).join('');
  const huelle = gruppe.closest('.lang-wrap');
  gruppe.addEventListener('click', (ereignis) => {
    const knopf = ereignis.target.closest('.lang-btn');
    if (!knopf) return;
    // Folded: the first click opens the list, the second chooses.
    if (matchMedia(GEFALTET).matches && !huelle?.classList.contains('offen')) {
      huelle?.classList.add('offen');
      return;
    }
    huelle?.classList.remove('offen');
    if (knopf.dataset.lang !== aktuelleSprache()) wechsle(knopf.dataset.lang);
  });
  document.addEventListener('click', (ereignis) => {
    if (huelle && !huelle.contains(ereignis.target)) huelle.classList.remove('offen');
  });
}

export function markiereSprache() {
  const gruppe = document.getElementById('lang-switch');
  if (!gruppe) return;
  gruppe.setAttribute('aria-label', uebersetze('language.label'));
  for (const knopf of gruppe.querySelectorAll('.lang-btn')) {
    knopf.setAttribute('aria-pressed', String(knopf.dataset.lang === aktuelleSprache()));
  }
}
