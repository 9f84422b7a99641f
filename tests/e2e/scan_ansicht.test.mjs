// The scan view against korvex-core and the fake scan service: set-up,
// candle rows, the fields and the period as sent, the progress card from the
// service's scripted /stand replies, stopping, and finding a run again after
// a reload or a restart of the application.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  oeffneSeite, starteFake, anFake, fakeAnfragen, ladeBridge, aufruf, Korvex,
} from './fixture.mjs';
import {
  gestarteteSeite, zeichneAufrufeAuf, einstellung, setzeEinstellungen, ladeNeu, warteAufRuhe, sperre,
} from './page_hilfen.mjs';

const ANSICHT = 'section[data-ansicht="optuna"]';
const lauf = (n) => `s${n.toString(16).padStart(24, '0')}`;

async function steuere(scan, pfad, body) {
  const antwort = await anFake(`${scan}${pfad}`, { method: 'PUT', body: JSON.stringify(body) });
  assert.equal(antwort.status, 200, `PUT ${pfad}`);
}

// Asks for the view until the shell has shown it (after a start the shell
// may not listen yet).
async function oeffneScan(page) {
  await page.waitForFunction((sel) => {
    if (!document.querySelector(sel)) document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view: 'optuna' } }));
    return document.querySelector(sel) !== null;
  }, ANSICHT, { polling: 100, timeout: 30_000 });
}

// `vorDemScan(page)` runs once the shell has started, before the view opens.
async function umgebung(t, { kontext, scan: vorhanden, vorDemScan } = {}) {
  const scan = vorhanden ?? await starteFake(t, 'scan');
  const { page, korvex } = await oeffneSeite(t, { env: { KORVEX_URL_SCAN: scan }, kontext });
  const aufrufe = zeichneAufrufeAuf(page);
  await gestarteteSeite(page);
  await vorDemScan?.(page);
  await oeffneScan(page);
  return { page, korvex, scan, aufrufe };
}

// The view's first load draws it anew when it ends: the engine is known and
// no call of the page is open any more.
async function ersteLadungVorbei(page) {
  await page.locator('#scan-engine .pill:text-matches("bereit")').waitFor({ timeout: 30_000 });
  await warteAufRuhe(page);
}

const args = (aufrufe, name) => aufrufe.filter((a) => a.name === name).map((a) => a.args);
const startKnopf = (page) => page.locator(`${ANSICHT} [data-action="start"]`);

async function ladeKerzen(page, symbol = 'SOLUSDT') {
  // A click during the first load's last drawing would miss the button.
  await ersteLadungVorbei(page);
  await page.fill('#optuna-symbol', symbol);
  await page.locator('#optuna-symbol').dispatchEvent('change');
  await page.click('[data-action="load-candles"]');
  await page.locator('.kerzen-zeile').first().waitFor();
}

test('start waits for a ready engine and candles; rows, the short history and no timeframe', async (t) => {
  const scan = await starteFake(t, 'scan');
  // The service refuses /letzter: the engine is not ready, candles still load.
  await steuere(scan, '/_letzter', { ok: false, text: 'Wartung' });
  const { page } = await umgebung(t, { scan });
  await page.locator(`${ANSICHT} .pill:text("nicht bereit")`).waitFor();
  assert.equal(await startKnopf(page).isDisabled(), true, 'engine not ready');
  await ladeKerzen(page);
  assert.equal(await startKnopf(page).isDisabled(), true, 'not ready, candles loaded');

  await steuere(scan, '/_letzter', { ok: true, lauf: null });
  await page.reload();
  await page.waitForLoadState('domcontentloaded');
  await oeffneScan(page);
  await page.locator(`${ANSICHT} .pill:text("bereit")`).waitFor();
  assert.equal(await startKnopf(page).isDisabled(), true, 'ready, no candles yet');

  // 1h with fewer days than asked.
  await anFake(`${scan}/_kerzen`, {
    method: 'PUT',
    body: JSON.stringify({
      ok: true,
      kerzen: [
        { timeframe: '30m', candles: 17520, first_time: 1735689600, last_time: 1767225600, end_of_history: false },
        { timeframe: '1h', candles: 2400, first_time: 1758585600, last_time: 1767225600, end_of_history: true },
      ],
    }),
  });
  await ladeKerzen(page);
  assert.equal(await startKnopf(page).isDisabled(), false);
  const zeilen = await page.locator('.kerzen-zeile').allTextContents();
  assert.equal(zeilen.length, 2);
  assert.match(zeilen[0], /17\.520 Kerzen/);
  assert.doesNotMatch(zeilen[0], /zu kurz/);
  assert.match(zeilen[1], /2\.400 Kerzen.*zu kurz/s);
  await page.locator('#scan-asset .warnung:text("Binance hat für mindestens einen Zeitrahmen")').waitFor();

  // No timeframe: only the banner, no call.
  // Each tick draws the view anew.
  for (const tf of ['30m', '1h']) await page.click(`#scan-asset input[data-timeframe="${tf}"]`);
  assert.equal(await page.locator('#scan-asset input[type=checkbox]:checked').count(), 0);
  const vorher = (await fakeAnfragen(scan)).filter((a) => a.path === '/scan/v1/kerzen').length;
  await page.click('[data-action="load-candles"]');
  await page.locator('.error-text:text("Mindestens ein Zeitrahmen muss angehakt sein.")').waitFor();
  await warteAufRuhe(page);
  assert.equal((await fakeAnfragen(scan)).filter((a) => a.path === '/scan/v1/kerzen').length, vorher);
  assert.equal(await page.locator('.kerzen-zeile').count(), 2, 'rows kept');
});

