// The visible window (fractional candle index at the left edge, candle slots
// across the plot) and the price scale (stretch, offset in plot heights),
// with their bounds. Every change of the time axis ends in the clamp.
export const ANZAHL_MIN = 20;
export const ANZAHL_MAX = 1500;
export const STRECKUNG_MIN = 0.05;
export const STRECKUNG_MAX = 20;
export const VERSATZ_MAX = 3;
export const ZOOM_SCHRITT = 1.15;
export const STRECK_SCHRITT = 1.1;

const begrenze = (wert, min, max) => Math.min(max, Math.max(min, wert));

export function neuesFenster() {
  return { start: 0, anzahl: 160 };
}

export function neueSkala() {
  return { streckung: 1, versatz: 0 };
}

export const begrenzeAnzahl = (anzahl) => begrenze(anzahl, ANZAHL_MIN, ANZAHL_MAX);
export const begrenzeStreckung = (streckung) => begrenze(streckung, STRECKUNG_MIN, STRECKUNG_MAX);
export const begrenzeVersatz = (versatz) => begrenze(versatz, -VERSATZ_MAX, VERSATZ_MAX);

// Half a window of empty slots at most on either side.
export function klemme(fenster, anzahlKerzen) {
  const halb = fenster.anzahl * 0.5;
  fenster.start = begrenze(fenster.start, -halb, anzahlKerzen - halb);
}

// New slot count about a fixed point: the fraction f (0..1) across the plot
// stays on the candle it showed, anchored at `anker` (a fractional index).
export function zoomeUm(fenster, anzahlKerzen, anker, f, neueAnzahl) {
  fenster.anzahl = begrenzeAnzahl(neueAnzahl);
  fenster.start = anker - f * fenster.anzahl;
  klemme(fenster, anzahlKerzen);
}

export function setzeSkalaZurueck(skala) {
  skala.streckung = 1;
  skala.versatz = 0;
}
