// The bots view: its state lives as long as the page; opening the view
// loads everything in a fixed order and draws once, every change redraws the
// whole view, and a click on anything with data-action runs that action.
import { rufeSicher, uebersetze, maskiere, istHandheld, zeigeFehler } from '../../seite.js';
import { aktuelleAnsicht } from '../../ansichtsstand.js';
import { SYMBOLE } from '../symbole.js';
import { schlageAdresseVor } from './adressvorschlag.js';
import {
  ladeServer, serverKarte, SERVER_AKTIONEN, fehlerText,
} from './server_karte.js';
import { botKarten, statusBereich } from './bot_karte.js';
import {
  BOT_AKTIONEN, AUTO_REFRESH_MS, volleAuffrischung, stilleAuffrischung, merkeFeld, waehleKonto,
} from './bot_aktionen.js';
import { vpsKarte, vpsAktionen } from './vps_karte.js';
import { panelKarte, PANEL_AKTIONEN } from './panel_karte.js';
import { wegLesen } from '../einrichtung/weg.js';

export const ID = 'bots';

// After these the checklist is read again, so step badges and cards follow.
export const WEG_NEU_NACH = Object.freeze(['server-save', 'server-check', 'server-prepare', 'save-vps', 'panel-einrichten']);

export const botsZustand = {
  konfiguriert: null, // bots' address and control password stored; null until known
  weg: null, // the guided set-up checklist
  server: null, // the server card's record
  panel: null, // the web panel state
  konten: [],
  registriert: [], // every registered bot row
  bots: [], // the active ones
  steuerPasswort: false,
  vorschlag: '',
  vorschlagQuelle: null,
  offen: new Set(), // collapsible parts the trader opened (handheld)
  busy: false, // a full refresh of the bot cards runs
  karten: {}, // per bot id: {status, error, busy, expiry}
  editoren: {}, // per bot id: {open, and the fields as typed}
  vpsEntwurf: null, // the secret typed into the address card before a failed save
};

// The full refresh of the bot cards (also for the page benchmark).
export function auffrischen() {
  return volleAuffrischung(botsZustand, zeichne);
}

const AKTIONEN = {
  ...SERVER_AKTIONEN, ...BOT_AKTIONEN, ...vpsAktionen(auffrischen), ...PANEL_AKTIONEN,
};

let behaelter = null;
let anker = null;
let oeffnung = 0; // counts the openings of the view

function liste(wert) {
  return Array.isArray(wert) ? wert : [];
}

// A failed read keeps the checklist read before.
async function ladeWeg() {
  const weg = await wegLesen();
  if (weg && typeof weg === 'object') botsZustand.weg = weg;
}

// Stops between two loads once the view was left or opened anew: the next
// opening loads everything again, and a left view should not keep the
// connection busy.
async function ladeAlles(laeuft) {
  const z = botsZustand;
  const schritte = [
    async () => { z.konfiguriert = (await rufeSicher('get_vps_credentials', {}, false)) === true; },
    ladeWeg,
    () => ladeServer(z),
    async () => {
      const panel = await rufeSicher('web_panel_stand', {}, null);
      z.panel = panel && typeof panel === 'object' ? { ...panel, busy: false, zeigePw: false } : null;
    },
    async () => { z.konten = liste(await rufeSicher('hl_account_list', {}, [])); },
    async () => {
      z.registriert = liste(await rufeSicher('get_bot_configs', {}, []));
      z.bots = z.registriert.filter((bot) => bot?.active === true);
    },
    async () => { z.steuerPasswort = (await rufeSicher('credential_exists', { key: 'vps_control_secret' }, false)) === true; },
  ];
  for (const schritt of schritte) {
    if (!laeuft()) return false;
    await schritt();
  }
  if (!z.konfiguriert) {
    const vorschlag = schlageAdresseVor(z.registriert, z.server?.host);
    z.vorschlag = vorschlag.adresse;
    z.vorschlagQuelle = vorschlag.quelle;
  }
  return true;
}