test('number fields, defaults and the period as sent with the order', async (t) => {
  // A zone west of UTC: the local date of UTC midnight is the day before.
  const { page, aufrufe } = await umgebung(t, { kontext: { timezoneId: 'America/New_York' } });
  await ladeKerzen(page);
  const setze = async (id, text) => {
    await page.fill(`#${id}`, text);
    await page.locator(`#${id}`).dispatchEvent('change');
  };
  const wert = (id) => page.locator(`#${id}`).inputValue();
  await setze('optuna-train', '75');
  assert.equal(await wert('optuna-train'), '70');
  await setze('optuna-train', '62,5');
  assert.equal(await wert('optuna-train'), '62,5');
  await setze('optuna-trials', 'abc');
  assert.equal(await wert('optuna-trials'), '500');
  await setze('optuna-min-trades', '5');
  assert.equal(await wert('optuna-min-trades'), '60');

  await page.click('[data-action="range-eigen"]');
  await setze('optuna-from', '2024-03-01');
  await setze('optuna-to', '2024-03-31');
  await page.click('[data-action="load-candles"]');
  await warteAufRuhe(page);
  assert.equal(args(aufrufe, 'load_candles_from_binance').at(-1).days, 30);
  await startKnopf(page).click();
  await page.locator('#scan-fortschritt').waitFor();
  const config = args(aufrufe, 'optuna_start_optimization').at(-1).config;
  assert.equal(config.train_pct, 0.625);
  assert.equal(config.trials, 500);
  assert.equal(config.min_trades, 60);
  assert.equal(config.date_from, '2024-02-29');
  assert.equal(config.date_to, '2024-03-31');
  assert.equal(config.symbol, 'SOLUSDT');

  await page.click('[data-action="abort"]');
  await page.locator('#scan-einstellungen').waitFor();
  // The calendar: September 2024 begins on a Sunday.
  await setze('optuna-to', '2024-09-15');
  await page.click('[data-action="kalender-bis"]');
  const zellen = page.locator('.kal-gitter > .kal-tag');
  const grau = await zellen.evaluateAll((els) => els.slice(0, 7).map((e) => e.classList.contains('kal-grau')));
  assert.deepEqual(grau, [true, true, true, true, true, true, false]);
  // An end picked before the start swaps the two.
  await setze('optuna-from', '2024-05-20');
  await setze('optuna-to', '2024-05-31');
  await page.click('[data-action="kalender-bis"]');
  await page.click('[data-action="kalender-tag"][data-datum="2024-05-10"]');
  assert.equal(await wert('optuna-from'), '2024-05-10');
  assert.equal(await wert('optuna-to'), '2024-05-20');

  await page.click('[data-action="defaults"]');
  assert.equal(await wert('optuna-train'), '65');
  assert.equal(await page.locator('#optuna-from').count(), 0, 'back to the last year');
  await startKnopf(page).click();
  await page.locator('#scan-fortschritt').waitFor();
  const jahr = args(aufrufe, 'optuna_start_optimization').at(-1).config;
  assert.equal(jahr.date_to, null);
  assert.equal(jahr.train_pct, 0.65);
  assert.deepEqual(jahr.timeframes, ['30m', '1h']);
});

