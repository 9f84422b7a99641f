// Themes light, system and dark. The style sheet reads data-palette, which
// resolves "system" through the operating system's preference.
import { uebersetze } from './uebersetzung.js';
import { schreibeEinstellung } from './aufrufe.js';

export const DARSTELLUNGEN = Object.freeze(['light', 'system', 'dark']);
const SYMBOLE = { light: '☀', system: '◐', dark: '🌙' };

let darstellung = 'system';
let systemHell = null;

function palette() {
  if (darstellung === 'system') return systemHell?.matches ? 'light' : 'dark';
  return darstellung;
}

function wendePaletteAn() {
  document.documentElement.dataset.palette = palette();
}

export function aktuelleDarstellung() {
  return darstellung;
}

export function setzeDarstellung(wert) {
  darstellung = DARSTELLUNGEN.includes(wert) ? wert : 'system';
  if (systemHell === null && typeof matchMedia === 'function') {
    systemHell = matchMedia('(prefers-color-scheme: light)');
    systemHell.addEventListener('change', wendePaletteAn);
  }
  document.documentElement.dataset.theme = darstellung;
  wendePaletteAn();
  const label = uebersetze(`theme.${darstellung}`);
  const knopf = document.getElementById('theme-toggle');
  if (knopf) knopf.setAttribute('aria-label', `${uebersetze('theme.label')}: ${label}`);
  const symbol = document.getElementById('theme-icon');
  if (symbol) symbol.textContent = SYMBOLE[darstellung];
  const text = document.getElementById('theme-label');
  if (text) text.textContent = label;
  return darstellung;
}

// light → system → dark → light, stored as `theme`.
export async function naechsteDarstellung() {
  const naechste = DARSTELLUNGEN[(DARSTELLUNGEN.indexOf(darstellung) + 1) % DARSTELLUNGEN.length];
  setzeDarstellung(naechste);
  await schreibeEinstellung('theme', naechste);
  return naechste;
}
