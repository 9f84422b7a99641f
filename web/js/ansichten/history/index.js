// The history view: what the bots traded at their exchanges, per local year
// and account. Opening it and its refresh button first have the native side
// fetch new fills, then ask for the listing; every change draws the view
// again from its state.
import { rufeAuf } from '../../aufrufe.js';
import { zeigeFehler, zeigeMeldung } from '../../meldungen.js';
import { maskiere } from '../../maskiere.js';
import { uebersetze } from '../../uebersetzung.js';
import { aktuelleAnsicht } from '../../ansichtsstand.js';
import { SYMBOLE } from '../symbole.js';
import { historieZustand as z, hatDaten, liste } from './zustand.js';
import { anzeigeWaehrung } from './betraege.js';
import { filterKarte, summenKarte, jeBotKarte } from './karten.js';
import { ordersKarte } from './orders.js';
import { blickKarte, zeigeTipp, versteckeTipp } from './blick.js';
import { baueCsv, csvDateiname } from './csv.js';

export const ID = 'history';
const MINDESTBREITE = 200;
const TOLERANZ = 8;

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));

function fehlerText(fehler) {
  if (typeof fehler === 'string') return fehler;
  if (fehler instanceof Error) return fehler.message;
  return String(fehler);
}

let behaelter = null;

// ---------- drawing ----------

export function render() {
  const daten = z.daten;
  const mitDaten = hatDaten(daten);
  const waehrung = anzeigeWaehrung(liste(daten?.trades));
  const aus = z.busy ? ' disabled' : '';
  z.punkte = [];
  const teile = [
    `<div class="row row-between">
      <div><h1>${t('module.history.title')}</h1><p class="desc">${t('module.history.desc')}</p></div>
      <div class="row">
        <button type="button" class="btn-ghost" data-action="refresh"${aus}>${z.busy ? t('common.loading') : t('history.refresh')}</button>
        <button type="button" class="btn-primary" data-action="export"${z.busy || !mitDaten ? ' disabled' : ''}>${t('history.export')}</button>
      </div>
    </div>`,
    filterKarte(z),
  ];
  if (daten) {
    if (daten.auswertung && mitDaten) teile.push(blickKarte(z, waehrung));
    if (mitDaten) teile.push(summenKarte(z, waehrung));
    if (mitDaten && !z.konto && liste(daten.konten).length >= 2) teile.push(jeBotKarte(z, waehrung));
    teile.push(ordersKarte(z));
  }
  return `<section class="view view-wide" data-ansicht="${ID}"${z.busy ? ' aria-busy="true"' : ''}>${teile.join('')}</section>`;
}

// The first chart box decides the drawing width; a change above the
// tolerance draws again.
function misst() {
  const box = behaelter?.querySelector('.blick-diagramm');
  const breite = box?.clientWidth ?? 0;
  if (breite > MINDESTBREITE && Math.abs(breite - z.breite) > TOLERANZ) {
    z.breite = breite;
    return true;
  }
  return false;
}

export function zeichne() {
  const wurzel = behaelter;
  if (!wurzel || aktuelleAnsicht() !== ID) return;
  const alt = wurzel.querySelector(`section[data-ansicht="${ID}"]`);
  if (!alt) return;
  const fokus = document.activeElement?.id && alt.contains(document.activeElement) ? document.activeElement.id : null;
  alt.outerHTML = render();
  if (misst()) wurzel.querySelector(`section[data-ansicht="${ID}"]`).outerHTML = render();
  if (fokus) document.getElementById(fokus)?.focus();
}

// ---------- loading ----------

// A load asked for while one runs is dropped. A failed fetch leaves its text
// above the listing; a failed listing keeps the answer before.
export async function ladeHistorie({ abholen = false } = {}) {
  if (z.busy) return;
  z.busy = true;
  z.error = null;
  zeichne();
  try {
    if (abholen) {
      try {
        z.abholung = liste(await rufeAuf('bot_handel_abholen'));
        z.abgeholtUm = new Date();
      } catch (fehler) {
        z.error = fehlerText(fehler);
      }
    }
    try {
      const antwort = await rufeAuf('bot_handel_liste', { jahr: z.jahr, konto: z.konto || null });
      if (!antwort || typeof antwort !== 'object') throw 'Antwort unlesbar';
      z.daten = antwort;
      z.jahr = antwort.jahr;
    } catch (fehler) {
      z.error = `${uebersetze('history.load_failed')} ${fehlerText(fehler)}`;
    }
  } finally {
    z.busy = false;
    zeichne();
  }
}

