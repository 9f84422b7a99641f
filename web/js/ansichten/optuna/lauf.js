// A run from start to end: starting, stopping, the progress events, the
// result of a finished run, resuming the remembered run and adopting the
// service's last one.
import {
  rufeAuf, rufeSicher, leseEinstellung, schreibeEinstellung, zeigeFehler, zeigeMeldung, uebersetze,
} from '../../seite.js';
import { fehlerText } from '../bots/server_karte.js';
import {
  zustand as z, ungefolgt, STARTWERTE, GEMERKTE_FELDER, EINST_LAUF, EINST_GESEHEN,
} from './zustand.js';
import { scanZeitraum, zeitraumZuruecksetzen, lokalesDatum, utcDatum } from './zeitraum.js';
import { ergebnisVergessen, letztenBerichtSchreiben, parameterSatz } from './ergebnis.js';
import { berichtBauen } from './abschluss.js';
import { zeichneNeu as zeichne } from './zeichnen.js';

export { beimZeichnen } from './zeichnen.js';

const ENDE_LAUFEND = 'running';

function gemerkterLauf(jobId) {
  const record = { jobId };
  for (const feld of GEMERKTE_FELDER) record[feld] = z[feld];
  record.timeframes = [...z.timeframes];
  return record;
}

// ---------- the result ----------

export async function ergebnisHolen() {
  z.scanAufgeklappt = false;
  Object.assign(z, { refineResult: null, s2Error: null, restoredAt: null });
  await schreibeEinstellung(EINST_LAUF, '');
  try {
    z.results = await rufeAuf('optuna_optimization_results', { jobId: z.jobId });
    await letztenBerichtSchreiben();
    if (z.results?.accepted === true) zeigeMeldung(uebersetze('optuna.done_accepted'), 'ok');
    else zeigeMeldung(uebersetze('optuna.done_rejected'), 'info');
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  }
  zeichne();
  // An accepted result gets its report at once.
  if (z.results?.accepted === true && parameterSatz()) await berichtBauen();
}

// ---------- events ----------

export async function ereignis(p) {
  if (!p || typeof p !== 'object' || !p.job_id) return;
  if (p.job_id !== z.jobId) {
    // Its run may be named by an answer still on its way.
    ungefolgt.set(p.job_id, p);
    return;
  }
  ungefolgt.delete(p.job_id);
  if (p.status === ENDE_LAUFEND) {
    z.progress = p;
    zeichne();
    return;
  }
  z.progress = null;
  await schreibeEinstellung(EINST_LAUF, '');
  if (p.status === 'done') {
    await ergebnisHolen();
  } else if (p.status === 'failed') {
    zeigeFehler(p.error || uebersetze('optuna.failed'));
    zeichne();
  } else {
    zeigeMeldung(uebersetze('optuna.aborted'), 'info');
    zeichne();
  }
}

// After an answer named the run: its event that came first, if the run is
// still followed.
async function nachgeholt(jobId) {
  const frueher = ungefolgt.get(jobId);
  ungefolgt.delete(jobId);
  if (frueher && z.jobId === jobId && z.progress) await ereignis(frueher);
}

// ---------- start and stop ----------

export async function starten() {
  await ergebnisVergessen();
  zeitraumZuruecksetzen(z);
  const { von, bis } = scanZeitraum(z);
  const timeframes = [...z.timeframes];
  const config = {
    symbol: z.symbol.trim().toUpperCase(),
    timeframes,
    train_pct: z.trainPct / 100,
    trials: z.trials,
    min_trades: z.minTrades,
    min_win_rate: z.minWinRate,
    seed: z.seed,
    date_from: lokalesDatum(von),
    date_to: bis === null ? null : lokalesDatum(bis),
  };
  let jobId;
  try {
    jobId = await rufeAuf('optuna_start_optimization', { config });
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
    zeichne();
    return;
  }
  // Remembered before the view follows the run: an event in between waits.
  const progress = {
    job_id: jobId, stage: 'start', current: 0, total: z.trials * timeframes.length * STARTWERTE, percent: 0,
  };
  await schreibeEinstellung(EINST_GESEHEN, jobId);
  await schreibeEinstellung(EINST_LAUF, JSON.stringify(gemerkterLauf(jobId)));
  z.jobId = jobId;
  z.progress = progress;
  zeichne();
  await nachgeholt(jobId);
}

