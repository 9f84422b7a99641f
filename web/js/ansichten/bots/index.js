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
};

const AKTIONEN = { ...SERVER_AKTIONEN };

let behaelter = null;
let anker = null;
let oeffnung = 0; // counts the openings of the view

function liste(wert) {
  return Array.isArray(wert) ? wert : [];
}

// A failed read keeps the checklist read before.
async function ladeWeg() {
  const weg = await rufeSicher('einrichtung_stand', {}, null);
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
    async () => { z.panel = await rufeSicher('web_panel_stand', {}, null); },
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

// Card order: the bots' status cards (only with a stored address), the
// server card, the address card, the web panel card. Only the server card
// is drawn so far; the others join here with their own modules.
// The shell hands in the anchor it navigates to; a redraw keeps it.
function render(aufruf) {
  if (aufruf) anker = aufruf.anker ?? null;
  const optionen = { handheld: istHandheld(), anker, offen: botsZustand.offen };
  return `<section class="view" data-ansicht="${ID}">
    <h1>${maskiere(uebersetze('nav.bots'))}</h1>
    ${serverKarte(botsZustand, optionen)}
  </section>`;
}

function zeichne() {
  if (!behaelter || aktuelleAnsicht() !== ID) return;
  const alt = behaelter.querySelector(`section[data-ansicht="${ID}"]`);
  if (alt) alt.outerHTML = render();
}

async function fuehreAus(aktion, element) {
  const handler = AKTIONEN[aktion];
  if (!handler) return;
  try {
    await handler({ zustand: botsZustand, zeichne, behaelter, element });
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  }
  if (WEG_NEU_NACH.includes(aktion)) {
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
  container.addEventListener('click', klick);
  container.addEventListener('toggle', klappe, true);
  oeffnung += 1;
  const meine = oeffnung;
  ladeAlles(() => meine === oeffnung && behaelter === container).then(
    (fertig) => { if (fertig) zeichne(); },
    (fehler) => {
      console.error('[korvex-core] bots:', fehler);
      zeichne();
    },
  );
  return () => {
    container.removeEventListener('click', klick);
    container.removeEventListener('toggle', klappe, true);
    if (behaelter === container) behaelter = null;
  };
}

export const botsAnsicht = Object.freeze({ id: ID, icon: SYMBOLE.bots, render, mount });
export default botsAnsicht;
