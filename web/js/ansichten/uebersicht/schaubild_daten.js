// The fixed shape of the diagram "So hängt alles zusammen": its boxes, the
// server frame, the arrows and the cases. Coordinates are in the drawing's
// own units (viewBox 0 0 720 510); every text lives in the dictionary under
// `schaubild`.

export const BREITE = 720;
export const HOEHE = 510;
export const KNOTEN_HOEHE = 56;
export const KNOTEN_RADIUS = 9;

// `art`: "eigen" is the trader's own system, "fremd" an outside service.
export const KNOTEN = Object.freeze([
  { id: 'tv', x: 230, y: 20, breite: 260, art: 'eigen' },
  { id: 'wh', x: 230, y: 104, breite: 260, art: 'eigen' },
  { id: 'bot', x: 230, y: 222, breite: 260, art: 'eigen' },
  { id: 'ngx', x: 230, y: 306, breite: 260, art: 'eigen' },
  { id: 'hl', x: 230, y: 434, breite: 260, art: 'fremd' },
  { id: 'app', x: 520, y: 20, breite: 184, art: 'eigen' },
  { id: 'waechter', x: 520, y: 222, breite: 184, art: 'eigen' },
  { id: 'tg', x: 520, y: 434, breite: 184, art: 'fremd' },
  { id: 'pan', x: 16, y: 306, breite: 184, art: 'eigen' },
].map(Object.freeze));

// The frame around everything that runs on the trader's server. Its title
// is the clickable part `srv`; the note stands right-aligned on the same line.
export const RAHMEN = Object.freeze({
  x: 212, y: 184, breite: 504, hoehe: 204, radius: 16,
  titel: Object.freeze({ x: 226, y: 206 }),
  notiz: Object.freeze({ x: 702, y: 206 }),
});
export const SERVER = 'srv';
// The box of the frame's title, where its explanation is placed.
export const SERVER_BOX = Object.freeze({ x: 212, y: 184, breite: 240, hoehe: 34 });

export const PFEILE = Object.freeze([
  'M360 76V101', 'M360 160V219', 'M360 306V281', 'M230 250H218V462H227', 'M520 48H493', 'M200 334H227',
  'M520 250H493', 'M612 278V431', 'M488 278L560 432',
]);

// "Was passiert, wenn …": the boxes that still protect (green), those that
// fail (red), and whether the whole server is down.
export const FAELLE = Object.freeze([
  { id: 'absturz', schuetzt: ['bot', 'waechter', 'tg'], faellt: [], serverFaellt: false },
  { id: 'fremd', schuetzt: ['tv', 'wh', 'bot'], faellt: [], serverFaellt: false },
  { id: 'zirpel', schuetzt: ['tv', 'wh', 'bot', 'hl'], faellt: [], serverFaellt: false },
  { id: 'panel', schuetzt: ['pan', 'ngx'], faellt: [], serverFaellt: false },
  { id: 'schluessel', schuetzt: ['hl', 'bot'], faellt: [], serverFaellt: false },
  { id: 'server', schuetzt: ['hl'], faellt: ['tg'], serverFaellt: true },
].map(Object.freeze));

export const MODI = Object.freeze(['wer', 'sicher']);

export function knoten(id) {
  return KNOTEN.find((k) => k.id === id) ?? null;
}

export function fall(id) {
  return FAELLE.find((f) => f.id === id) ?? null;
}

// Every id that can be held or explained: the boxes and the frame's title.
export function istKnoten(id) {
  return id === SERVER || knoten(id) !== null;
}

// The box an explanation is placed beside.
export function box(id) {
  if (id === SERVER) return SERVER_BOX;
  const k = knoten(id);
  return k ? { x: k.x, y: k.y, breite: k.breite, hoehe: KNOTEN_HOEHE } : null;
}
