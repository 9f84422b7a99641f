// The wizard's state while it is open, the fixed lists of its screens, and
// the few rules that the screens and the actions share.
import { uebersetze } from '../../uebersetzung.js';
import { SCHRITTE, HERKUNFT, schrittErledigt } from './stationen.js';

// Index of the screen after the last step (the end screens).
export const ENDE = SCHRITTE.length;

export const BOERSEN = Object.freeze([
  { id: 'binance', name: 'Binance' },
  { id: 'bybit', name: 'Bybit' },
  { id: 'bitget', name: 'Bitget' },
  { id: 'okx', name: 'OKX' },
  { id: 'mexc', name: 'MEXC' },
  { id: 'gate', name: 'Gate' },
  { id: 'bingx', name: 'BingX' },
  { id: 'kucoin', name: 'KuCoin' },
  { id: 'cryptocom', name: 'Crypto.com' },
]);

export const ANBIETER = Object.freeze([
  { id: 'digitalocean', name: 'DigitalOcean' },
  { id: 'vultr', name: 'Vultr' },
]);

// Outside pages of a step, as buttons: link id and the text's key.
export const STEP_LINKS = Object.freeze({
  claude: [
    { ziel: 'anthropic', text: 'claude_link_1' },
    { ziel: 'anthropic_guthaben', text: 'claude_link_2' },
    { ziel: 'anthropic_schluessel', text: 'claude_link_3' },
  ],
  telegram: [
    { ziel: 'botfather', text: 'telegram_link' },
    { ziel: 'userinfobot', text: 'telegram_link2' },
  ],
});

export const ez = {
  container: null,
  weg: null, // the checklist; null until read
  boerseOk: false,
  host: '',
  schluessel: '',
  zeige: null, // screen index, or null for the first open step
  alle: false, // list mode
  anbieter: null,
  sonstige: false,
  selbst: false,
  boerse: null,
};

// A stored exchange id that is not in the list counts as none.
export function gueltigeBoerse(id) {
  return BOERSEN.some((b) => b.id === id) ? id : null;
}

export function erledigt(index) {
  return schrittErledigt(SCHRITTE[index], ez.weg, ez.boerseOk);
}

export function claudeErledigt() {
  return erledigt(0);
}

export function offeneIndizes() {
  return SCHRITTE.map((_, i) => i).filter((i) => !erledigt(i));
}

// The first open step from `ab` on, or null.
export function ersterOffener(ab = 0) {
  return offeneIndizes().find((i) => i >= ab) ?? null;
}

// The shown screen: the chosen one; else the first open step; else the end.
export function gezeigt() {
  if (ez.zeige !== null) return ez.zeige;
  return ersterOffener() ?? ENDE;
}

// A text of the section; the desktop variant ("_pc") is picked by the lookup.
export function et(schluessel, werte) {
  return uebersetze(`einrichtung.${schluessel}`, werte);
}

export function hatText(schluessel) {
  const voll = `einrichtung.${schluessel}`;
  return uebersetze(voll) !== voll;
}

// {"i": n} from the step's place names the screen to open; read once.
export function leseHerkunft(speicher = sessionStorage) {
  const roh = speicher.getItem(HERKUNFT);
  speicher.removeItem(HERKUNFT);
  if (roh === null) return null;
  try {
    const i = JSON.parse(roh)?.i;
    return Number.isInteger(i) && i >= 0 && i <= ENDE ? i : null;
  } catch {
    return null;
  }
}
