// One view at a time in the main area: switching, the back stack, scroll
// memory, anchors, the sidebar and its collapse state.
import {
  SEITENLEISTE_OBEN, SEITENLEISTE_UNTEN, KURZ_BESCHRIFTET, MEHR_LISTE, istAnsicht, ansichtsSymbol, geladeneAnsicht, ladeAnsicht,
} from './ansichten/index.js';
import { CHEVRON } from './ansichten/symbole.js';
import { uebersetze } from './uebersetzung.js';
import { maskiere } from './maskiere.js';
import { schreibeEinstellung } from './aufrufe.js';
import { meldeAnsicht, leisteUeberAnsicht, schalteAssistentenLeiste } from './haken.js';
import { aktuelleAnsicht, setzeAktuelleAnsicht } from './ansichtsstand.js';
import { ZURUECK as WIZARD_MARKE } from './einrichtungsmarke.js';

export { aktuelleAnsicht } from './ansichtsstand.js';

export const STAPEL_GRENZE = 40;
const SCHMAL = '(max-width: 700px)';

let gezeigt = false;
let aufraeumen = null;
let nummer = 0; // counts view switches; a running scroll job stops when it changes
const stapel = [];
const gedaechtnis = new Map();
let extrasBeobachter = null;
let zurueckLaeuft = false;
let eingeklappt = false;

const hauptbereich = () => document.getElementById('main');
const istSchmal = () => matchMedia(SCHMAL).matches;

export function zurueckStapel() {
  return [...stapel];
}

// ---------- scroll memory ----------

function merkeScroll(id, main) {
  const elemente = {};
  for (const el of main.querySelectorAll('[id]')) if (el.scrollTop > 0) elemente[el.id] = el.scrollTop;
  gedaechtnis.set(id, { main: main.scrollTop, elemente });
}

// Runs `schritt` on every animation frame until it answers true, the time is
// up, the user touches the page or another view opens.
function proBild(dauerMs, schritt) {
  const meine = nummer;
  const start = performance.now();
  let aus = false;
  const stopp = () => {
    aus = true;
    for (const typ of ['wheel', 'touchstart', 'keydown', 'mousedown']) removeEventListener(typ, stopp, true);
  };
  for (const typ of ['wheel', 'touchstart', 'keydown', 'mousedown']) addEventListener(typ, stopp, { capture: true, passive: true });
  const bild = () => {
    if (aus || meine !== nummer) return stopp();
    const vergangen = performance.now() - start;
    if (vergangen > dauerMs || schritt(vergangen)) return stopp();
    requestAnimationFrame(bild);
  };
  requestAnimationFrame(bild);
  return stopp;
}

function stelleScrollHer(id, main) {
  const stand = gedaechtnis.get(id);
  if (!stand) return;
  proBild(1500, () => {
    let alleHalten = true;
    const setze = (el, wert) => {
      el.scrollTop = wert;
      if (Math.abs(el.scrollTop - wert) > 2) alleHalten = false;
    };
    setze(main, stand.main);
    for (const [elId, wert] of Object.entries(stand.elemente)) {
      const el = document.getElementById(elId);
      if (el && main.contains(el)) setze(el, wert);
    }
    return alleHalten;
  });
}

function abstandZumKopf(el, main) {
  return el.getBoundingClientRect().top - main.getBoundingClientRect().top;
}

function scrolleZuAnker(anker, main) {
  let gefundenUm = null;
  // Up to 8 s to appear, then 6 s of keeping it on top.
  proBild(Infinity, (vergangen) => {
    const ziel = document.getElementById(anker);
    if (gefundenUm === null) {
      if (!ziel) return vergangen > 8000;
      gefundenUm = vergangen;
      main.scrollTo({ top: main.scrollTop + abstandZumKopf(ziel, main), behavior: 'smooth' });
      const markiert = ziel;
      markiert.classList.add('weg-ziel');
      setTimeout(() => markiert.classList.remove('weg-ziel'), 1600);
      return false;
    }
    // Late content above the target pushes it down; put it back on top.
    const seitFund = vergangen - gefundenUm;
    if (seitFund > 6000) return true;
    if (seitFund > 800 && ziel && Math.abs(abstandZumKopf(ziel, main)) > 24) {
      main.scrollTop += abstandZumKopf(ziel, main);
    }
    return false;
  });
}

