// The scan view: candles for one market, a run's set-up, the run with its
// progress, stopping it and finding it again after a restart. The state
// lives as long as the page; every visible change draws the whole view again.
import {
  rufeAuf, rufeSicher, hoere, uebersetze, maskiere, zeigeFehler, zeigeMeldung, setzeBeschaeftigt,
  seitenZustand, aktualisiereSeitenZustand,
} from '../../seite.js';
import { aktuelleAnsicht } from '../../ansichtsstand.js';
import { SYMBOLE } from '../symbole.js';
import { fehlerText } from '../bots/server_karte.js';
import {
  zustand as z, angebotCache, ZAHLFELDER, VORGABEN,
} from './zustand.js';
import {
  modusJahr, modusEigen, tageBerechnen, tagWaehlen, erstesVerfuegbares, kalenderOeffnen, kalenderBlaettern,
} from './zeitraum.js';
import {
  engineKarte, assetKarte, einstellungsKarte, fortschrittsKarte, erledigtKarte, angebotHtml,
} from './karten.js';
import {
  beimZeichnen, ereignis, starten, abbrechen, wiederaufnehmen, uebernehmen,
} from './lauf.js';
import {
  ergebnisKarte, kopieren, ergebnisVergessen, letztenBerichtHerstellen,
} from './ergebnis.js';
import { berichtKarte, berichtBauen, berichtVerdrahten } from './abschluss.js';
import {
  neuesFormReparieren, botEingabe, botUebertragen, botEinrichten, botStarten,
} from './uebergabe.js';
import {
  archivKarte, archivListeLaden, archivSpeichern, archivLaden, archivLoeschen, nameGetippt,
} from './archiv.js';

export const ID = 'optuna';
export const ANGEBOT_WARTEN_MS = 700;
export const ANGEBOT_GUELTIG_MS = 600_000;
const HANDHELD = '(max-width: 700px)';

let behaelter = null;

// ---------- drawing ----------

function handheldErledigt() {
  return Boolean(z.results) && !z.progress && !z.scanAufgeklappt && globalThis.matchMedia?.(HANDHELD).matches === true;
}

function render() {
  const android = document.documentElement.classList.contains('android');
  const mitte = handheldErledigt()
    ? erledigtKarte()
    : `${assetKarte()}${z.progress ? fortschrittsKarte() : einstellungsKarte()}${ergebnisKarte()}`;
  return `<section class="view" data-ansicht="${ID}">
      <h1>${maskiere(uebersetze('module.optuna.title'))}</h1>
      <p class="lead">${maskiere(uebersetze('module.optuna.desc'))}</p>
      ${engineKarte(android)}
      ${archivKarte()}
      ${mitte}
      ${berichtKarte()}
    </section>`;
}

const GETIPPT_BLEIBT = Object.freeze(['optuna-symbol', 'optuna-from', 'optuna-to']);

// Replacing the markup blurs a focused field, whose change may ask for a
// drawing while one is under way: that one follows right after.
let zeichnetGerade = false;
let nochmal = false;

function zeichne() {
  const wurzel = behaelter;
  if (!wurzel || aktuelleAnsicht() !== ID) return;
  if (zeichnetGerade) {
    nochmal = true;
    return;
  }
  zeichnetGerade = true;
  try {
    do {
      nochmal = false;
      const alt = wurzel.querySelector(`section[data-ansicht="${ID}"]`);
      if (!alt) return;
      const aktiv = document.activeElement;
      const fokus = aktiv?.id && alt.contains(aktiv) ? aktiv.id : null;
      // A field being typed in keeps its text and caret, and its pending
      // change reaches the state before the markup is made from it (removing
      // the field would send that change only after).
      const getippt = GETIPPT_BLEIBT.includes(fokus) ? aktiv.value : null;
      const caret = fokus && aktiv.type === 'text' ? [aktiv.selectionStart, aktiv.selectionEnd] : null;
      if (fokus) aktiv.blur();
      alt.outerHTML = render();
      if (fokus) {
        const feld = document.getElementById(fokus);
        if (feld && getippt !== null) feld.value = getippt;
        feld?.focus();
        if (caret && feld?.type === 'text') feld.setSelectionRange(...caret);
      }
    } while (nochmal);
  } finally {
    zeichnetGerade = false;
  }
  berichtBinden();
  angebot();
}

// The report's own buttons are bound anew with every drawing.
let berichtLoesen = () => {};
function berichtBinden() {
  berichtLoesen();
  berichtLoesen = behaelter ? berichtVerdrahten(behaelter) : () => {};
}
beimZeichnen(zeichne);

// ---------- market offer ----------

