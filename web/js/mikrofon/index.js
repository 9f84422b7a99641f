// The setup view's microphone section: the microphone card, then the voice
// commands card.
import { mikrofonKarte } from './karte.js';
import { sprachbefehlKarte } from './sprachbefehle.js';

export { ladeSetupMikrofon, mikrofonAktionen } from './aktionen.js';
export { mikrofonStartwerte } from './zustand.js';
export { mikrofonKarte, pegelProzent } from './karte.js';
export { sprachbefehlKarte } from './sprachbefehle.js';

export function setupMikrofonKarten(z) {
  return `<div class="mikrofon-bereich" id="mikrofon">
    ${mikrofonKarte(z)}
    ${sprachbefehlKarte(z)}
  </div>`;
}