// ---------- narrow-window extras ----------

function extraHtml(id) {
  const wizardZurueck = sessionStorage.getItem(WIZARD_MARKE) === '1' && id !== 'einrichtung';
  if (wizardZurueck) {
    return `<div class="ansicht-extra"><button type="button" class="ansicht-zurueck" data-gehe="einrichtung">‹ ${maskiere(uebersetze('einrichtung.zurueck_zur'))}</button></div>`;
  }
  if (!istSchmal()) return '';
  if (id === 'bots' || id === 'bot') {
    const knopf = (ziel) =>
      `<button type="button" data-gehe="${ziel}"${ziel === id ? ' aria-current="page"' : ''}>${maskiere(uebersetze(`nav.${ziel}`))}</button>`;
    return `<div class="ansicht-extra bots-schalter">${knopf('bots')}${knopf('bot')}</div>`;
  }
  if (MEHR_LISTE.includes(id)) {
    return `<div class="ansicht-extra"><button type="button" class="ansicht-zurueck" data-gehe="mehr">‹ ${maskiere(uebersetze('nav.mehr'))}</button></div>`;
  }
  return '';
}

function setzeExtras(id, main) {
  extrasBeobachter?.disconnect();
  extrasBeobachter = null;
  const html = extraHtml(id);
  if (!html) return;
  const vorlage = document.createElement('template');
  vorlage.innerHTML = html;
  const extra = vorlage.content.firstElementChild;
  const obenHalten = () => {
    if (main.firstElementChild !== extra) main.prepend(extra);
  };
  obenHalten();
  // A view that re-renders itself keeps the extra on top.
  extrasBeobachter = new MutationObserver(obenHalten);
  extrasBeobachter.observe(main, { childList: true });
}

// ---------- switching ----------

function markierterPunkt(id) {
  if (!istSchmal()) return id;
  if (MEHR_LISTE.includes(id)) return 'mehr';
  if (id === 'bot') return 'bots';
  if (id === 'einrichtung') return 'uebersicht';
  if (id === 'strategy') return null;
  return id;
}

function markiereNavigation(id) {
  const ziel = markierterPunkt(id);
  for (const punkt of document.querySelectorAll('#sidebar .nav-item')) {
    if (punkt.dataset.view === ziel) {
      punkt.setAttribute('aria-current', 'page');
      punkt.scrollIntoView?.({ block: 'nearest', inline: 'center' });
    } else {
      punkt.removeAttribute('aria-current');
    }
  }
}

function fuelleMehrSymbole(main) {
  for (const slot of main.querySelectorAll('[data-icon-von]')) {
    slot.innerHTML = ansichtsSymbol(slot.dataset.iconVon);
  }
}

// Draws a loaded view into the main area; `meine` is the switch it belongs to.
function stelleDar(modul, anker, meine, main) {
  const ziel = modul.id;
  main.innerHTML = modul.render({ anker });
  main.scrollTop = 0;
  const antwort = modul.mount?.(main);
  Promise.resolve(antwort).then((fn) => {
    if (typeof fn !== 'function') return;
    if (meine === nummer) aufraeumen = fn;
    else fn();
  });
  if (ziel === 'mehr') fuelleMehrSymbole(main);
  setzeExtras(ziel, main);

  if (anker) scrolleZuAnker(anker, main);
  else if (!istSchmal() || zurueckLaeuft) stelleScrollHer(ziel, main);
}