let angebotUhr = null;
// The question on its way, {wert, antwort}: asked again for the same text
// meanwhile (a drawing, the timer), it is not sent twice.
let angebotFrage = null;

function angebotZeigen(html) {
  const ort = behaelter?.querySelector('#optuna-angebot');
  if (ort) ort.innerHTML = html;
}

async function angebot() {
  const feld = behaelter?.querySelector('#optuna-symbol');
  if (!feld) return;
  const wert = feld.value.trim();
  if (!wert) {
    angebotZeigen('');
    return;
  }
  if (wert === angebotCache.wert && Date.now() - angebotCache.zeit < ANGEBOT_GUELTIG_MS) {
    angebotZeigen(angebotCache.html);
    return;
  }
  if (angebotFrage?.wert !== wert) angebotFrage = { wert, antwort: rufeSicher('markt_angebot', { symbol: wert }, null) };
  const frage = angebotFrage;
  const antwort = await frage.antwort;
  if (angebotFrage === frage) angebotFrage = null;
  // The trader typed on meanwhile.
  if (behaelter?.querySelector('#optuna-symbol')?.value.trim() !== wert) return;
  const html = antwort === null ? '' : angebotHtml(antwort);
  Object.assign(angebotCache, { wert, html, zeit: Date.now() });
  angebotZeigen(html);
}

function angebotBeimTippen() {
  clearTimeout(angebotUhr);
  angebotUhr = setTimeout(() => {
    angebotUhr = null;
    angebot();
  }, ANGEBOT_WARTEN_MS);
}

// ---------- actions ----------

async function kerzenLaden() {
  if (z.timeframes.size === 0) {
    zeigeFehler(uebersetze('optuna.pick_timeframe'));
    return;
  }
  z.loading = true;
  zeichne();
  const beginn = performance.now();
  z.symbol = z.symbol.trim().toUpperCase();
  try {
    const zeilen = await rufeAuf('load_candles_from_binance', { symbol: z.symbol, timeframes: [...z.timeframes], days: z.days });
    z.loaded = Array.isArray(zeilen) ? zeilen : [];
    z.kerzenDauer = { symbol: z.symbol, sekunden: (performance.now() - beginn) / 1000 };
    zeigeMeldung(uebersetze('optuna.candles_loaded', { count: z.loaded.length }), 'ok');
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  }
  z.loading = false;
  zeichne();
}

function vorgaben() {
  Object.assign(z, VORGABEN);
  modusJahr(z);
  z.timeframes = new Set(['30m', '1h']);
  zeichne();
}

// Actions that draw the view themselves, or need not.
const AKTIONEN = {
  'load-candles': kerzenLaden,
  start: starten,
  abort: abbrechen,
  defaults: vorgaben,
  'range-jahr': () => { modusJahr(z); zeichne(); },
  'range-eigen': () => { modusEigen(z); zeichne(); },
  'kalender-von': () => { kalenderOeffnen(z, 'von'); zeichne(); },
  'kalender-bis': () => { kalenderOeffnen(z, 'bis'); zeichne(); },
  'kalender-zurueck': () => { kalenderBlaettern(z, -1); zeichne(); },
  'kalender-vor': () => { kalenderBlaettern(z, 1); zeichne(); },
  'kalender-tag': (element) => { tagWaehlen(z, z.kalender?.feld ?? 'von', element.dataset.datum); zeichne(); },
  'kalender-erstes': () => { tagWaehlen(z, z.kalender?.feld ?? 'von', erstesVerfuegbares(z)); zeichne(); },
  'scan-aufklappen': () => { z.scanAufgeklappt = true; zeichne(); },
  copy: kopieren,
  'close-report': async () => { await ergebnisVergessen(); zeichne(); },
  'bericht-bauen': berichtBauen,
  'archiv-toggle': () => { z.archivOffen = !z.archivOffen; zeichne(); },
  'archiv-speichern': () => archivSpeichern(behaelter),
  'archiv-laden': (element) => archivLaden(element.dataset.id, behaelter),
  'archiv-loeschen': (element) => archivLoeschen(element.dataset.id),
  'bot-apply': botUebertragen,
  'bot-create': botEinrichten,
  'bot-start': botStarten,
};

async function fuehreAus(element) {
  const aktion = element.dataset.action;
  // The report's own buttons are the report's (bericht.js).
  if (!AKTIONEN[aktion]) return;
  // Calendar days are not marked busy: the grid is drawn anew at once.
  const markieren = aktion !== 'kalender-tag';
  if (markieren) setzeBeschaeftigt(element, true);
  try {
    await AKTIONEN[aktion]?.(element);
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  } finally {
    if (markieren && element.isConnected) setzeBeschaeftigt(element, false);
  }
}

