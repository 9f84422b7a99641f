// The chart view's state for the page's life: it survives switching to
// other views and back, window and price scale included.
import { neuesFenster, neueSkala } from '../../kerzenchart/index.js';

export const TAGE = Object.freeze([365, 730, 1100]);
export const ERSTES_DATUM = '2025-10-10';
export const AKTUALISIEREN_MS = 60_000;

export const zustand = {
  quellen: [],
  quelle: '',
  tage: 365,
  datum: ERSTES_DATUM,
  busy: false,
  daten: null,
  fehler: null,
};

export const fenster = neuesFenster();
export const skala = neueSkala();