export async function abbrechen() {
  const jobId = z.jobId;
  z.progress = null;
  zeichne();
  if (jobId) await rufeSicher('optuna_stop_optimization', { jobId }, null);
}

// ---------- resume and adopt ----------

// One resume at a time: a view shown again while one is under way waits for it
// instead of resuming the same run a second time.
let wiederaufnahme = null;
export function wiederaufnehmen() {
  wiederaufnahme ??= einmalWiederaufnehmen().finally(() => { wiederaufnahme = null; });
  return wiederaufnahme;
}

async function einmalWiederaufnehmen() {
  if (z.jobId) return;
  const text = await leseEinstellung(EINST_LAUF);
  if (!text) return;
  let record = null;
  try {
    record = JSON.parse(text);
  } catch {
    record = null;
  }
  if (!record || typeof record !== 'object' || typeof record.jobId !== 'string' || !record.jobId) {
    await schreibeEinstellung(EINST_LAUF, '');
    return;
  }
  let antwort;
  try {
    antwort = await rufeAuf('optuna_wiederaufnehmen', { jobId: record.jobId });
  } catch (fehler) {
    const meldung = fehlerText(fehler);
    if (meldung.includes('Unbekannter Lauf')) await schreibeEinstellung(EINST_LAUF, '');
    else zeigeFehler(meldung);
    return;
  }
  for (const feld of GEMERKTE_FELDER) if (feld in record) z[feld] = record[feld];
  z.timeframes = new Set(Array.isArray(record.timeframes) ? record.timeframes : []);
  Object.assign(z, { results: null, restoredAt: null, bericht: null });
  z.jobId = record.jobId;
  if (antwort?.status === ENDE_LAUFEND) {
    z.progress = antwort;
  } else if (antwort?.status === 'done') {
    z.progress = null;
    await ergebnisHolen();
  } else {
    z.progress = null;
    await schreibeEinstellung(EINST_LAUF, '');
    if (antwort?.status === 'failed') zeigeFehler(antwort.error || uebersetze('optuna.failed'));
  }
  zeichne();
  await nachgeholt(record.jobId);
}

const UEBERNEHMBAR = new Set(['wartet', 'laeuft', 'fertig']);

export async function uebernehmen(jetzt = Date.now()) {
  if (z.jobId || (await leseEinstellung(EINST_LAUF))) return;
  let antwort;
  try {
    antwort = await rufeAuf('scan_letzter', {});
  } catch {
    return;
  }
  const lauf = antwort?.lauf;
  if (typeof lauf !== 'string' || !lauf || !UEBERNEHMBAR.has(antwort.status)) return;
  if (lauf === (await leseEinstellung(EINST_GESEHEN))) return;
  const a = antwort.auftrag && typeof antwort.auftrag === 'object' ? antwort.auftrag : {};
  const record = {
    jobId: lauf,
    symbol: a.symbol ?? z.symbol,
    timeframes: Array.isArray(a.timeframes) ? a.timeframes : [...z.timeframes],
    trainPct: Math.round((typeof a.train_pct === 'number' ? a.train_pct : 0.65) * 100),
    trials: a.trials ?? z.trials,
    minTrades: a.min_trades ?? z.minTrades,
    minWinRate: a.min_win_rate ?? z.minWinRate,
    seed: a.seed ?? z.seed,
  };
  if (a.date_from) Object.assign(record, { zeitraum: 'eigen', dateFrom: a.date_from, dateTo: a.date_to ?? utcDatum(jetzt) });
  await schreibeEinstellung(EINST_GESEHEN, lauf);
  await schreibeEinstellung(EINST_LAUF, JSON.stringify(record));
  await wiederaufnehmen();
}
