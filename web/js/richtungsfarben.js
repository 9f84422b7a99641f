// Colours for the direction of trades and results (long/profit against
// short/loss): the style sheet's --up and --down.
import { leseEinstellung, schreibeEinstellung } from './aufrufe.js';

export const SCHEMATA = Object.freeze(['standard', 'neutral', 'custom']);
export const STANDARD_HOCH = '#ffeb3b';
export const STANDARD_TIEF = '#b2b5be';
export const FARB_SCHLUESSEL = Object.freeze(['direction_colors', 'direction_color_up', 'direction_color_down']);

const zustand = { schema: 'standard', up: STANDARD_HOCH, down: STANDARD_TIEF };

// Six hexadecimal digits with an optional "#", answered in the "#" form; else null.
export function gueltigeFarbe(wert) {
  if (typeof wert !== 'string') return null;
  const text = wert.trim();
  return /^#?[0-9a-fA-F]{6}$/.test(text) ? (text.startsWith('#') ? text : `#${text}`) : null;
}

export function alsRgb(farbe) {
  const hex = farbe.replace('#', '');
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ');
}

export function richtungsfarben() {
  return { ...zustand };
}

export function wendeRichtungsfarbenAn({ schema, up, down } = {}) {
  if (schema !== undefined) zustand.schema = SCHEMATA.includes(schema) ? schema : 'standard';
  const hoch = gueltigeFarbe(up);
  if (hoch) zustand.up = hoch;
  const tief = gueltigeFarbe(down);
  if (tief) zustand.down = tief;

  const wurzel = document.documentElement;
  for (const name of ['--up', '--down', '--up-rgb', '--down-rgb']) wurzel.style.removeProperty(name);
  if (zustand.schema === 'custom') {
    wurzel.dataset.direction = 'custom';
    wurzel.style.setProperty('--up', zustand.up);
    wurzel.style.setProperty('--down', zustand.down);
    wurzel.style.setProperty('--up-rgb', alsRgb(zustand.up));
    wurzel.style.setProperty('--down-rgb', alsRgb(zustand.down));
  } else if (zustand.schema === 'neutral') {
    wurzel.dataset.direction = 'neutral';
  } else {
    delete wurzel.dataset.direction;
  }
  return richtungsfarben();
}

export async function ladeRichtungsfarben() {
  const [schema, up, down] = await Promise.all(
    FARB_SCHLUESSEL.map((key) => leseEinstellung(key).catch(() => '')),
  );
  return wendeRichtungsfarbenAn({ schema: schema || 'standard', up: up || zustand.up, down: down || zustand.down });
}

export async function speichereRichtungsfarben(neu) {
  const stand = wendeRichtungsfarbenAn(neu);
  await Promise.all([
    schreibeEinstellung('direction_colors', stand.schema),
    schreibeEinstellung('direction_color_up', stand.up),
    schreibeEinstellung('direction_color_down', stand.down),
  ]);
  return richtungsfarben();
}
