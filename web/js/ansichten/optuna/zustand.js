// The scan view's one state record for the page's life, and its constants.
// Fields of the result, report, archive and hand-over parts start here at
// their first values so those parts only add behaviour.
export const BERICHT_FASSUNG = 5;
export const ZEITRAHMEN = Object.freeze([
  { wert: '30m', label: 'optuna.tf_30m' },
  { wert: '1h', label: 'optuna.tf_1h' },
]);
export const STARTWERTE = 20;
export const SEKUNDEN_JE_STARTWERT = 57;
export const MINUTEN = Math.round((STARTWERTE * SEKUNDEN_JE_STARTWERT) / 60);
export const TAG_MS = 86_400_000;

export const EINST_LAUF = 'optuna_laufender_scan';
export const EINST_GESEHEN = 'scan_gesehener_lauf';
export const EINST_BERICHT = 'optuna_last_report';

// Number fields: state field, input id, range.
export const ZAHLFELDER = Object.freeze([
  { feld: 'trainPct', id: 'optuna-train', min: 60, max: 70 },
  { feld: 'trials', id: 'optuna-trials', min: 10, max: 2000 },
  { feld: 'minTrades', id: 'optuna-min-trades', min: 60, max: 10000 },
  { feld: 'minWinRate', id: 'optuna-min-win-rate', min: 40, max: 80 },
]);

export const VORGABEN = Object.freeze({
  trainPct: 65, trials: 500, minTrades: 60, minWinRate: 50, seed: 42, days: 365,
});

// The fields a remembered run carries besides its id.
export const GEMERKTE_FELDER = Object.freeze([
  'symbol', 'loaded', 'days', 'dateFrom', 'dateTo', 'zeitraum', 'zeitraumFest',
  'trainPct', 'trials', 'minTrades', 'minWinRate', 'seed', 'kerzenDauer',
]);

export function neuerZustand() {
  return {
    engine: null,
    symbol: '',
    timeframes: new Set(['30m', '1h']),
    days: 365,
    zeitraum: 'jahr',
    dateFrom: '',
    dateTo: '',
    zeitraumFest: null,
    kalender: null,
    ...VORGABEN,
    loading: false,
    loaded: null,
    jobId: null,
    progress: null,
    results: null,
    restoredAt: null,
    bericht: null,
    berichtLaeuft: false,
    berichtDatei: null,
    s2Error: null,
    refineResult: null,
    refinePasses: 2,
    archiv: [],
    archivOffen: false,
    archivName: '',
    archivGespeichert: false,
    scanAufgeklappt: false,
    bots: [],
    konten: [],
    alertBot: null,
    neuerBot: false,
    neu: null,
    botForm: null,
    botFormQuelle: null,
    botApplied: null,
    einrichtenBusy: false,
  };
}

export const zustand = neuerZustand();

// The last market offer asked: {wert, html, zeit}.
export const angebotCache = { wert: null, html: '', zeit: 0 };

// The last event of each run not yet followed (an event may come before the
// answer that names its run).
export const ungefolgt = new Map();