// A view whose module could not be loaded says so instead of staying blank;
// opening it again tries anew.
function zeigeLadefehler(ziel, main, fehler) {
  console.error(`[korvex-core] view ${ziel}:`, fehler);
  main.innerHTML = `<section class="view" data-ansicht="${ziel}" data-ladefehler="">
    <h1>${maskiere(uebersetze(`nav.${ziel}`))}</h1>
    <p class="hint hint-warn" role="alert">${maskiere(uebersetze('common.ansicht_fehlt'))}</p>
  </section>`;
  setzeExtras(ziel, main);
}

// The first visit of a view waits for its module; until then the main area
// holds an empty busy section, so nothing of the previous view stays clickable.
// A view drawn for the first time has no scroll memory and no earlier state,
// so how it was reached does not matter here.
function zeigeNachLaden(ziel, anker, meine, main) {
  main.innerHTML = '<section class="view view-laedt" aria-busy="true"></section>';
  setzeExtras(ziel, main);
  ladeAnsicht(ziel).then(
    (modul) => {
      if (meine === nummer) stelleDar(modul, anker, meine, main);
    },
    (fehler) => {
      if (meine === nummer) zeigeLadefehler(ziel, main, fehler);
    },
  );
}

export function zeigeAnsicht(id, anker = null) {
  const ziel = istAnsicht(id) ? id : 'uebersicht';
  const main = hauptbereich();
  if (!main) return;

  if (gezeigt) merkeScroll(aktuelleAnsicht(), main);
  if (!zurueckLaeuft && gezeigt && aktuelleAnsicht() !== ziel) {
    stapel.push(aktuelleAnsicht());
    if (stapel.length > STAPEL_GRENZE) stapel.shift();
  }
  nummer += 1;
  const meine = nummer;
  setzeAktuelleAnsicht(ziel);
  gezeigt = true;
  if (ziel === 'uebersicht') sessionStorage.removeItem(WIZARD_MARKE);
  const vorher = aufraeumen;
  aufraeumen = null;
  try {
    vorher?.();
  } catch (fehler) {
    console.warn('[korvex-core] cleanup:', fehler);
  }

  const modul = geladeneAnsicht(ziel);
  if (modul) stelleDar(modul, anker, meine, main);
  else zeigeNachLaden(ziel, anker, meine, main);

  markiereNavigation(ziel);
  schreibeEinstellung('last_view', ziel);
  meldeAnsicht(ziel);
}

// Re-renders the view on show (language change, Ctrl+R, voice "refresh").
export function zeichneAnsichtNeu() {
  zeigeAnsicht(aktuelleAnsicht());
}

// ---------- back step ----------

const SCHLIESSER = '[data-action="close"], [data-action="cancel"], [data-action="abbrechen"], .modal-zu';

export function sichtbar(el) {
  return !!el && !el.hidden && el.getClientRects().length > 0;
}

export function letzterDialog() {
  const sichtbare = [...document.querySelectorAll('.modal-backdrop')].filter(sichtbar);
  return sichtbare[sichtbare.length - 1] ?? null;
}

function escape() {
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
}

// Answers true when the page handled the back step, false when the host
// should do its own.
export function zurueck() {
  const dialog = letzterDialog();
  if (dialog) {
    if (dialog.classList.contains('legal-gate')) return false;
    const schliesser = dialog.querySelector(SCHLIESSER);
    if (schliesser) schliesser.click();
    else {
      escape();
      if (dialog.isConnected) dialog.remove();
    }
    return true;
  }
  if (sichtbar(document.getElementById('voice-panel'))) {
    escape();
    return true;
  }
  if (leisteUeberAnsicht()) {
    schalteAssistentenLeiste();
    return true;
  }
  if (aktuelleAnsicht() === 'uebersicht') return false;
  let ziel = null;
  while (stapel.length) {
    const kandidat = stapel.pop();
    if (kandidat !== aktuelleAnsicht()) {
      ziel = kandidat;
      break;
    }
  }
  ziel ??= MEHR_LISTE.includes(aktuelleAnsicht()) ? 'mehr' : 'uebersicht';
  zurueckLaeuft = true;
  window.__korvexZurueckLaeuft = true;
  try {
    zeigeAnsicht(ziel);
  } finally {
    zurueckLaeuft = false;
    window.__korvexZurueckLaeuft = false;
  }
  return true;
}

