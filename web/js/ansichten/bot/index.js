// The Bot Monitor: every active bot as a tile or table row, the selected
// bot's details, and a dialog to manage the list. It refreshes itself every
// 10 seconds while shown; each drawing replaces the whole view and puts the
// log and event lists back where the reader had scrolled them.
import { rufeAuf, rufeSicher } from '../../aufrufe.js';
import { zeigeFehler } from '../../meldungen.js';
import { maskiere } from '../../maskiere.js';
import { uebersetze, datumsLocale } from '../../uebersetzung.js';
import { merkeListenStand, stelleListenStandHer } from '../../listenstand.js';
import { aktuelleAnsicht } from '../../ansichtsstand.js';
import { SYMBOLE } from '../symbole.js';
import {
  monitorZustand as z, liste, INTERVALL_MS, EREIGNISSE,
} from './zustand.js';
import { uebersichtHtml } from './uebersicht.js';
import { detailsHtml } from './details.js';
import { oeffneVerwaltung } from './verwaltung.js';

export const ID = 'bot';

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));

let behaelter = null;
let oeffnung = 0; // counts mounts and unmounts; a refresh of an earlier one draws nothing

// ---------- drawing ----------

function kopf() {
  const stand = z.lastUpdate ? ` · ${uebersetze('bot.last_update')} ${z.lastUpdate}` : '';
  const holt = z.holt ? ' data-loading disabled' : '';
  return `<div class="row row-between">
      <div>
        <h1>${t('module.bot.title')}</h1>
        <p class="quiet bot-takt">${maskiere(`${uebersetze('bot.auto_refresh')}: ${INTERVALL_MS / 1000}s${stand}`)}</p>
      </div>
      <div class="row">
        <button type="button" class="btn btn-ghost" data-action="manage">${t('bot.manage')}</button>
        <button type="button" class="btn btn-primary" data-action="refresh"${holt}>${t('bot.refresh')}</button>
      </div>
    </div>
    <p class="desc">${t('module.bot.desc')}</p>`;
}

function leereKarte() {
  return `<section class="card bot-leer" data-bot-leer>
      <h3>${t('bot.none_title')}</h3>
      <p class="hint">${t('bot.none_hint')}</p>
      <button type="button" class="btn btn-primary" data-action="add">${t('bot.add')}</button>
    </section>`;
}

function koerper() {
  if (z.loading && !z.statuses.length) return `<p class="hint" data-bot-laedt>${t('common.loading')}</p>`;
  if (!z.statuses.length) return leereKarte();
  const gewaehlt = z.statuses.find((status) => status.id === z.selected);
  return uebersichtHtml(z.statuses, z.selected) + (gewaehlt ? detailsHtml(gewaehlt, z.events) : '');
}

export function render() {
  return `<section class="view view-wide" data-ansicht="${ID}">${kopf()}${koerper()}</section>`;
}

export function zeichne() {
  const wurzel = behaelter;
  if (!wurzel || aktuelleAnsicht() !== ID) return;
  const alt = wurzel.querySelector(`section[data-ansicht="${ID}"]`);
  if (!alt) return;
  const stand = merkeListenStand(wurzel);
  alt.outerHTML = render();
  stelleListenStandHer(wurzel, stand);
}

// ---------- loading ----------

const istAktuell = (meine) => meine === oeffnung && behaelter !== null;

async function ladeEreignisse(id) {
  return liste(await rufeSicher('get_bot_events', { botId: id, limit: EREIGNISSE }, []));
}

async function ladeConfigs() {
  z.configs = liste(await rufeSicher('get_bot_configs', {}, []));
}

// The refresh that finishes last wins: each one applies all it read at its end.
async function aktualisiere(meine = oeffnung) {
  if (!istAktuell(meine)) return;
  const antwort = await rufeSicher('get_all_bot_statuses', {}, null);
  if (!istAktuell(meine) || !Array.isArray(antwort)) return;
  const wahl = antwort.some((status) => status.id === z.selected) ? z.selected : (antwort[0]?.id ?? null);
  const events = wahl === null ? [] : await ladeEreignisse(wahl);
  if (!istAktuell(meine)) return;
  z.statuses = antwort;
  z.lastUpdate = new Date().toLocaleTimeString(datumsLocale());
  // A bot chosen while the events were loading keeps its own events.
  if (z.selected === null || z.selected === wahl || !antwort.some((status) => status.id === z.selected)) {
    z.selected = wahl;
    z.events = events;
  }
  z.loading = false;
  zeichne();
}

async function neuLaden() {
  await ladeConfigs();
  await aktualisiere();
}

async function waehle(id) {
  const meine = oeffnung;
  z.selected = id;
  const events = await ladeEreignisse(id);
  if (!istAktuell(meine) || z.selected !== id) return;
  z.events = events;
  zeichne();
}

async function holeJetzt() {
  z.holt = true;
  zeichne();
  try {
    await aktualisiere();
  } finally {
    z.holt = false;
    zeichne();
  }
}

async function oeffnePanel(knopf) {
  knopf.setAttribute('data-loading', '');
  knopf.disabled = true;
  try {
    await rufeAuf('open_control_panel', {});
  } catch (fehler) {
    zeigeFehler(typeof fehler === 'string' ? fehler : String(fehler?.message ?? fehler));
  } finally {
    knopf.removeAttribute('data-loading');
    knopf.disabled = false;
  }
}

// ---------- wiring ----------

function mount(container) {
  behaelter = container;
  oeffnung += 1;
  const meine = oeffnung;
  const klick = (ereignis) => {
    const ziel = ereignis.target.closest('[data-action], [data-bot-id]');
    if (!ziel || !container.contains(ziel) || ziel.disabled) return;
    const aktion = ziel.dataset.action;
    if (aktion === 'manage' || aktion === 'add') oeffneVerwaltung(neuLaden);
    else if (aktion === 'refresh') holeJetzt();
    else if (aktion === 'open-panel') oeffnePanel(ziel);
    else if (ziel.dataset.botId !== undefined) waehle(ziel.dataset.botId);
  };
  // Table rows act as buttons for the keyboard too.
  const taste = (ereignis) => {
    if (ereignis.key !== 'Enter' && ereignis.key !== ' ') return;
    const zeile = ereignis.target.closest?.('tr[data-bot-id]');
    if (!zeile || !container.contains(zeile)) return;
    ereignis.preventDefault();
    waehle(zeile.dataset.botId);
  };
  container.addEventListener('click', klick);
  container.addEventListener('keydown', taste);
  const uhr = setInterval(() => aktualisiere(meine), INTERVALL_MS);
  (async () => {
    await ladeConfigs();
    await aktualisiere(meine);
  })();
  return () => {
    clearInterval(uhr);
    container.removeEventListener('click', klick);
    container.removeEventListener('keydown', taste);
    oeffnung += 1;
    if (behaelter === container) behaelter = null;
  };
}

export const botMonitorAnsicht = Object.freeze({ id: ID, icon: SYMBOLE.bot, render, mount });
export default botMonitorAnsicht;
