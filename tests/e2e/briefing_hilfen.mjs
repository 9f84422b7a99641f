// Helpers of the briefing view's page tests: korvex-core with a keyring, the
// fake Anthropic and the fakes of the market-data services, the view opened,
// and stored briefings written straight into the program's database.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import path from 'node:path';
import {
  anFake, oeffneSeite, ladeBridge, starteFake, gemeinsamerSchluesselbund,
} from './fixture.mjs';
import { gestarteteSeite, warteAufRuhe, zeichneAufrufeAuf } from './page_hilfen.mjs';
import { navigiere, rufe, SCHLUESSEL } from './assistent_hilfen.mjs';

export const FMP_SCHLUESSEL = 'fmp-test-schluessel-0001';
export const FRED_SCHLUESSEL = 'fred0123456789abcdef0123456789ab';
export const ANSICHT = 'section[data-ansicht="briefing"]';
export const DIALOG = '.briefing-dialog';

// `claude`: the assistant's key stored; `maerkte`: a choice stored before the
// view opens; `schluesselbund`: a keyring of the test's own.
export async function seiteMitBriefing(t, { claude = true, maerkte = null, schluesselbund = null, kontext } = {}) {
  const bund = schluesselbund ?? (await gemeinsamerSchluesselbund());
  const [anthropic, yahoo, fmp, fred, databento] = await Promise.all([
    starteFake(t, 'anthropic', { tokens: [SCHLUESSEL] }),
    starteFake(t, 'yahoo'),
    starteFake(t, 'fmp', { tokens: [FMP_SCHLUESSEL] }),
    starteFake(t, 'fred', { tokens: [FRED_SCHLUESSEL] }),
    starteFake(t, 'databento'),
  ]);
  const env = {
    ...bund,
    KORVEX_URL_ANTHROPIC: anthropic,
    KORVEX_URL_YAHOO: yahoo,
    KORVEX_URL_FMP: fmp,
    KORVEX_URL_FRED: fred,
    KORVEX_URL_DATABENTO: databento,
  };
  const { page, korvex } = await oeffneSeite(t, { env, kontext });
  const aufrufe = zeichneAufrufeAuf(page);
  await gestarteteSeite(page);
  await ladeBridge(page);
  if (claude) assert.equal(await rufe(page, 'save_api_key', { key: SCHLUESSEL }), true);
  if (maerkte) assert.equal(await rufe(page, 'save_market_config', { markets: { markets: maerkte } }), null);
  return {
    page, korvex, aufrufe, schluesselbund: bund, fakes: { anthropic, yahoo, fmp, fred, databento },
  };
}

// Opens the view and waits until its first reload has answered.
export async function oeffneBriefing(page) {
  const geladen = page.waitForResponse((antwort) => antwort.url().endsWith('/ipc/get_market_config'));
  await navigiere(page, 'briefing');
  await page.locator(ANSICHT).waitFor();
  await geladen;
  await warteAufRuhe(page);
}

export function toast(page, text) {
  return page.locator('.toast', { hasText: text }).first().waitFor();
}

// The toast that `aktion` brings, told from those already shown by a mark:
// counting them would miss it when an earlier one runs out meanwhile.
export async function neuerToast(page, auswahl, text, aktion) {
  await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => { t.dataset.gesehen = '1'; }));
  await aktion();
  const neu = page.locator(`${auswahl}:not([data-gesehen])`, { hasText: text }).first();
  await neu.waitFor();
  return neu;
}

export function befehle(aufrufe, name) {
  return aufrufe.filter((a) => a.name === name);
}

async function anFakeJson(url, wert) {
  const antwort = await anFake(url, { method: 'PUT', body: JSON.stringify(wert) });
  assert.equal(antwort.status, 200, await antwort.text());
}

export function setzeKurs(yahoo, symbol, price, previousClose) {
  return anFakeJson(`${yahoo}/_quote`, { symbol, price, previous_close: previousClose });
}

export function setzeSchlagzeilen(fmp, liste) {
  return anFakeJson(`${fmp}/_news`, liste);
}

export function setzeKalender(fmp, liste) {
  return anFakeJson(`${fmp}/_calendar`, liste);
}

export function setzeBeobachtung(fred, series, date, value) {
  return anFakeJson(`${fred}/_observation`, { series, date, value });
}

// Rows of `briefings`, oldest first: {created_at, summary, raw_data (object)}.
export async function schreibeBriefings(datenOrdner, zeilen) {
  const text = (wert) => `'${String(wert).replace(/'/g, "''")}'`;
  const werte = zeilen
    .map((z) => `(${text(z.created_at)}, ${text(JSON.stringify(z.raw_data))}, ${text(z.summary)})`)
    .join(',\n');
  await promisify(execFile)('sqlite3', ['-cmd', '.timeout 10000', path.join(datenOrdner, 'korvex-core.db'),
    `INSERT INTO briefings (created_at, raw_data, summary) VALUES ${werte};`]);
}

export const abschnitt = (status, items = [], message = null) => ({ status, message, items });

// A whole record with every section present.
export function rohdaten(teile = {}) {
  return {
    quotes: abschnitt('ok'),
    earnings: abschnitt('ok'),
    news: abschnitt('ok'),
    macro_data: abschnitt('ok'),
    futures: abschnitt('not_configured'),
    ...teile,
  };
}
