// Calls of the page shell into the assistant, voice and update parts of the
// page. Each does nothing until its part replaces it here with its own.

// Assistant: chat store and side panel.
export async function ladeChatSpeicher() {}
export async function starteAssistentenLeiste() {}
export function meldeAnsicht(_ansicht) {}
export function leisteUeberAnsicht() {
  return false;
}
export function schalteAssistentenLeiste() {}
export function lokalisiereAssistentenLeiste() {}
export function setzeAppStand(_teil) {}
// Opens the side panel and sends the question as the trader's next message.
export function frageAssistenten(_frage) {}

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
export async function ladeSetupAssistent(_zustand) {}
export function setupAssistentKarte(_zustand) {
  return '';
}
export function setupModellKarte(_zustand) {
  return '';
}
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
  return {};
}
