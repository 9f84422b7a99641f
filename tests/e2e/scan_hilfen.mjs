// Helpers of the scan view's page tests after a run: the fake scan service
// scripted over its control paths, the view opened, a finished run's result
// brought to the page by resuming it, and a full result record.
import assert from 'node:assert/strict';
import { oeffneSeite, starteFake, anFake } from './fixture.mjs';
import {
  gestarteteSeite, zeichneAufrufeAuf, setzeEinstellungen, ladeNeu, warteAufRuhe,
} from './page_hilfen.mjs';

export const ANSICHT = 'section[data-ansicht="optuna"]';
export const lauf = (n) => `s${n.toString(16).padStart(24, '0')}`;

export async function steuere(scan, pfad, body) {
  const antwort = await anFake(`${scan}${pfad}`, { method: 'PUT', body: JSON.stringify(body) });
  assert.equal(antwort.status, 200, `PUT ${pfad}`);
}

// Asks for the view until the shell has shown it.
export async function oeffneScan(page) {
  await page.waitForFunction((sel) => {
    if (!document.querySelector(sel)) document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view: 'optuna' } }));
    return document.querySelector(sel) !== null;
  }, ANSICHT, { polling: 100, timeout: 30_000 });
}

export async function umgebung(t, { kontext, env = {} } = {}) {
  const scan = await starteFake(t, 'scan');
  const { page, korvex } = await oeffneSeite(t, { env: { KORVEX_URL_SCAN: scan, ...env }, kontext });
  const aufrufe = zeichneAufrufeAuf(page);
  await gestarteteSeite(page);
  await oeffneScan(page);
  // The view's first load has read the settings a test is about to write.
  await warteAufRuhe(page);
  return { page, korvex, scan, aufrufe };
}

export const args = (aufrufe, name) => aufrufe.filter((a) => a.name === name).map((a) => a.args);

// The twelve strategy values in the order the bot takes them.
export const PARAMETER = {
  linreg_smooth: 3, linreg_length: 21, ut_key: 1.5, ut_atr: 10, stc_length: 12, stc_fast: 26, stc_slow: 50,
  stc_factor: 0.5, adx_length: 14, adx_threshold: 22, exhaust_lookback: 8, exhaust_max_fall: 2.5,
};

export function ergebnisRecord({ accepted = true, gates, warnings = [], asset = 'SOL' } = {}) {
  return {
    accepted,
    gates: gates ?? [{ label: 'Trades', passed: true, value: '180' }],
    warnings,
    duration_seconds: 1234.5,
    summary: {
      asset, timeframe: '1h', parameters: PARAMETER,
      trades_total: 180, trades_train: 120, trades_holdout: 60, win_rate: 55.25, pf_train: 1.9, pf_holdout: 1.75,
      holdout_ratio_pct: 92.1, adx_length: 14, adx_threshold: 22, exhaust_lookback: 8, exhaust_max_fall: 2.5,
      adx_suitable: true, adx_reason: 'trennt gut', mae_worst_pct: 4.2, equity_drawdown_pct: 12.5,
      theoretical_max_leverage: 23.8, recommended_leverage: 18, sl_recommendation: null, sl_case: 'B',
      sl_reason: 'kein Vorteil', reserve_pct: 15, reproducible: true, date_from: '2025-12-17', date_to: '2026-12-17',
    },
  };
}

// A run the page remembers and the service reports finished with `ergebnis`;
// the page is loaded anew and the view opened, so it resumes the run.
export async function ergebnisNachLauf(page, scan, n, ergebnis, gemerkt = {}) {
  const id = lauf(n);
  await warteAufRuhe(page);
  await steuere(scan, '/_stand', { lauf: id, schritte: [{ ok: true, status: 'fertig' }] });
  await steuere(scan, '/_ergebnis', { lauf: id, ergebnis });
  await setzeEinstellungen(page, {
    optuna_laufender_scan: JSON.stringify({
      jobId: id, symbol: 'SOLUSDT', timeframes: ['1h'], trials: 300, trainPct: 68, ...gemerkt,
    }),
    optuna_last_report: '',
  });
  await ladeNeu(page);
  await oeffneScan(page);
  await page.locator('#scan-ergebnis').waitFor({ timeout: 30_000 });
  await warteAufRuhe(page);
  return id;
}
