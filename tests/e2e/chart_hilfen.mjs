// Helpers of the chart view's page tests: korvex-core with the fake Binance
// and the fake scan service, sources seeded through the commands, and the
// view's window read from the canvas.
import assert from 'node:assert/strict';
import {
  oeffneSeite, starteFake, anFake, ladeBridge, aufruf,
} from './fixture.mjs';
import {
  gestarteteSeite, zeichneAufrufeAuf, setzeEinstellungen, warteBis,
} from './page_hilfen.mjs';

export const ANSICHT = 'section[data-ansicht="chart"]';
export const STUNDE = 3_600_000;
export const TAG = 24 * STUNDE;
export const GESCHLOSSEN = 'http://127.0.0.1:9';

export const ZWOELF = Object.freeze({
  linreg_smooth: 5, linreg_length: 50, ut_key: 2, ut_atr: 10, stc_length: 12, stc_fast: 26,
  stc_slow: 50, stc_factor: 0.5, adx_length: 14, adx_threshold: 20, exhaust_lookback: 5, exhaust_max_fall: 0.03,
});

// An archive package or a last report around a parameter map.
export const paket = (parameters, { symbol = 'NEUUSDT', timeframe = '1h' } = {}) => JSON.stringify({
  fassung: 5, results: { summary: { asset: symbol, timeframe, parameters } }, bericht: null, refineResult: null, refinePasses: 2,
});
export const letzterBericht = (parameters, { symbol = 'NEUUSDT', timeframe = '1h' } = {}) => JSON.stringify({
  saved_at: '2026-01-01T00:00:00.000Z', results: { summary: { asset: symbol, timeframe, parameters } }, bericht: null, bericht_fassung: 5,
});

export async function steuere(basis, pfad, body) {
  const antwort = await anFake(`${basis}${pfad}`, { method: 'PUT', body: JSON.stringify(body) });
  assert.equal(antwort.status, 200, `PUT ${pfad}`);
}

// Waits until no call of the page is open. Polled from outside the page, so
// it works on a page whose clock Playwright holds still.
export function ruhe(page) {
  return warteBis(page, async () => (await import('/js/arbeitet.js')).offeneAufrufe() === 0);
}

// Opens the chart view and waits until its source list is read.
export async function oeffneChart(page) {
  await page.waitForFunction((sel) => {
    if (!document.querySelector(sel)) document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view: 'chart' } }));
    return document.querySelector(sel) !== null;
  }, ANSICHT, { polling: 100, timeout: 30_000 });
  await ruhe(page);
}

// `einstellungen`: settings to seed; `archiv`: rows to save ({name, symbol,
// timeframe, paket}); `scan: false` leaves the scan service unreachable;
// `listing`: {SYMBOL: ms} for the fake Binance; `vorher(page)`: runs before
// the view opens.
export async function chartSeite(t, {
  einstellungen = {}, archiv = [], scan = true, listing = {}, kontext, vorher,
} = {}) {
  const binance = await starteFake(t, 'binance');
  const scanBasis = scan ? await starteFake(t, 'scan') : GESCHLOSSEN;
  if (Object.keys(listing).length > 0) await steuere(binance, '/_listing', listing);
  const { page, korvex } = await oeffneSeite(t, { env: { KORVEX_URL_BINANCE: binance, KORVEX_URL_SCAN: scanBasis }, kontext });
  const aufrufe = zeichneAufrufeAuf(page);
  await gestarteteSeite(page);
  await setzeEinstellungen(page, einstellungen);
  await ladeBridge(page);
  for (const eingang of archiv) {
    const { fehler } = await aufruf(page, 'scan_archiv_speichern', { eingang });
    assert.equal(fehler, undefined, fehler);
  }
  await vorher?.(page);
  await oeffneChart(page);
  return { page, korvex, binance, scan: scanBasis, aufrufe };
}

// Presses "Chart laden" and waits for the chart or the error.
export async function ladeChart(page) {
  await page.click('#chart-laden');
  await page.locator(`${ANSICHT} .chart-info, ${ANSICHT} .chart-leer.error-text`).first().waitFor({ timeout: 60_000 });
  await ruhe(page);
}

// The window as the canvas reflects it.
export async function fenster(page) {
  return page.locator('#chart-canvas').evaluate((c) => ({
    start: Number(c.dataset.start), anzahl: Number(c.dataset.anzahl), streckung: Number(c.dataset.streckung),
  }));
}

// The candle times of the data the view holds.
export function kerzenZeiten(page) {
  return page.evaluate(async () => {
    const { zustand } = await import('/js/ansichten/chart/zustand.js');
    return (zustand.daten?.kerzen ?? []).map((k) => k[0]);
  });
}

export const listingVor = (tage) => ({ NEUUSDT: Math.floor((Date.now() - tage * TAG) / STUNDE) * STUNDE });
