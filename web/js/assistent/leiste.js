// The side panel at the right edge of every view but the chat view: the same
// conversation as the chat view, one quick question and an input of its own.
// On a wide screen its open state is kept in `claude_leiste`; a narrow screen
// (700 px and less) always starts with it closed and never writes the setting.
import { leseEinstellung, schreibeEinstellung } from '../aufrufe.js';
import { uebersetze } from '../uebersetzung.js';
import { maskiere } from '../maskiere.js';
import { frageNach } from '../rueckfrage.js';
import { diktiere, diktatAktiv, diktatHoert, beendeDiktat } from '../diktat.js';
import { chat, chatAbonnieren, frageSenden, neuesGespraech } from './chat_speicher.js';
import { chatVerlauf, scrolleVerlauf } from './chat_verlauf.js';
import {
  neueAblage, eingabeHtml, verdrahteEingabe, leereAblage, schuetzeSeiteVorDateien,
} from './ablage.js';

export const SETTING = 'claude_leiste';
export const CHAT_ANSICHT = 'strategy';
const SCHMAL = '(max-width: 700px)';
const DIKTAT = 'leiste';
const TEXT_ID = 'claude-panel-text';

const t = (schluessel) => maskiere(uebersetze(schluessel));
const schmal = () => matchMedia(SCHMAL).matches;

export const leiste = { offen: false, ansicht: null, gezeigt: -1 };
const ablage = neueAblage();
let gestartet = false;

const panel = () => document.getElementById('claude-panel');
const feld = () => document.getElementById(TEXT_ID);

function sichtbar() {
  return leiste.offen && leiste.ansicht !== CHAT_ANSICHT;
}

// Typed text, focus with caret, and the log's position survive a drawing.
function merke() {
  const text = feld();
  const fokus = text && document.activeElement === text;
  return {
    wert: text?.value ?? '',
    fokus,
    auswahl: fokus ? [text.selectionStart, text.selectionEnd] : null,
    scroll: document.getElementById('claude-panel-log')?.scrollTop ?? 0,
  };
}

function inhalt() {
  const aus = chat.busy ? ' disabled' : '';
  const neuAus = chat.busy || !chat.messages.length ? ' disabled' : '';
  return `<div class="claude-panel-kopf">
      <h2>${t('claude_leiste.titel')}</h2>
      <button type="button" class="btn-quiet" data-leiste="neu"${neuAus}>${t('claude_leiste.neu')}</button>
      <button type="button" class="btn-quiet claude-panel-zu" data-leiste="zu" aria-label="${t('claude_leiste.schliessen')}">✕</button>
    </div>
    <div id="claude-panel-log" class="chat-log">${chatVerlauf(uebersetze('claude_leiste.leer'))}</div>
    <div class="chat-fragen"><button type="button" class="btn-quiet chat-frage" data-leiste="frage"${aus}>${t('strategy.frage_naechster_schritt')}</button></div>
    ${eingabeHtml({ ablage, textId: TEXT_ID, platzhalter: 'claude_leiste.platzhalter', busy: chat.busy, mikroAn: diktatHoert(DIKTAT) })}`;
}

function zeichneKnoepfe() {
  const knopf = document.getElementById('claude-toggle');
  if (knopf) {
    knopf.hidden = false;
    knopf.textContent = uebersetze('claude_leiste.knopf');
    knopf.setAttribute('aria-pressed', String(leiste.offen));
    knopf.title = uebersetze(leiste.offen ? 'claude_leiste.schliessen' : 'claude_leiste.oeffnen');
    knopf.setAttribute('aria-label', knopf.title);
  }
  const griff = document.getElementById('claude-griff');
  if (griff) {
    griff.hidden = leiste.offen || leiste.ansicht === CHAT_ANSICHT;
    griff.textContent = uebersetze('claude_leiste.griff');
  }
}

export function zeichneLeiste() {
  const el = panel();
  if (!el) return;
  const war = el.hidden;
  el.hidden = !sichtbar();
  if (el.hidden && !war && diktatAktiv(DIKTAT)) beendeDiktat({ verwerfen: true });
  zeichneKnoepfe();
  const stand = merke();
  el.innerHTML = inhalt();
  const text = feld();
  text.value = stand.wert;
  if (stand.fokus) {
    text.focus();
    if (stand.auswahl) text.setSelectionRange(...stand.auswahl);
  }
  if (!el.hidden) leiste.gezeigt = scrolleVerlauf(document.getElementById('claude-panel-log'), leiste.gezeigt, stand.scroll);
}

export function schalteLeiste() {
  leiste.offen = !leiste.offen;
  if (!schmal()) schreibeEinstellung(SETTING, leiste.offen ? '1' : '0');
  zeichneLeiste();
  if (leiste.offen) feld()?.focus();
}

async function sende() {
  if (chat.busy) return;
  if (diktatAktiv(DIKTAT)) beendeDiktat({ verwerfen: true });
  const text = feld();
  const wert = text?.value ?? '';
  if (!wert.trim() && !ablage.bilder.length) return;
  text.value = '';
  await frageSenden(wert, leereAblage(ablage));
}

async function neuesGespraechNachFrage() {
  if (await frageNach(uebersetze('claude_leiste.neu_frage'))) await neuesGespraech();
}

function klick(ereignis) {
  const knopf = ereignis.target.closest('[data-leiste]');
  if (!knopf || knopf.disabled) return;
  const art = knopf.dataset.leiste;
  if (art === 'zu') schalteLeiste();
  else if (art === 'neu') neuesGespraechNachFrage();
  else if (art === 'frage') frageSenden(uebersetze('strategy.frage_naechster_schritt'));
}

export async function starteLeiste() {
  const el = panel();
  if (!el || gestartet) return;
  gestartet = true;
  schuetzeSeiteVorDateien();
  const wert = await leseEinstellung(SETTING);
  leiste.offen = schmal() ? false : wert !== '0';
  document.getElementById('claude-toggle')?.addEventListener('click', schalteLeiste);
  document.getElementById('claude-griff')?.addEventListener('click', schalteLeiste);
  el.addEventListener('click', klick);
  verdrahteEingabe(el, ablage, {
    senden: sende,
    mikro: () => {
      diktiere({ ziel: DIKTAT, holeFeld: feld, aktiv: sichtbar, beiWechsel: zeichneLeiste });
    },
    neuZeichnenAblage: zeichneLeiste,
  });
  chatAbonnieren(zeichneLeiste);
  // A window made narrow closes the panel, as a narrow start would have.
  matchMedia(SCHMAL).addEventListener('change', (ereignis) => {
    if (!ereignis.matches || !leiste.offen) return;
    leiste.offen = false;
    zeichneLeiste();
  });
  zeichneLeiste();
}

// The shell reports every view it shows; on a narrow screen another view
// closes the panel.
export function meldeAnsicht(ansicht) {
  const anders = ansicht !== leiste.ansicht;
  leiste.ansicht = ansicht;
  if (anders && schmal() && leiste.offen) leiste.offen = false;
  zeichneLeiste();
}

// The back step closes an open panel on a narrow screen first.
export function leisteUeberAnsicht() {
  return schmal() && sichtbar();
}

export function lokalisiereLeiste() {
  leiste.gezeigt = -1;
  zeichneLeiste();
}

// Opens the panel when closed and sends the question as the trader's own.
export function leisteFragen(text) {
  if (!leiste.offen) schalteLeiste();
  return frageSenden(text);
}
