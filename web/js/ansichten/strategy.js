// The chat view: the whole page for the conversation with the assistant.
// It shares the conversation with the side panel (which hides here) and has
// its own input and tray.
import {
  rufeSicher, leseEinstellung, uebersetze, maskiere, frageNach, setzeBeschaeftigt, geheZu,
} from '../seite.js';
import { aktuelleAnsicht } from '../ansichtsstand.js';
import { diktiere, diktatAktiv, diktatHoert, beendeDiktat } from '../diktat.js';
import { chat, chatAbonnieren, frageSenden, neuesGespraech } from '../assistent/chat_speicher.js';
import { chatVerlauf, scrolleVerlauf } from '../assistent/chat_verlauf.js';
import { neueAblage, eingabeHtml, verdrahteEingabe, leereAblage } from '../assistent/ablage.js';
import { modellAbzeichen } from '../assistent/modell.js';
import { SYMBOLE } from './symbole.js';

export const ID = 'strategy';
const DIKTAT = 'tab';
const TEXT_ID = 'chat-text';
const STANDARD_MODELL = 'haiku';

export const SCHNELLFRAGEN = Object.freeze([
  'strategy.frage_naechster_schritt',
  'strategy.frage_server',
  'strategy.frage_signale',
  'strategy.frage_unterkonto',
  'strategy.frage_erster_bot',
  'strategy.frage_isolated_cross',
  'strategy.frage_signal_ignoriert',
]);

// model: text, null while unknown; verbunden: true, false, null while unknown.
const zustand = { model: null, verbunden: null };
const ablage = neueAblage();
let behaelter = null;
let gezeigt = -1;

const t = (schluessel) => maskiere(uebersetze(schluessel));

function render() {
  const aus = chat.busy ? ' disabled' : '';
  const neuAus = chat.busy || !chat.messages.length ? ' disabled' : '';
  const abzeichen = zustand.model ? ` <span class="pill chat-modell">${maskiere(modellAbzeichen(zustand.model))}</span>` : '';
  const warnung = zustand.verbunden === false
    ? `<div class="card chat-warnung"><p>${t('strategy.nicht_verbunden')}</p>
        <button type="button" class="btn-primary" data-strategy="verbinden">${t('strategy.jetzt_verbinden')}</button></div>`
    : '';
  const fragen = SCHNELLFRAGEN.map(
    (schluessel) => `<button type="button" class="btn-quiet chat-frage" data-strategy="frage" data-frage="${schluessel}"${aus}>${t(schluessel)}</button>`,
  ).join('');
  return `<section class="view chat-ansicht" data-ansicht="${ID}">
      <div class="chat-kopf">
        <h1>${t('module.strategy.title')}${abzeichen}</h1>
        <button type="button" class="btn-quiet" data-strategy="neu"${neuAus}>${t('claude_leiste.neu')}</button>
      </div>
      ${warnung}
      <div id="chat-log" class="chat-log">${chatVerlauf(uebersetze('strategy.empty'))}</div>
      <div class="chat-fragen"><span class="chat-fragen-label">${t('strategy.fragen_label')}</span>${fragen}</div>
      ${eingabeHtml({ ablage, textId: TEXT_ID, platzhalter: 'strategy.placeholder', busy: chat.busy, mikroAn: diktatHoert(DIKTAT) })}
    </section>`;
}

function zeichne() {
  if (!behaelter || aktuelleAnsicht() !== ID) return;
  const alt = behaelter.querySelector(`section[data-ansicht="${ID}"]`);
  if (!alt) return;
  const feld = document.getElementById(TEXT_ID);
  const fokus = feld && document.activeElement === feld;
  const auswahl = fokus ? [feld.selectionStart, feld.selectionEnd] : null;
  const wert = feld?.value ?? '';
  const scroll = document.getElementById('chat-log')?.scrollTop ?? 0;
  alt.outerHTML = render();
  const neu = document.getElementById(TEXT_ID);
  neu.value = wert;
  if (fokus) {
    neu.focus();
    neu.setSelectionRange(...auswahl);
  }
  gezeigt = scrolleVerlauf(document.getElementById('chat-log'), gezeigt, scroll);
}

async function sende() {
  if (chat.busy) return;
  if (diktatAktiv(DIKTAT)) beendeDiktat({ verwerfen: true });
  const feld = document.getElementById(TEXT_ID);
  const wert = feld?.value ?? '';
  if (!wert.trim() && !ablage.bilder.length) return;
  feld.value = '';
  await frageSenden(wert, leereAblage(ablage));
}

const AKTIONEN = {
  verbinden: () => geheZu('setup', 'karte-claude'),
  frage: (knopf) => frageSenden(uebersetze(knopf.dataset.frage)),
  neu: async () => {
    if (await frageNach(uebersetze('claude_leiste.neu_frage'))) await neuesGespraech();
  },
};

async function klick(ereignis) {
  const knopf = ereignis.target.closest('[data-strategy]');
  if (!knopf || knopf.disabled || !behaelter?.contains(knopf)) return;
  setzeBeschaeftigt(knopf, true);
  try {
    await AKTIONEN[knopf.dataset.strategy]?.(knopf);
  } finally {
    if (knopf.isConnected) setzeBeschaeftigt(knopf, false);
  }
}

async function lade() {
  zustand.model = (await leseEinstellung('claude_model')).trim() || STANDARD_MODELL;
  zeichne();
  zustand.verbunden = (await rufeSicher('check_claude_connection', {}, false)) === true;
  zeichne();
}

function mount(container) {
  behaelter = container;
  gezeigt = -1;
  const abmelden = chatAbonnieren(zeichne);
  container.addEventListener('click', klick);
  const eingabeLoesen = verdrahteEingabe(container, ablage, {
    senden: sende,
    mikro: () => {
      diktiere({
        ziel: DIKTAT,
        holeFeld: () => document.getElementById(TEXT_ID),
        aktiv: () => aktuelleAnsicht() === ID,
        beiWechsel: zeichne,
      });
    },
    neuZeichnenAblage: zeichne,
  });
  const log = document.getElementById('chat-log');
  if (log) gezeigt = scrolleVerlauf(log, gezeigt);
  lade();
  return () => {
    if (diktatAktiv(DIKTAT)) beendeDiktat({ verwerfen: true });
    abmelden();
    eingabeLoesen();
    container.removeEventListener('click', klick);
    if (behaelter === container) behaelter = null;
  };
}

export const strategyAnsicht = Object.freeze({ id: ID, icon: SYMBOLE.strategy, render, mount });
export default strategyAnsicht;
