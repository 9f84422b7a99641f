// Calls of the page shell into the assistant, voice and update parts of the
// page. Each does nothing until its part replaces it here with its own.

import { zeigeMeldung } from './meldungen.js';
import { uebersetze } from './uebersetzung.js';
import { CLAUDE_AKTIONEN } from './ansichten/setup/claude_karte.js';

// Assistant: chat store and side panel.
export { chatLaden as ladeChatSpeicher } from './assistent/chat_speicher.js';
export {
  starteLeiste as starteAssistentenLeiste,
  meldeAnsicht,
  leisteUeberAnsicht,
  schalteLeiste as schalteAssistentenLeiste,
  lokalisiereLeiste as lokalisiereAssistentenLeiste,
  // Opens the side panel and sends the question as the trader's next message.
  leisteFragen as frageAssistenten,
} from './assistent/leiste.js';

// Shared page state: the status bar hands on the signal service's state.
export { aktualisiereSeitenZustand as setzeAppStand } from './seitenzustand.js';

// Dictation into a chat field, per target ("tab": the chat view, "leiste":
// the side panel). Until speech recognition arrives no dictation can run:
// starting one says so with the dictation's failure toast.
// `feld`: the text field; `sichtbar()`: whether the target still shows;
// `beiAenderung()`: called on every change of the recognised text.
export function schalteDiktat(_ziel, _feld, _sichtbar, _beiAenderung) {
  zeigeMeldung(uebersetze('strategy.mic_error'), 'warn');
  return false;
}
export function diktatLaeuft(_ziel) {
  return false;
}
export function diktatHoert(_ziel) {
  return false;
}
// Stops the dictation into `ziel`, its pending text dropped.
export function stoppeDiktat(_ziel) {}

// Voice control: the header button and the voice panel.
export function richteSprachbefehlEin(_handler) {}
export function sprachbefehlNeuZeichnen() {}

// Updates: release notes after start and the update offer.
export async function neuigkeitenNachStart(_version, _ersterStart) {}
export async function pruefeUpdate() {}

export { richteSprachbefehlEin as starteSprachfeld, sprachbefehlNeuZeichnen as lokalisiereMikrofon };

// Setup view: the cards of the assistant, pairing and voice parts, their
// loads and their wiring. `zustand` is the setup view's state record.
export async function ladeSetupMikrofon(_zustand) {}
export {
  ladeClaude as ladeSetupAssistent,
  claudeKartenInhalt as setupAssistentKarte,
  modellKarte as setupModellKarte,
} from './ansichten/setup/claude_karte.js';
export function setupGeraeteKarte(_zustand) {
  return '';
}
// Answers the function that unwires the devices card.
export function geraeteEinbinden(_wurzel, _neuZeichnen) {
  return () => {};
}
export function setupMikrofonKarten(_zustand) {
  return '';
}
// Further data-action handlers of those cards, by action name.
export function setupAktionen() {
  return { ...CLAUDE_AKTIONEN };
}