// ---------- sidebar ----------

function punktHtml(id) {
  const kurz = KURZ_BESCHRIFTET.includes(id)
    ? `<span class="nav-kurz" data-i18n="nav_kurz.${id}">${maskiere(uebersetze(`nav_kurz.${id}`))}</span>`
    : '';
  return `<button type="button" class="nav-item" data-view="${id}">
      <span class="nav-icon" aria-hidden="true">${ansichtsSymbol(id)}</span>
      <span class="nav-label" data-i18n="nav.${id}">${maskiere(uebersetze(`nav.${id}`))}</span>${kurz}
    </button>`;
}

export function baueSeitenleiste() {
  const leiste = document.getElementById('sidebar');
  if (!leiste) return;
  leiste.innerHTML = `${SEITENLEISTE_OBEN.map(punktHtml).join('')}
    <div class="nav-spacer"></div>
    <hr class="nav-trenner">
    ${SEITENLEISTE_UNTEN.map(punktHtml).join('')}
    <button type="button" id="nav-collapse" class="nav-collapse" aria-pressed="false">
      <span class="nav-icon chevron" aria-hidden="true">${CHEVRON}</span>
      <span class="nav-collapse-label" data-i18n="nav.collapse">${maskiere(uebersetze('nav.collapse'))}</span>
    </button>`;
  leiste.addEventListener('click', (ereignis) => {
    const punkt = ereignis.target.closest('.nav-item');
    if (punkt) return zeigeAnsicht(punkt.dataset.view);
    if (ereignis.target.closest('#nav-collapse')) return klappeSeitenleiste();
    return undefined;
  });
  markiereNavigation(aktuelleAnsicht());
  // Crossing 700 px changes the marked item and the extras of the view.
  matchMedia(SCHMAL).addEventListener('change', () => {
    const main = hauptbereich();
    if (!gezeigt || !main) return;
    setzeExtras(aktuelleAnsicht(), main);
    markiereNavigation(aktuelleAnsicht());
  });
}

function wendeEinklappenAn() {
  document.documentElement.classList.toggle('nav-eingeklappt', eingeklappt);
  const knopf = document.getElementById('nav-collapse');
  if (knopf) {
    knopf.setAttribute('aria-pressed', String(eingeklappt));
    knopf.title = uebersetze(eingeklappt ? 'nav.expand' : 'nav.collapse');
  }
}

// With true or false: apply that state. Without: toggle and store it.
export function klappeSeitenleiste(zustand) {
  if (typeof zustand === 'boolean') {
    eingeklappt = zustand;
    wendeEinklappenAn();
    return eingeklappt;
  }
  eingeklappt = !eingeklappt;
  wendeEinklappenAn();
  schreibeEinstellung('sidebar_collapsed', eingeklappt ? '1' : '0');
  return eingeklappt;
}

export function lokalisiereSeitenleiste() {
  wendeEinklappenAn();
}

// ---------- wiring ----------

// The host's back key asks the page first.
export function installiereZurueck() {
  window.__korvexZurueck = zurueck;
  window.__korvexZurueckLaeuft = false;
}

export function verdrahteNavigation() {
  document.addEventListener('korvex-navigate', (ereignis) => {
    zeigeAnsicht(ereignis.detail?.view, ereignis.detail?.anker ?? null);
  });
}

// A click on anything with data-gehe inside the main area opens that view.
export function verdrahteGeheZu() {
  hauptbereich()?.addEventListener('click', (ereignis) => {
    const ziel = ereignis.target.closest('[data-gehe]');
    if (ziel && hauptbereich().contains(ziel)) zeigeAnsicht(ziel.dataset.gehe);
  });
}