// Card order: the bots' status cards (only with a stored address that is
// not being changed), the server card, the address card, the web panel card.
// The shell hands in the anchor it navigates to; a redraw keeps it.
function render(aufruf) {
  if (aufruf) anker = aufruf.anker ?? null;
  const z = botsZustand;
  const optionen = { handheld: istHandheld(), anker, offen: z.offen };
  const auffrischKnopf = !z.konfiguriert ? '' : z.busy
    ? `<button type="button" class="btn" data-action="refresh" disabled>${maskiere(uebersetze('common.loading'))}</button>`
    : `<button type="button" class="btn" data-action="refresh">${maskiere(uebersetze('bots.refresh'))}</button>`;
  return `<section class="view" data-ansicht="${ID}">
    <div class="row-between"><h1>${maskiere(uebersetze('module.bots.title'))}</h1>${auffrischKnopf}</div>
    <p class="view-desc">${maskiere(uebersetze('module.bots.desc'))}</p>
    ${z.konfiguriert ? `<div class="bot-karten">${botKarten(z)}</div>` : ''}
    ${serverKarte(z, optionen)}
    ${vpsKarte(z)}
    ${panelKarte(z)}
  </section>`;
}

function zeichne() {
  if (!behaelter || aktuelleAnsicht() !== ID) return;
  const alt = behaelter.querySelector(`section[data-ansicht="${ID}"]`);
  if (alt) alt.outerHTML = render();
}

// Only the status area of one card; the editors and typed fields stay.
function zeichneBereich(id) {
  if (!behaelter || aktuelleAnsicht() !== ID) return;
  const bot = botsZustand.bots.find((b) => b.id === id);
  const alt = behaelter.querySelector(`#bot-status-${id}`);
  if (bot && alt) alt.outerHTML = statusBereich(botsZustand, bot);
}

async function fuehreAus(aktion, element) {
  const handler = AKTIONEN[aktion];
  if (!handler) return;
  let ergebnis;
  try {
    ergebnis = await handler({
      zustand: botsZustand, zeichne, zeichneBereich, behaelter, element,
    });
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  }
  // An action that answers false stopped before sending anything.
  if (WEG_NEU_NACH.includes(aktion) && ergebnis !== false) {
    await ladeWeg();
    zeichne();
  }
}

function mount(container) {
  behaelter = container;
  const klick = (ereignis) => {
    const element = ereignis.target.closest('[data-action]');
    if (element && container.contains(element)) fuehreAus(element.dataset.action, element);
  };
  // Opened collapsible parts stay open across redraws.
  const klappe = (ereignis) => {
    const teil = ereignis.target;
    if (!(teil instanceof HTMLDetailsElement) || !teil.dataset.klapp) return;
    if (teil.open) botsZustand.offen.add(teil.dataset.klapp);
    else botsZustand.offen.delete(teil.dataset.klapp);
  };
  const eingabe = (ereignis) => {
    if (ereignis.target.matches?.('[data-editor]')) merkeFeld(botsZustand, ereignis.target);
  };
  const wahl = (ereignis) => {
    if (ereignis.target.matches?.('[data-konto-wahl]')) waehleKonto(botsZustand, ereignis.target);
  };
  container.addEventListener('click', klick);
  container.addEventListener('toggle', klappe, true);
  container.addEventListener('input', eingabe);
  container.addEventListener('change', wahl);
  // The quiet refresh, only with a stored address and no full refresh running.
  const uhr = setInterval(() => {
    if (behaelter === container && botsZustand.konfiguriert && !botsZustand.busy) {
      stilleAuffrischung(botsZustand, zeichneBereich);
    }
  }, AUTO_REFRESH_MS);
  oeffnung += 1;
  const meine = oeffnung;
  ladeAlles(() => meine === oeffnung && behaelter === container).then(
    (fertig) => {
      if (!fertig) return;
      zeichne();
      if (botsZustand.konfiguriert) auffrischen();
    },
    (fehler) => {
      console.error('[korvex-core] bots:', fehler);
      zeichne();
    },
  );
  return () => {
    clearInterval(uhr);
    container.removeEventListener('click', klick);
    container.removeEventListener('toggle', klappe, true);
    container.removeEventListener('input', eingabe);
    container.removeEventListener('change', wahl);
    if (behaelter === container) behaelter = null;
  };
}

export const botsAnsicht = Object.freeze({ id: ID, icon: SYMBOLE.bots, render, mount });
export default botsAnsicht;
