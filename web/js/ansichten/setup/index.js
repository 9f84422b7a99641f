// The setup view: one page of cards for what the trader sets up once. Its
// state lives as long as the page; opening the view loads everything in the
// background, and every change draws the whole view again, keeping what was
// typed and where the focus was.
import {
  rufeSicher, leseEinstellung, uebersetze, maskiere, zeigeFehler, setzeBeschaeftigt, istHandheld,
  ladeRichtungsfarben, farbenKarte, verdrahteFarbenKarte, geheZu,
} from '../../seite.js';
import { aktuelleAnsicht } from '../../ansichtsstand.js';
import {
  ladeSetupMikrofon, setupGeraeteKarte, geraeteEinbinden, setupMikrofonKarten, setupAktionen,
  setupUpdateKarte, updateKarteEinbinden, UPDATE_AKTIONEN,
} from '../../haken.js';
import { SYMBOLE } from '../symbole.js';
import { fehlerText } from '../bots/server_karte.js';
import {
  wegSchritt, istErledigt, schrittBadge, schrittPill, kartenKopf, kartenKlasse, wegLesen,
} from '../einrichtung/weg.js';
import { setupZustand as z, liste, alsKarte } from './zustand.js';
import { t } from './text.js';
import { spracheKarte, SPRACH_AKTIONEN } from './sprache_karte.js';
import {
  telegramKarte, telegramInhalt, zugangsPill, TELEGRAM_AKTIONEN,
} from './telegram_karte.js';
import {
  kontenKarte, kontenInhalt, KONTEN_AKTIONEN, wechsleBoerse,
} from './konten_karte.js';
import {
  wechsleModell, ladeClaude, claudeKartenInhalt, modellKarte, CLAUDE_AKTIONEN,
} from './claude_karte.js';

export const ID = 'setup';

// Anchors that open their step in the handheld layout.
const ANKER_SCHRITT = Object.freeze({ 'karte-claude': 'claude', 'karte-telegram': 'telegram', 'karte-konten': 'konten' });

// The server-and-bots group of the handheld layout: checklist step, title,
// the bots view's card it opens.
const SERVER_ZEILEN = Object.freeze([
  { schritt: 'server', titel: 'bots.server_title', anker: 'karte-server' },
  { schritt: 'geheimnisse', titel: 'bots.vps_title', anker: 'karte-vps' },
  { schritt: 'panel', titel: 'bots.panel_titel', anker: 'karte-panel' },
]);

let behaelter = null;

// ---------- loading ----------

// A failed or empty read keeps the checklist read before.
async function ladeWeg(frisch) {
  const weg = await wegLesen({ engine: frisch });
  if (weg && typeof weg === 'object' && Object.keys(weg).length) z.weg = weg;
}

async function ladeAlles() {
  await ladeSetupMikrofon(z);
  z.credentials = alsKarte(await rufeSicher('credential_overview', {}, []));
  z.accounts = liste(await rufeSicher('hl_account_list', {}, []));
  if (z.expandedAccount === null && z.accounts.length === 1) z.expandedAccount = z.accounts[0].id;
  z.telegram = (await rufeSicher('get_telegram_status', {}, false)) === true;
  z.claudeModel = await leseEinstellung('claude_model');
  await ladeRichtungsfarben();
  await ladeClaude(z);
}

// ---------- drawing ----------

function claudeKarte(handheld) {
  return `<section class="${kartenKlasse(z.weg, 'claude')}" id="karte-claude" data-karte="claude">
      ${handheld ? '' : kartenKopf({ weg: z.weg, schritt: 'claude', titel: uebersetze('setup.step2_title') })}
      ${claudeKartenInhalt(z)}
    </section>
    ${modellKarte(z)}`;
}

// One collapsible step of the handheld layout.
function klappe({ schluessel, titel, schritt = null, kopfExtra = '', inhalt }) {
  const offen = z.offen.has(schluessel);
  return `<details class="weg-schritt" data-setup-klappe="${schluessel}"${offen ? ' open' : ''}>
      <summary>${schrittBadge(schritt)}<span class="weg-schritt-titel">${maskiere(titel)}</span>${kopfExtra}${schrittPill(schritt, { handheld: true })}</summary>
      ${inhalt}
      <button type="button" class="btn-quiet setup-zuklappen" data-zuklappen="${schluessel}">${t('setup.zuklappen')}</button>
    </details>`;
}

function serverGruppe() {
  const zeilen = SERVER_ZEILEN.map((zeile) => ({ ...zeile, schritt: wegSchritt(z.weg, zeile.schritt) })).filter((zeile) => zeile.schritt);
  if (!zeilen.length) return '';
  const fertig = ['server', 'geheimnisse'].every((id) => istErledigt(wegSchritt(z.weg, id)));
  const knoepfe = zeilen.map(
    (zeile) => `<button type="button" class="setup-weg-zeile" data-action="weg-hin" data-anker="${zeile.anker}">
        ${schrittBadge(zeile.schritt)}<span class="weg-schritt-titel">${t(zeile.titel)}</span>${schrittPill(zeile.schritt, { handheld: true })}
      </button>`,
  ).join('');
  const gruppenSchritt = fertig ? { nr: '', erledigt: true } : null;
  return klappe({ schluessel: 'server_bots', titel: uebersetze('setup.server_bots'), schritt: gruppenSchritt, inhalt: `<div class="setup-weg-liste">${knoepfe}</div>` });
}