// ---------- export ----------

export async function exportiereHistorie() {
  const daten = z.daten;
  if (!hatDaten(daten)) return;
  try {
    const { waehleCsvPfad, schreibeText } = await import('./speichern.js');
    const pfad = await waehleCsvPfad(csvDateiname(daten, z.konto));
    if (!pfad) return;
    await schreibeText(pfad, baueCsv(daten));
    zeigeMeldung(uebersetze('history.exported'), 'ok');
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  }
}

// ---------- wiring ----------

function verdrahte(wurzel) {
  const klick = (ereignis) => {
    const klapp = ereignis.target.closest('[data-klapp]');
    if (klapp && wurzel.contains(klapp)) {
      const id = klapp.dataset.klapp;
      z.offen[id] = !z.offen[id];
      zeichne();
      return;
    }
    const knopf = ereignis.target.closest('[data-action]');
    if (!knopf || !wurzel.contains(knopf) || knopf.disabled) return;
    if (knopf.dataset.action === 'refresh') ladeHistorie({ abholen: true });
    else if (knopf.dataset.action === 'export') exportiereHistorie();
  };
  const wechsel = (ereignis) => {
    const wahl = ereignis.target;
    if (!(wahl instanceof HTMLSelectElement) || !wurzel.contains(wahl)) return;
    if (wahl.dataset.filter === 'jahr') z.jahr = Number(wahl.value);
    else if (wahl.dataset.filter === 'konto') z.konto = wahl.value;
    else return;
    ladeHistorie({ abholen: false });
  };
  const kurveVon = (ereignis) => (ereignis.target instanceof Element ? ereignis.target.closest('.blick-kurve') : null);
  const bewegt = (ereignis) => {
    if (!ereignis.target.classList?.contains('blick-fang')) return;
    const svg = kurveVon(ereignis);
    if (svg) zeigeTipp(svg, z.punkte, ereignis.clientX, anzeigeWaehrung(liste(z.daten?.trades)));
  };
  const verlassen = (ereignis) => {
    if (!ereignis.target.classList?.contains('blick-fang')) return;
    const svg = kurveVon(ereignis);
    if (svg) versteckeTipp(svg);
  };
  wurzel.addEventListener('click', klick);
  wurzel.addEventListener('change', wechsel);
  wurzel.addEventListener('pointermove', bewegt);
  wurzel.addEventListener('pointerout', verlassen);
  return () => {
    wurzel.removeEventListener('click', klick);
    wurzel.removeEventListener('change', wechsel);
    wurzel.removeEventListener('pointermove', bewegt);
    wurzel.removeEventListener('pointerout', verlassen);
  };
}

// A size change is measured on the next animation frame.
function beobachteGroesse(wurzel) {
  if (typeof ResizeObserver !== 'function') return () => {};
  let bild = null;
  const beobachter = new ResizeObserver(() => {
    if (bild !== null) return;
    bild = requestAnimationFrame(() => {
      bild = null;
      if (misst()) zeichne();
    });
  });
  beobachter.observe(wurzel);
  return () => {
    beobachter.disconnect();
    if (bild !== null) cancelAnimationFrame(bild);
  };
}

function mount(container) {
  behaelter = container;
  const loesen = verdrahte(container);
  const groesse = beobachteGroesse(container);
  if (misst()) zeichne();
  ladeHistorie({ abholen: true });
  return () => {
    groesse();
    loesen();
    if (behaelter === container) behaelter = null;
  };
}

export const historieAnsicht = Object.freeze({ id: ID, icon: SYMBOLE.history, render, mount });
export default historieAnsicht;