// What the stage line shows, in turn, while the service reports these stages.
const STUFEN = [
  ['Startwert 3 von 20 (Seed 44)', 'Startwert 3 von 20 (Seed 44)'],
  ['30m mit ADX', '30m mit ADX'],
  ['1h ohne ADX', '1h ohne ADX'],
  ['start', 'Start'],
  ['fertig', 'fertig'],
  ['kerzen', 'Kerzen werden geladen'],
  ['<img src=x onerror="window.boese=1">', '<img src=x onerror="window.boese=1">'],
];

test('the stage table, another run, a hostile text, stopping', async (t) => {
  const { page, scan } = await umgebung(t);
  await ladeKerzen(page);
  const id = lauf(1);
  const laeuft = (stage, i) => ({ ok: true, status: 'laeuft', fortschritt: { stage, current: i, total: 20000, percent: i * 10, best_holdout_pf: i ? 1.25 : 0 } });
  await steuere(scan, '/_stand', {
    lauf: id,
    schritte: [{ ok: true, status: 'wartet', platz: 4 }, { ok: true, status: 'wartet', platz: 0 }, ...STUFEN.map(([s], i) => laeuft(s, i))],
  });
  await page.evaluate(() => {
    window.stufen = [];
    new MutationObserver(() => {
      const text = document.querySelector('#scan-fortschritt .stufe')?.textContent;
      if (text && window.stufen.at(-1) !== text) window.stufen.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await startKnopf(page).click();
  const erwartet = ['In der Warteschlange: 4 Scans vor dir', 'Gleich geht es los', ...STUFEN.map(([, s]) => s)];
  await page.waitForFunction((n) => window.stufen.includes(n), erwartet.at(-1), { timeout: 60_000 });
  const gesehen = await page.evaluate(() => window.stufen);
  // On a busy machine the new progress card can be drawn with the run's
  // first stage before the service's first report arrives.
  const vorBericht = gesehen[0] === 'Start' && gesehen[1] === erwartet[0] ? 1 : 0;
  assert.deepEqual(gesehen.slice(vorBericht).filter((s) => erwartet.includes(s)), erwartet);
  assert.equal(await page.evaluate(() => window.boese), undefined);
  assert.match(await page.locator('.fortschritt-zeile').textContent(), /60,0 %.*bester Holdout: PF 1,25/);

  // An event of another run changes nothing.
  await ladeBridge(page);
  const vorher = await page.locator(ANSICHT).innerHTML();
  await aufruf(page, 'test_ereignis', { name: 'optuna-progress', payload: { job_id: lauf(99), status: 'done', stage: 'fertig' } });
  await warteAufRuhe(page);
  assert.equal(await page.locator(ANSICHT).innerHTML(), vorher);

  // Stopping: the settings card at once; the run's final event follows.
  await page.click('[data-action="abort"]');
  await page.locator('#scan-einstellungen').waitFor();
  await page.locator('.toast:text("Lauf abgebrochen.")').waitFor({ timeout: 30_000 });
  assert.equal(await einstellung(page, 'optuna_laufender_scan'), '');
  assert.equal(await einstellung(page, 'scan_gesehener_lauf'), id);
});

test('a run is found again after a restart and finishes', async (t) => {
  const scan = await starteFake(t, 'scan');
  const id = lauf(1);
  await steuere(scan, '/_stand', { lauf: id, schritte: [{ ok: true, status: 'laeuft', fortschritt: { stage: 'start', current: 5, total: 20000, percent: 12.5 } }] });
  const { page, korvex } = await umgebung(t, { scan });
  await ladeKerzen(page, 'ethusdt');
  await page.fill('#optuna-trials', '800');
  await page.locator('#optuna-trials').dispatchEvent('change');
  await startKnopf(page).click();
  await page.locator('.fortschritt-zeile .prozent:text-is("12,5 %")').waitFor({ timeout: 30_000 });
  await page.close();
  await korvex.beende();

  const polls = () => fakeAnfragen(scan).then((l) => l.filter((a) => a.path === '/scan/v1/stand' && JSON.parse(a.body).lauf === id).length);
  const vorher = await polls();
  const beginn = performance.now();
  const zweiter = await oeffneSeite(t, { env: { KORVEX_URL_SCAN: scan }, wieder: korvex });
  await oeffneScan(zweiter.page);
  await zweiter.page.locator('.fortschritt-zeile .prozent:text-is("12,5 %")').waitFor({ timeout: 30_000 });
  // Measured, not asserted.
  t.diagnostic(`process start to the progress card again: ${Math.round(performance.now() - beginn)} ms`);
  assert.equal(await zweiter.page.inputValue('#optuna-symbol'), 'ETHUSDT');
  assert.equal(await zweiter.page.locator('.kerzen-zeile').count(), 2, 'remembered rows');
  assert.ok((await polls()) > vorher, 'the same run is polled again');

  await steuere(scan, '/_stand', { lauf: id, schritte: [{ ok: true, status: 'fertig' }] });
  await zweiter.page.locator('.toast:text("Fertig — alle Qualitätstore erfüllt.")').waitFor({ timeout: 30_000 });
  await zweiter.page.locator('#scan-einstellungen .pill:text("Erledigt")').waitFor();
  const bericht = JSON.parse(await einstellung(zweiter.page, 'optuna_last_report'));
  assert.deepEqual(Object.keys(bericht), ['saved_at', 'results', 'bericht', 'bericht_fassung']);
  assert.equal(bericht.bericht_fassung, 5);
  assert.equal(bericht.results.summary.asset, 'SOL');
  assert.equal(await einstellung(zweiter.page, 'optuna_laufender_scan'), '');
  await zweiter.korvex.beende();
});

test('unknown and damaged remembered runs are forgotten; the service\'s last run is adopted once', async (t) => {
  const { page, scan, aufrufe } = await umgebung(t);
  const neu = async () => {
    await ladeNeu(page);
    await oeffneScan(page);
    await warteAufRuhe(page);
  };
  for (const text of ['{kaputt', '{"symbol":"SOL"}']) {
    await setzeEinstellungen(page, { optuna_laufender_scan: text });
    await neu();
    assert.equal(await einstellung(page, 'optuna_laufender_scan'), '', text);
  }
  // An id the back end does not know as a run.
  await setzeEinstellungen(page, { optuna_laufender_scan: JSON.stringify({ jobId: 'kein-lauf', symbol: 'BTCUSDT' }) });
  await neu();
  assert.equal(await einstellung(page, 'optuna_laufender_scan'), '');
  assert.equal(await page.locator('#scan-einstellungen').count(), 1, 'set-up');
  assert.equal(await page.locator('.error-banner').count(), 0, 'silently');

  // The service reports a waiting run this computer has not seen.
  const fremd = lauf(42);
  await steuere(scan, '/_letzter', {
    ok: true, lauf: fremd, status: 'wartet',
    auftrag: { symbol: 'LINKUSDT', timeframes: ['1h'], train_pct: 0.68, trials: 300, min_trades: 80, min_win_rate: 55, seed: 7 },
  });
  await steuere(scan, '/_stand', { lauf: fremd, schritte: [{ ok: true, status: 'wartet', platz: 2 }] });
  await neu();
  await page.locator('.stufe:text("In der Warteschlange: 2 Scans vor dir")').waitFor({ timeout: 30_000 });
  assert.equal(await page.inputValue('#optuna-symbol'), 'LINKUSDT');
  assert.equal(await einstellung(page, 'scan_gesehener_lauf'), fremd);
  // Forgotten here: not adopted again.
  await page.click('[data-action="abort"]');
  await setzeEinstellungen(page, { optuna_laufender_scan: '' });
  const wieder = args(aufrufe, 'optuna_wiederaufnehmen').length;
  await neu();
  assert.equal(args(aufrufe, 'optuna_wiederaufnehmen').length, wieder, 'not resumed again');
  assert.equal(await page.locator('#scan-fortschritt').count(), 0);
  assert.equal(await einstellung(page, 'optuna_laufender_scan'), '');
});

test('the market offer is asked once per symbol within ten minutes', async (t) => {
  const { page, aufrufe } = await umgebung(t);
  // Typed text during the first load has a test of its own below.
  await ersteLadungVorbei(page);
  const gefragt = () => args(aufrufe, 'markt_angebot').map((a) => a.symbol);
  // The offer's place is filled anew once the typed text is handled, from
  // the cache or from an answer.
  const tippe = async (text) => {
    await page.evaluate(() => { document.querySelector('#optuna-angebot').innerHTML = '<i id="marke"></i>'; });
    await page.fill('#optuna-symbol', text);
    await page.locator('#marke').waitFor({ state: 'detached' });
  };
  await tippe('SOL');
  await tippe('SOL');
  await tippe('ETH');
  await tippe('SOL');
  assert.deepEqual(gefragt(), ['SOL', 'ETH', 'SOL'], JSON.stringify(aufrufe.map((a) => a.name)));
});

test('a symbol typed while the view first loads keeps its caret and is asked for once', async (t) => {
  // The engine's status and the offer's answer are held: the first load
  // draws the view (and takes the field's text once more) while the typed
  // text waits for its answer.
  const halte = () => {
    let frei;
    const freigabe = new Promise((weiter) => { frei = weiter; });
    return { freigabe, frei };
  };
  const engine = halte();
  const angebot = halte();
  const { page, aufrufe } = await umgebung(t, {
    vorDemScan: async (p) => {
      await p.route('**/ipc/optuna_engine_status', async (route) => {
        await engine.freigabe;
        await route.continue();
      });
      await p.route('**/ipc/markt_angebot', async (route) => {
        await angebot.freigabe;
        await route.continue();
      });
    },
  });
  const gefragt = page.waitForRequest('**/ipc/markt_angebot');
  await page.fill('#optuna-symbol', 'SOL');
  await gefragt;
  engine.frei();
  await page.locator('#scan-engine .pill:text-matches("bereit")').waitFor({ timeout: 30_000 });
  angebot.frei();
  await warteAufRuhe(page);
  const feld = await page.evaluate(() => {
    const el = document.querySelector('#optuna-symbol');
    return { wert: el.value, fokus: document.activeElement === el, caret: el.selectionStart };
  });
  assert.deepEqual(feld, { wert: 'SOL', fokus: true, caret: 3 });
  assert.deepEqual(args(aufrufe, 'markt_angebot'), [{ symbol: 'SOL' }]);
  // The shared answer filled the cache.
  await page.evaluate(() => { document.querySelector('#optuna-angebot').innerHTML = '<i id="marke"></i>'; });
  await page.fill('#optuna-symbol', 'SOL');
  await page.locator('#marke').waitFor({ state: 'detached' });
  assert.deepEqual(args(aufrufe, 'markt_angebot'), [{ symbol: 'SOL' }]);
});

test('the market offer is asked again once its ten minutes are over', async (t) => {
  const { page, aufrufe } = await umgebung(t);
  await ersteLadungVorbei(page);
  await page.clock.install();
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  const gefragt = () => args(aufrufe, 'markt_angebot').length;
  await page.evaluate(() => { document.querySelector('#optuna-angebot').innerHTML = '<i id="marke"></i>'; });
  await page.fill('#optuna-symbol', 'SOL');
  await page.locator('#optuna-symbol').dispatchEvent('change');
  await page.clock.runFor(700);
  await page.locator('#marke').waitFor({ state: 'detached' });
  assert.equal(gefragt(), 1);
  // Ticking a box draws the view, which takes the field's text once more;
  // the answer above was kept at the paused clock's time.
  const zeichneNeu = () => page.click('#scan-asset input[data-timeframe="30m"]');
  await page.clock.fastForward(599_999);
  await zeichneNeu();
  await sperre(page);
  assert.equal(gefragt(), 1, 'younger than ten minutes: from the cache');
  await page.clock.runFor(1);
  const wieder = page.waitForRequest('**/ipc/markt_angebot', { timeout: 10_000 });
  await zeichneNeu();
  await wieder;
  assert.deepEqual(args(aufrufe, 'markt_angebot'), [{ symbol: 'SOL' }, { symbol: 'SOL' }]);
});

test('on a handheld screen a result gives way to the card "Scan erledigt"', async (t) => {
  const { page, scan } = await umgebung(t, { kontext: { viewport: { width: 390, height: 844 } } });
  await ladeKerzen(page);
  // No result yet: the set-up.
  assert.equal(await page.locator('#scan-einstellungen').count(), 1);
  assert.equal(await page.locator('#scan-erledigt').count(), 0);
  const id = lauf(1);
  await steuere(scan, '/_stand', { lauf: id, schritte: [{ ok: true, status: 'laeuft', fortschritt: { stage: 'start', current: 1, total: 20000, percent: 5 } }] });
  await startKnopf(page).click();
  await page.locator('.fortschritt-zeile .prozent:text-is("5,0 %")').waitFor({ timeout: 30_000 });
  assert.equal(await page.locator('#scan-erledigt').count(), 0, 'a run shows its progress');

  // A result with a parameter set, so the final-report card stands beside
  // the card (a rejected one builds no report by itself).
  await steuere(scan, '/_ergebnis', { lauf: id, ergebnis: { accepted: false, summary: { asset: 'SOL', parameters: { rsi_laenge: 14 } } } });
  await steuere(scan, '/_stand', { lauf: id, schritte: [{ ok: true, status: 'fertig' }] });
  const karte = page.locator('#scan-erledigt');
  await karte.waitFor({ timeout: 30_000 });
  assert.equal(await karte.locator('h2').textContent(), 'Scan erledigt');
  assert.equal(await karte.locator('.pill').textContent(), 'Erledigt');
  assert.equal(await karte.locator('p').textContent(), 'SOL: Kerzen, Einstellungen und Scan sind abgeschlossen, der Bericht steht darunter.');
  for (const weg of ['#scan-asset', '#scan-einstellungen', '#scan-fortschritt', '#scan-ergebnis']) {
    assert.equal(await page.locator(weg).count(), 0, weg);
  }
  assert.equal(await page.locator('#scan-engine').count(), 1);
  assert.equal(await page.locator('#scan-bericht').count(), 1);

  await karte.locator('[data-action="scan-aufklappen"]').click();
  await page.locator('#scan-einstellungen .pill:text("Erledigt")').waitFor();
  assert.equal(await page.locator('#scan-asset').count(), 1);
  assert.equal(await page.locator('#scan-ergebnis').count(), 1);
  assert.equal(await page.locator('#scan-erledigt').count(), 0);
});

test('a run that ended before its resume answer arrived shows its result', async (t) => {
  const { page, scan } = await umgebung(t);
  // The resume answer reaches the page only after the run's final event did:
  // the order in which a run that ended meanwhile is usually met.
  await page.route('**/ipc/optuna_wiederaufnehmen', async (route) => {
    const { jobId } = JSON.parse(route.request().postData());
    const antwort = await route.fetch();
    await page.waitForFunction((id) => window.enden?.includes(id), jobId, { timeout: 30_000 });
    await route.fulfill({ response: antwort });
  });
  // The held answer sets that order on every load; the later loads meet it
  // again with earlier finished runs known to the program.
  for (let i = 1; i <= 3; i += 1) {
    const id = lauf(100 + i);
    await steuere(scan, '/_stand', { lauf: id, schritte: [{ ok: true, status: 'fertig' }] });
    await setzeEinstellungen(page, { optuna_laufender_scan: '', optuna_last_report: '' });
    await ladeNeu(page);
    await ladeBridge(page);
    await page.evaluate(async () => {
      window.enden = [];
      window.bridge.listen('optuna-progress', (p) => { if (p?.status !== 'running') window.enden.push(p?.job_id); });
      await window.bridge.verbunden();
    });
    // The run is remembered only once the test listens and the scan view is
    // not shown, so the view meets it when it is opened below.
    await page.evaluate(() => document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view: 'uebersicht' } })));
    await page.locator(ANSICHT).waitFor({ state: 'detached' });
    await setzeEinstellungen(page, { optuna_laufender_scan: JSON.stringify({ jobId: id, symbol: 'SOLUSDT' }) });
    await oeffneScan(page);
    await page.locator('#scan-einstellungen .pill:text("Erledigt")').waitFor({ timeout: 30_000 });
    assert.equal(await page.locator('#scan-fortschritt').count(), 0, `reload ${i}`);
    assert.notEqual(await einstellung(page, 'optuna_last_report'), '', `reload ${i}`);
  }
});