// A number field: a decimal comma reads as a point; a finite number is
// clamped and kept; the view is drawn again either way.
export function zahlLesen(text, { min, max }) {
  const zahl = Number(String(text).trim().replace(',', '.'));
  if (String(text).trim() === '' || !Number.isFinite(zahl)) return null;
  return Math.min(max, Math.max(min, zahl));
}

function wechsel(ereignis) {
  const el = ereignis.target;
  if ((el instanceof HTMLSelectElement || el.type === 'checkbox') && botEingabe(el)) {
    zeichne();
    return;
  }
  if (!(el instanceof HTMLInputElement)) return;
  if (el.id === 'optuna-symbol') {
    z.symbol = el.value.trim().toUpperCase();
    return;
  }
  if (el.id === 'optuna-from' || el.id === 'optuna-to') {
    z[el.id === 'optuna-from' ? 'dateFrom' : 'dateTo'] = el.value.trim();
    z.days = tageBerechnen(z);
    return;
  }
  if (el.type === 'checkbox' && el.dataset.timeframe) {
    if (el.checked) z.timeframes.add(el.dataset.timeframe);
    else z.timeframes.delete(el.dataset.timeframe);
    zeichne();
    return;
  }
  const feld = ZAHLFELDER.find((f) => f.id === el.id);
  if (!feld) return;
  const zahl = zahlLesen(el.value, feld);
  if (zahl !== null) z[feld.feld] = zahl;
  zeichne();
}

function verdrahte(wurzel) {
  const klick = (e) => {
    const element = e.target.closest('[data-action]');
    if (element && wurzel.contains(element) && !element.disabled) fuehreAus(element);
  };
  const eingabe = (e) => {
    if (e.target?.id === 'optuna-symbol') angebotBeimTippen();
    else if (e.target instanceof HTMLInputElement && e.target.type === 'text') botEingabe(e.target);
    if (e.target?.id === 'archiv-name' && nameGetippt(e.target.value)) {
      // Not drawn anew: the caret stays where the trader types.
      const knopf = wurzel.querySelector('[data-action="archiv-speichern"]');
      if (knopf) {
        knopf.textContent = uebersetze('archiv.speichern');
        knopf.classList.add('btn-primary');
      }
    }
  };
  wurzel.addEventListener('click', klick);
  wurzel.addEventListener('change', wechsel);
  wurzel.addEventListener('input', eingabe);
  return () => {
    wurzel.removeEventListener('click', klick);
    wurzel.removeEventListener('change', wechsel);
    wurzel.removeEventListener('input', eingabe);
  };
}

// ---------- first load ----------

// A first load whose view was left meanwhile stops before it resumes a run,
// so the view shown again does not resume the same run a second time.
let ladung = 0;

async function ersteLadung() {
  const diese = ++ladung;
  const aktuell = () => diese === ladung;
  z.engine = await rufeSicher('optuna_engine_status', {}, null);
  z.bots = (await rufeSicher('get_bot_configs', {}, [])) ?? [];
  z.konten = (await rufeSicher('hl_account_list', {}, [])) ?? [];
  neuesFormReparieren();
  await archivListeLaden();
  if (!aktuell()) return;
  await letztenBerichtHerstellen();
  zeichne();
  if (!aktuell()) return;
  await wiederaufnehmen();
  if (!aktuell()) return;
  await uebernehmen();
  zeichne();
}

// The overview asked for an archived analysis.
async function analyseOeffnen() {
  const id = seitenZustand.analyseOeffnen;
  if (id === null || id === undefined) return;
  aktualisiereSeitenZustand({ analyseOeffnen: null });
  await archivListeLaden();
  await archivLaden(id, behaelter);
}

function mount(container) {
  behaelter = container;
  const loesen = verdrahte(container);
  angebot();
  berichtBinden();
  analyseOeffnen().catch((fehler) => zeigeFehler(fehlerText(fehler)));
  ersteLadung().catch((fehler) => {
    console.error('[korvex-core] optuna:', fehler);
    zeichne();
  });
  const abmelden = hoere('optuna-progress', (p) => {
    ereignis(p).catch((fehler) => zeigeFehler(fehlerText(fehler)));
  });
  return () => {
    abmelden();
    loesen();
    clearTimeout(angebotUhr);
    angebotUhr = null;
    berichtLoesen();
    berichtLoesen = () => {};
    ladung += 1;
    if (behaelter === container) behaelter = null;
  };
}

export const optunaAnsicht = Object.freeze({
  id: ID, part: 'part22', icon: SYMBOLE.optuna, render, mount,
});
export default optunaAnsicht;
