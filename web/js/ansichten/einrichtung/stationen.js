// The guided set-up's seven steps, their done states and the progress, as
// the wizard and the overview show them.
import { uebersetze } from '../../uebersetzung.js';
import { leseEinstellung } from '../../aufrufe.js';
import { wegSchritt, istErledigt, wegLesen } from './weg.js';

// Setting: "1" once the trader confirmed an account at an exchange.
export const BOERSE_OK = 'einrichtung_boerse_ok';
// Session key: "1" while the trader left the wizard for a step's place.
export { ZURUECK } from '../../einrichtungsmarke.js';
// Session key: {"i": screen index} — the screen the wizard opens next time.
export const HERKUNFT = 'einrichtung_herkunft';

// In order; a step is done when all its checklist steps are (the exchange
// step only by the trader's confirmation).
export const SCHRITTE = Object.freeze([
  { id: 'claude', teil: 'einmal', weg: ['claude'], ziel: 'claude' },
  { id: 'telegram', teil: 'einmal', weg: ['telegram'], ziel: 'telegram' },
  { id: 'boerse', teil: 'einmal', weg: null, ziel: null },
  { id: 'server', teil: 'einmal', weg: ['server', 'geheimnisse'], ziel: 'server' },
  { id: 'strategie', teil: 'bot', weg: ['strategie'], ziel: 'strategie' },
  { id: 'konto', teil: 'bot', weg: ['konto'], ziel: 'konto' },
  { id: 'ueben', teil: 'bot', weg: ['bot', 'start'], ziel: 'bot' },
]);

export function schrittErledigt(schritt, weg, boerseOk) {
  if (schritt.weg === null) return boerseOk === true;
  return schritt.weg.every((id) => istErledigt(wegSchritt(weg, id)));
}

// The seven steps with number, done state and title.
export function stationen(weg, boerseOk) {
  return SCHRITTE.map((s, i) => ({
    id: s.id,
    nr: i + 1,
    teil: s.teil,
    erledigt: schrittErledigt(s, weg, boerseOk),
    name: uebersetze(`einrichtung.${s.id}_titel`),
  }));
}

export function fortschritt(weg, boerseOk) {
  const liste = stationen(weg, boerseOk);
  const naechster = liste.find((s) => !s.erledigt) ?? null;
  return {
    fertig: liste.filter((s) => s.erledigt).length,
    alle: liste.length,
    naechsterNr: naechster ? naechster.nr : null,
    naechsterTitel: naechster ? naechster.name : null,
  };
}

// The progress from a fresh checklist; null when it cannot be read.
export async function ladeFortschritt() {
  const [weg, ok] = await Promise.all([wegLesen(), leseEinstellung(BOERSE_OK)]);
  if (!weg || typeof weg !== 'object') return null;
  return fortschritt(weg, ok === '1');
}

// Opens the wizard on the screen with that index (0 = step 1).
export function oeffneSchritt(index) {
  sessionStorage.setItem(HERKUNFT, JSON.stringify({ i: index }));
  document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view: 'einrichtung', anker: null } }));
}