function rahmenHandheld() {
  const teile = [
    klappe({ schluessel: 'claude', titel: uebersetze('setup.step2_title'), schritt: wegSchritt(z.weg, 'claude'), inhalt: claudeKarte(true) }),
    klappe({
      schluessel: 'telegram',
      titel: uebersetze('telegram.title'),
      schritt: wegSchritt(z.weg, 'telegram'),
      kopfExtra: zugangsPill(z),
      inhalt: `<section class="card" id="karte-telegram" data-karte="telegram">${telegramInhalt(z)}</section>`,
    }),
    klappe({
      schluessel: 'konten',
      titel: uebersetze('hl_account.section_title'),
      schritt: wegSchritt(z.weg, 'konto'),
      inhalt: `<section class="card" id="karte-konten" data-karte="konten">
          <div class="knopfzeile"><button type="button" class="btn btn-inline" data-action="account-add-open">+ ${t('hl_account.add_btn')}</button></div>
          ${kontenInhalt(z)}
        </section>`,
    }),
  ];
  const geraete = setupGeraeteKarte(z);
  if (geraete) teile.push(klappe({ schluessel: 'geraete', titel: uebersetze('geraete.titel'), inhalt: geraete }));
  teile.push(serverGruppe());
  teile.push(klappe({ schluessel: 'update', titel: uebersetze('update.title'), inhalt: setupUpdateKarte() }));
  teile.push(`<h2 class="setup-weitere">${t('weg.weitere')}</h2>`);
  teile.push(klappe({ schluessel: 'farben', titel: uebersetze('setup.colors'), inhalt: farbenKarte() }));
  const mikrofon = setupMikrofonKarten(z);
  if (mikrofon) teile.push(klappe({ schluessel: 'mikrofon', titel: uebersetze('mic.title'), inhalt: mikrofon }));
  return teile.join('');
}

function rahmenDesktop() {
  return `${spracheKarte()}
    ${claudeKarte(false)}
    ${telegramKarte(z)}
    ${kontenKarte(z)}
    ${setupGeraeteKarte(z)}
    ${setupUpdateKarte()}
    <h2 class="setup-weitere">${t('weg.weitere')}</h2>
    ${farbenKarte()}
    ${setupMikrofonKarten(z)}`;
}

// The shell hands in the anchor it navigates to; on a handheld that opens its step.
function render(aufruf) {
  const schritt = ANKER_SCHRITT[aufruf?.anker];
  if (schritt) z.offen.add(schritt);
  return `<section class="view" data-ansicht="${ID}">
    <h1>${t('setup.title')}</h1>
    <p class="view-desc">${t('setup.intro')}</p>
    ${istHandheld() ? rahmenHandheld() : rahmenDesktop()}
  </section>`;
}

// Values typed into inputs with an id (check boxes and radio buttons
// excepted), and the focus with its caret.
function merkeEingaben(wurzel) {
  const werte = [];
  for (const el of wurzel.querySelectorAll('input[id], textarea[id]')) {
    if (el.type === 'checkbox' || el.type === 'radio') continue;
    if (el.value !== el.defaultValue) werte.push([el.id, el.value]);
  }
  const aktiv = document.activeElement;
  const fokus = aktiv && aktiv.id && wurzel.contains(aktiv) ? aktiv.id : null;
  let auswahl = null;
  try {
    if (fokus && typeof aktiv.selectionStart === 'number') auswahl = [aktiv.selectionStart, aktiv.selectionEnd];
  } catch { /* inputs without a caret */ }
  return { werte, fokus, auswahl };
}

function stelleEingabenHer(wurzel, { werte, fokus, auswahl }) {
  const finde = (id) => {
    const el = document.getElementById(id);
    return el && wurzel.contains(el) ? el : null;
  };
  for (const [id, wert] of werte) {
    const el = finde(id);
    if (el && 'value' in el) el.value = wert;
  }
  const el = fokus ? finde(fokus) : null;
  if (!el) return;
  el.focus();
  if (auswahl) {
    try { el.setSelectionRange(...auswahl); } catch { /* inputs without a caret */ }
  }
}

export function zeichne() {
  const wurzel = behaelter;
  if (!wurzel || aktuelleAnsicht() !== ID) return;
  const alt = wurzel.querySelector(`section[data-ansicht="${ID}"]`);
  if (!alt) return;
  const stand = merkeEingaben(alt);
  alt.outerHTML = render();
  verdrahteFarben(wurzel);
  stelleEingabenHer(wurzel, stand);
}

