// Calls of the page shell into the assistant, voice and update parts of the
// page. Each does nothing until its part replaces it here with its own.
// Nothing here imports a view or the navigation: views import these.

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

// The settings the two calls above read, so the start-up can ask for them early.
export { SCHLUESSEL as CHAT_SCHLUESSEL } from './assistent/chat_speicher.js';
export { SETTING as LEISTE_SCHLUESSEL } from './assistent/leiste.js';

// Shared page state: the status bar hands on the signal service's state.
export { aktualisiereSeitenZustand as setzeAppStand } from './seitenzustand.js';

// Voice control: the header button and the voice panel.
// It keeps the header's voice button in step with settings switched elsewhere.
import { richteSprachbefehlEin, sprachbefehlNeuZeichnen, sprachEinstellungenGeaendert } from './sprachbefehl/befehl.js';
export { richteSprachbefehlEin, sprachbefehlNeuZeichnen, sprachEinstellungenGeaendert };

// Updates: release notes after start, the update offer, and the setup
// view's update card with its actions.
export { neuigkeitenNachStart, zeigeNeuigkeiten } from './aktualisierung/neuigkeiten.js';
export { pruefeUpdate } from './aktualisierung/banner.js';
export { updateKarte as setupUpdateKarte, updateKarteEinbinden, UPDATE_AKTIONEN } from './aktualisierung/karte.js';

export { richteSprachbefehlEin as starteSprachfeld, sprachbefehlNeuZeichnen as lokalisiereMikrofon };

// Setup view: the cards of the pairing and voice parts, their loads and
// their wiring (the assistant's card belongs to the view itself). `zustand`
// is the setup view's state record.
import { mikrofonAktionen } from './mikrofon/index.js';
export {
  ladeSetupMikrofon, setupMikrofonKarten, mikrofonStartwerte as setupMikrofonStartwerte,
} from './mikrofon/index.js';
// The devices card keeps a state of its own; `geraeteEinbinden` answers the
// function that unwires it.
export { geraeteKarte as setupGeraeteKarte, geraeteEinbinden } from './geraete/karte.js';
// Further data-action handlers of those cards, by action name.
export function setupAktionen() {
  return mikrofonAktionen({ sprachEinstellungenGeaendert });
}