// ---------- wiring ----------

const AKTIONEN = {
  ...CLAUDE_AKTIONEN,
  ...SPRACH_AKTIONEN,
  ...TELEGRAM_AKTIONEN,
  ...KONTEN_AKTIONEN,
  ...UPDATE_AKTIONEN,
  'weg-hin': ({ element }) => geheZu('bots', element.dataset.anker),
};

function kontext(wurzel, element) {
  const finde = (id) => {
    const el = document.getElementById(id);
    return el && wurzel.contains(el) ? el : null;
  };
  return {
    z,
    zeichne,
    element,
    kontoId: element.dataset.id ?? null,
    schluessel: element.dataset.key ?? null,
    feld: (id) => String(finde(id)?.value ?? ''),
    leere: (...ids) => ids.forEach((id) => {
      const el = finde(id);
      if (el) el.value = '';
    }),
    fokus: (id) => finde(id)?.focus(),
  };
}

async function fuehreAus(wurzel, element) {
  const aktion = element.dataset.action;
  const handler = AKTIONEN[aktion] ?? setupAktionen()[aktion];
  setzeBeschaeftigt(element, true);
  try {
    await handler?.(kontext(wurzel, element));
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  } finally {
    setzeBeschaeftigt(element, false);
  }
  if (aktion === 'weg-hin') return;
  await ladeWeg(false);
  zeichne();
}

// One listener per kind on the view's container serves every element of
// every drawing: a click on anything with data-action runs that action.
function verdrahte(wurzel) {
  const klick = (ereignis) => {
    const element = ereignis.target.closest('[data-action]');
    if (element && wurzel.contains(element) && !element.disabled) return fuehreAus(wurzel, element);
    const zu = ereignis.target.closest('[data-zuklappen]');
    if (!zu || !wurzel.contains(zu)) return undefined;
    const schritt = zu.closest('details');
    z.offen.delete(zu.dataset.zuklappen);
    if (schritt) {
      schritt.open = false;
      schritt.scrollIntoView({ block: 'nearest' });
    }
    return undefined;
  };
  const wechsel = async (ereignis) => {
    const wahl = ereignis.target;
    if (wahl instanceof HTMLSelectElement && wahl.id === 'claude-model' && wurzel.contains(wahl)) {
      await wechsleModell(z, wahl);
      zeichne();
      return;
    }
    if (!(wahl instanceof HTMLSelectElement) || !wahl.classList.contains('boerse-wahl')) return;
    await wechsleBoerse(z, wahl.dataset.id, wahl.value, (fehler) => zeigeFehler(fehlerText(fehler)));
    zeichne();
  };
  // Opened steps stay open across drawings.
  const klappe = (ereignis) => {
    const schritt = ereignis.target;
    if (!(schritt instanceof HTMLDetailsElement) || !schritt.dataset.setupKlappe) return;
    if (schritt.open) z.offen.add(schritt.dataset.setupKlappe);
    else z.offen.delete(schritt.dataset.setupKlappe);
  };
  // Enter in the key field stores the key, without the button's loading
  // mark and without refreshing the checklist.
  const taste = (ereignis) => {
    if (ereignis.key !== 'Enter' || ereignis.target.id !== 'api-key') return;
    ereignis.preventDefault();
    CLAUDE_AKTIONEN['save-key'](kontext(wurzel, ereignis.target));
  };
  wurzel.addEventListener('click', klick);
  wurzel.addEventListener('change', wechsel);
  wurzel.addEventListener('keydown', taste);
  wurzel.addEventListener('toggle', klappe, true);
  return () => {
    wurzel.removeEventListener('click', klick);
    wurzel.removeEventListener('change', wechsel);
    wurzel.removeEventListener('keydown', taste);
    wurzel.removeEventListener('toggle', klappe, true);
  };
}

// The colour card wires its own element, so after every drawing again.
let farbenLoesen = () => {};
function verdrahteFarben(wurzel) {
  farbenLoesen();
  const ansicht = wurzel.querySelector(`section[data-ansicht="${ID}"]`);
  farbenLoesen = ansicht ? verdrahteFarbenKarte(ansicht) : () => {};
}

function mount(container) {
  behaelter = container;
  const loesen = verdrahte(container);
  verdrahteFarben(container);
  ladeAlles().then(zeichne, (fehler) => {
    console.error('[korvex-core] setup:', fehler);
    zeichne();
  });
  ladeWeg(true).then(zeichne);
  const geraeteLoesen = geraeteEinbinden(container, zeichne);
  const updateLoesen = updateKarteEinbinden(container, zeichne);
  return () => {
    geraeteLoesen?.();
    updateLoesen?.();
    loesen();
    farbenLoesen();
    farbenLoesen = () => {};
    if (behaelter === container) behaelter = null;
  };
}

export const setupAnsicht = Object.freeze({ id: ID, icon: SYMBOLE.setup, render, mount });
export default setupAnsicht;
