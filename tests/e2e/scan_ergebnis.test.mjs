// The scan view after a run, against korvex-core and the fake scan service:
// the result card, the final report built by the back end from the fake's
// trade list, the last result kept across reloads, and the archive.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ladeBridge, aufruf } from './fixture.mjs';
import {
  einstellung, setzeEinstellungen, ladeNeu, warteAufRuhe,
} from './page_hilfen.mjs';
import {
  ANSICHT, steuere, oeffneScan, umgebung, args, PARAMETER, ergebnisRecord, ergebnisNachLauf,
} from './scan_hilfen.mjs';

const TAG_MS = 86_400_000;

test('an accepted result after a resumed run builds its report; a reload brings both back, version 4 only the result', async (t) => {
  const { page, scan, aufrufe } = await umgebung(t);
  await ergebnisNachLauf(page, scan, 1, ergebnisRecord());
  await page.locator('.toast:text("Fertig — alle Qualitätstore erfüllt.")').waitFor();
  await page.locator('#scan-bericht #bericht').waitFor({ timeout: 30_000 });
  await warteAufRuhe(page);

  const karte = page.locator('#scan-ergebnis');
  assert.equal(await karte.locator('.pill').textContent(), 'verwendbar');
  assert.match(await karte.textContent(), /Scan fertig\. SOL · 1h — ein Parametersatz ist gefunden\./);
  assert.match(await karte.textContent(), /Der Abschlussbericht entsteht darunter von selbst\./);
  assert.equal(await karte.locator('.tore').count(), 0, 'no gates for an accepted result');
  assert.equal(await page.locator('#scan-bericht .card-head .pill').textContent(), 'Erledigt');

  const gebaut = args(aufrufe, 'build_report');
  assert.equal(gebaut.length, 1);
  const a = gebaut[0];
  assert.equal(a.symbol, 'SOL');
  assert.equal(a.timeframe, '1h');
  assert.equal(a.puffer, 0.15);
  assert.equal(a.startkapital, 1000);
  assert.equal(a.bisMs, null);
  assert.equal(a.kerzenDatei, null);
  assert.ok(Math.abs(Date.now() - 365 * TAG_MS - a.vonMs) < 10 * 60_000, 'a year back from now');
  assert.deepEqual(a.parameter, PARAMETER);

  const gespeichert = JSON.parse(await einstellung(page, 'optuna_last_report'));
  assert.deepEqual(Object.keys(gespeichert), ['saved_at', 'results', 'bericht', 'bericht_fassung']);
  assert.equal(gespeichert.bericht_fassung, 5);
  const b = gespeichert.bericht;
  assert.equal(b.symbol, 'SOL');
  const { wert: version } = await aufruf(page, 'get_app_version', {});
  assert.equal(b.fassung, version);
  // 300 trials, one timeframe, 20 start values; 68 % training.
  assert.equal(b.versuche, 6000);
  assert.equal(b.scan_versuche, 6000);
  assert.equal(b.vorgabe_versuche, 10000);
  assert.equal(b.feinschliff_versuche, 0);
  assert.equal(b.holdout_pct, 32);
  assert.deepEqual(b.dauer_teile, { kerzen_s: 0, suche_s: 1234.5, kette_s: 0 });
  assert.equal(b.dauer_s, 1235);
  assert.equal(b.kerzen, null);
  assert.equal(b.zeitraum_satz, 'in einem Jahr');
  assert.deepEqual(b.parameter, PARAMETER);

  // The saved file's line stays through a drawing of the view.
  await page.click('#bericht [data-action="bericht-datei"]');
  await page.locator('.toast:text-matches("Bericht gespeichert: ")').waitFor();
  await page.locator('#scan-bericht .bericht-gespeichert').waitFor();
  await page.click('[data-action="range-eigen"]');
  assert.equal(await page.locator('#scan-bericht .bericht-gespeichert').count(), 1);
  assert.match(await page.locator('#scan-bericht .bericht-gespeichert').textContent(), /Gespeichert in .*\.html/);
  await page.click('[data-action="range-jahr"]');
  // "Öffnen" after the drawing still knows the file.
  await page.route('**/ipc/bericht_oeffnen', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: 'null' }));
  await page.click('#scan-bericht [data-action="bericht-oeffnen"]');
  await warteAufRuhe(page);
  const pfad = args(aufrufe, 'bericht_oeffnen').at(-1)?.pfad;
  assert.match(String(pfad), /\.html$/);
  assert.equal(args(aufrufe, 'bericht_oeffnen').length, 1);

  await ladeNeu(page);
  await oeffneScan(page);
  await page.locator('#scan-ergebnis .wiederhergestellt').waitFor({ timeout: 30_000 });
  assert.match(await page.locator('#scan-ergebnis .wiederhergestellt').textContent(), /^Wiederhergestellter Bericht vom: \d\d[./]\d\d[./]\d\d$/);
  await page.locator('#scan-bericht #bericht').waitFor();
  assert.equal(args(aufrufe, 'build_report').length, 1, 'not built again');

  // A report of version 4 is left out; its result stays. An older version 5
  // report keeps its whole duration as the chain's part.
  const alt = { ...gespeichert, bericht_fassung: 4 };
  await setzeEinstellungen(page, { optuna_last_report: JSON.stringify(alt) });
  await ladeNeu(page);
  await oeffneScan(page);
  await page.locator('#scan-ergebnis').waitFor({ timeout: 30_000 });
  await warteAufRuhe(page);
  assert.equal(await page.locator('#bericht').count(), 0);
  assert.equal(await page.locator('#scan-bericht [data-action="bericht-bauen"]').textContent(), 'Bericht erstellen');

  const ohneTeile = { ...gespeichert.bericht, dauer_s: 100 };
  delete ohneTeile.dauer_teile;
  await setzeEinstellungen(page, { optuna_last_report: JSON.stringify({ ...gespeichert, bericht: ohneTeile }) });
  await ladeNeu(page);
  await oeffneScan(page);
  await page.locator('#scan-bericht #bericht').waitFor({ timeout: 30_000 });
  await warteAufRuhe(page);
  await page.fill('#archiv-name', 'ALT');
  await page.click('[data-action="archiv-speichern"]');
  await page.locator('.toast:text("„ALT“ abgelegt.")').waitFor();
  await ladeBridge(page);
  const liste = (await aufruf(page, 'scan_archiv_liste', {})).wert;
  const paket = JSON.parse((await aufruf(page, 'scan_archiv_laden', { id: liste[0].id })).wert);
  assert.deepEqual(paket.bericht.dauer_teile, { kerzen_s: null, suche_s: 1234.5, kette_s: 100 });
  assert.equal(paket.bericht.dauer_s, 1335);

  // A damaged stored text is emptied; one without a result's summary is left alone.
  for (const [text, danach] of [['{kaputt', ''], ['{"results":{}}', '{"results":{}}']]) {
    await setzeEinstellungen(page, { optuna_last_report: text });
    await ladeNeu(page);
    await oeffneScan(page);
    await warteAufRuhe(page);
    assert.equal(await einstellung(page, 'optuna_last_report'), danach, text);
    assert.equal(await page.locator('#scan-ergebnis').count(), 0, text);
  }
});

const GEKOPIERT = [
  'Asset:                  SOL',
  'Timeframe:              1h',
  'Parameter:              linreg_smooth=3, linreg_length=21, ut_key=1.5, ut_atr=10, stc_length=12, stc_fast=26, stc_slow=50, stc_factor=0.5, adx_length=14, adx_threshold=22, exhaust_lookback=8, exhaust_max_fall=2.5',
  'ADX Länge:              14',
  'ADX Schwelle:           22',
  'Lookback:               8',
  'MaxAbfall:              2.5',
  'ADX-Filter geeignet:    Ja — trennt gut',
  'Trades gesamt:          180',
  'Win-Rate:               55.25 %',
  'PF Training:            1.9',
  'PF Holdout:             1.75',
  'Holdout/Training:       92.1 %',
  'MAE (worst):            4.2 %',
  'Equity-Drawdown:        12.5 %',
  'Theoretisches MaxLev:   entfällt — der Satz hat die Qualitätstore nicht bestanden',
  'Empfohlenes Leverage:   entfällt — der Satz hat die Qualitätstore nicht bestanden',
  'SL Empfehlung:          Kein SL (Case B) — kein Vorteil',
  'RESERVE_PCT:            15 %',
  'Reproduzierbarkeit:     Bestätigt',
  'Datumsbereich:          2025-12-17 … 2026-12-17',
  '',
  'WARNUNGEN:',
  '  [x] Zu wenige Trades im Holdout',
  '  [x] <b>PF</b> schwankt',
].join('\n');

test('a rejected result shows gates and warnings, builds nothing and copies as plain text', async (t) => {
  const { page, scan, aufrufe } = await umgebung(t);
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  const gates = [
    { label: 'Trades', passed: true, value: '180' },
    { label: 'Reproduzierbar', passed: true, value: '  Ja ' },
    { label: 'Holdout', passed: false, value: 'NEIN' },
  ];
  await ergebnisNachLauf(page, scan, 2, ergebnisRecord({ accepted: false, gates, warnings: ['Zu wenige Trades im Holdout', '<b>PF</b> schwankt'] }));
  await page.locator('.toast:text("Fertig — mindestens ein Qualitätstor ist gerissen.")').waitFor();
  const karte = page.locator('#scan-ergebnis');
  assert.equal(await karte.locator('.pill').textContent(), 'nicht verwendbar');
  assert.match(await karte.locator('.warnung').textContent(), /Mindestens ein Qualitätstor der Vorgabe ist gerissen/);
  assert.deepEqual(await karte.locator('.warnungen li').allTextContents(), ['☒ Zu wenige Trades im Holdout', '☒ <b>PF</b> schwankt']);
  const tore = await karte.locator('.tor-tabelle tr').evaluateAll((zeilen) => zeilen.map((z) => [...z.cells].map((c) => c.textContent)));
  assert.deepEqual(tore, [['☑', 'Trades', '180'], ['☑', 'Reproduzierbar', 'ja'], ['☒', 'Holdout', 'nein']]);
  assert.equal(await karte.locator('.tor-wert.markiert').count(), 1, 'the failed gate marked');
  assert.equal(args(aufrufe, 'build_report').length, 0, 'no report of its own');
  assert.equal(await page.locator('#scan-bericht [data-action="bericht-bauen"]').textContent(), 'Bericht erstellen');

  await page.click('[data-action="copy"]');
  await page.locator('.toast:text("Bericht in die Zwischenablage kopiert.")').waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), GEKOPIERT);

  // Without warnings the block says so.
  await page.click('#scan-ergebnis [data-action="close-report"]');
  await page.locator('#scan-ergebnis').waitFor({ state: 'detached' });
  await warteAufRuhe(page);
  assert.equal(await page.locator('#scan-bericht').count(), 0, 'no parameter set, no report card');
  assert.equal(await einstellung(page, 'optuna_last_report'), '');
  await ergebnisNachLauf(page, scan, 3, ergebnisRecord({ accepted: false }));
  assert.deepEqual(await page.locator('#scan-ergebnis .warnungen li').allTextContents(), ['Keine Warnungen.']);
});

test('a failed rebuild keeps the previous report and shows the error under the button', async (t) => {
  const { page, scan, aufrufe } = await umgebung(t);
  await ergebnisNachLauf(page, scan, 4, ergebnisRecord());
  await page.locator('#scan-bericht #bericht').waitFor({ timeout: 30_000 });
  await warteAufRuhe(page);
  const vorher = await page.locator('#bericht').innerHTML();
  await steuere(scan, '/_trades', { ok: false, text: 'Wartung bis 14 Uhr' });
  await page.click('[data-action="bericht-bauen"]');
  await page.locator('#scan-bericht .bericht-fehler').waitFor({ timeout: 30_000 });
  await warteAufRuhe(page);
  assert.match(await page.locator('#scan-bericht .bericht-fehler').textContent(), /Wartung bis 14 Uhr/);
  assert.equal(await page.locator('#bericht').innerHTML(), vorher, 'the previous report');
  assert.equal(args(aufrufe, 'build_report').length, 2);
  assert.equal(await page.locator('#scan-bericht [data-action="bericht-bauen"]').isDisabled(), false, 'not building any more');
});

test('the archive: name rules, saving, replacing, loading old and vanished entries, deleting, a hostile name', async (t) => {
  const { page, scan, aufrufe } = await umgebung(t);
  await page.locator('#scan-archiv h2:text-is("Gespeicherte Analysen (0)")').waitFor();
  assert.match(await page.locator('#scan-archiv').textContent(), /Noch keine Analyse abgelegt/);
  await ergebnisNachLauf(page, scan, 5, ergebnisRecord({ asset: 'BINANCE:LINK' }));
  await page.locator('#scan-bericht #bericht').waitFor({ timeout: 30_000 });
  await warteAufRuhe(page);
  assert.equal(await page.inputValue('#archiv-name'), 'LINK', 'the market without its exchange');
  assert.equal(await page.getAttribute('#archiv-name', 'maxlength'), '40');
  assert.equal(await page.getAttribute('#archiv-name', 'placeholder'), 'Name, z. B. LINK');

  await page.fill('#archiv-name', '   ');
  await page.click('[data-action="archiv-speichern"]');
  await page.locator('.error-text:text("Bitte einen Namen eingeben.")').waitFor();
  await warteAufRuhe(page);
  assert.equal(args(aufrufe, 'scan_archiv_speichern').length, 0, 'nothing sent');

  const speichere = async (name) => {
    await page.fill('#archiv-name', name);
    await page.click('[data-action="archiv-speichern"]');
    await page.locator('[data-action="archiv-speichern"]:text("Gespeichert")').waitFor();
    await warteAufRuhe(page);
  };
  await speichere('LINK');
  await page.locator('.toast:text("„LINK“ abgelegt.")').waitFor();
  const eingang = args(aufrufe, 'scan_archiv_speichern')[0].eingang;
  assert.equal(eingang.symbol, 'BINANCE:LINK');
  assert.equal(eingang.timeframe, '1h');
  assert.equal(Date.parse(eingang.bis) - Date.parse(eingang.von), 365 * TAG_MS, 'a year after the start');
  assert.match(eingang.von, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(Object.keys(JSON.parse(eingang.paket)), ['fassung', 'results', 'bericht', 'refineResult', 'refinePasses']);
  assert.equal(JSON.parse(eingang.paket).fassung, 5);
  await page.locator('#scan-archiv h2:text-is("Gespeicherte Analysen (1)")').waitFor();
  // Typing turns the mark back.
  await page.locator('#archiv-name').press('End');
  await page.locator('#archiv-name').pressSequentially('X');
  assert.equal(await page.locator('[data-action="archiv-speichern"]').textContent(), 'Speichern');
  assert.equal(await page.inputValue('#archiv-name'), 'LINKX');
  // The mark is gone from the state too: a drawing keeps "Speichern".
  await page.click('[data-action="archiv-toggle"]');
  await page.click('[data-action="archiv-toggle"]');
  assert.equal(await page.locator('[data-action="archiv-speichern"]').textContent(), 'Speichern');

  await speichere('<img src=x onerror="window.boese=1">');
  await speichere('LINK');
  await page.click('[data-action="archiv-toggle"]');
  const namen = () => page.locator('.archiv-tabelle .archiv-name').allTextContents();
  assert.deepEqual(await namen(), ['LINK', '<img src=x onerror="window.boese=1">'], 'the same name replaced, newest first');
  assert.equal(await page.evaluate(() => window.boese), undefined);
  const zeile = await page.locator('.archiv-tabelle tbody tr').first().evaluate((tr) => [...tr.cells].slice(1, 9).map((c) => c.textContent));
  assert.equal(zeile[0], 'BINANCE:LINK · 1h');
  assert.match(zeile[1], /^[\d.]+ \$$/);
  assert.match(zeile[2], /^[+−]?\d+ %$/);
  assert.match(zeile[3], /^\d+,\d{3}$/);
  assert.match(zeile[7], /^\d\d[./]\d\d[./]\d\d$/);

  // A package of version 4 brings back its result only.
  await ladeBridge(page);
  const { wert: altId } = await aufruf(page, 'scan_archiv_speichern', {
    eingang: { name: 'ALT', symbol: 'ETH', paket: JSON.stringify({ fassung: 4, results: ergebnisRecord({ asset: 'ETH' }), bericht: { symbol: 'ETH' } }) },
  });
  await ladeNeu(page);
  await oeffneScan(page);
  await warteAufRuhe(page);
  await page.click('[data-action="archiv-toggle"]');
  await page.click(`.archiv-tabelle [data-action="archiv-laden"][data-id="${altId}"]`);
  await page.locator('.toast:text("„ALT“ zurückgeholt.")').waitFor();
  await warteAufRuhe(page);
  assert.match(await page.locator('#scan-ergebnis').textContent(), /ETH · 1h/);
  assert.equal(await page.locator('#bericht').count(), 0);
  assert.equal(await page.inputValue('#optuna-symbol'), 'ETH');
  assert.equal(await page.locator('.archiv-tabelle').count(), 0, 'the table closed');
  assert.equal(JSON.parse(await einstellung(page, 'optuna_last_report')).results.summary.asset, 'ETH');

  // Deleted behind the view's back: its text. Deleting asks nothing.
  await page.click('[data-action="archiv-toggle"]');
  const linkId = await page.locator('.archiv-tabelle tbody tr').nth(1).getAttribute('data-id');
  await aufruf(page, 'scan_archiv_loeschen', { id: Number(linkId) });
  await page.click(`.archiv-tabelle [data-action="archiv-laden"][data-id="${linkId}"]`);
  await page.locator('.error-text:text("Diese Analyse liegt nicht mehr in der Ablage.")').waitFor();
  await page.click(`.archiv-tabelle [data-action="archiv-loeschen"][data-id="${altId}"]`);
  await page.locator('#scan-archiv h2:text-is("Gespeicherte Analysen (1)")').waitFor();
  // The test's own deletion, then the view's.
  assert.deepEqual(args(aufrufe, 'scan_archiv_loeschen').map((a) => a.id), [Number(linkId), altId]);
});

test('an analysis the overview asks for is loaded when the view opens and the request is cleared', async (t) => {
  const { page } = await umgebung(t);
  await ladeBridge(page);
  const paket = JSON.stringify({ fassung: 5, results: ergebnisRecord({ asset: 'AVAX' }), bericht: null, refineResult: null, refinePasses: 3 });
  const { wert: id } = await aufruf(page, 'scan_archiv_speichern', { eingang: { name: 'AVAX lang', symbol: 'AVAXUSDT', paket } });
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view: 'uebersicht' } })));
  await page.locator(ANSICHT).waitFor({ state: 'detached' });
  await page.evaluate(async (analyse) => {
    const { aktualisiereSeitenZustand } = await import('/js/seitenzustand.js');
    aktualisiereSeitenZustand({ analyseOeffnen: String(analyse) });
  }, id);
  await oeffneScan(page);
  await page.locator('.toast:text("„AVAX lang“ zurückgeholt.")').waitFor({ timeout: 30_000 });
  assert.match(await page.locator('#scan-ergebnis').textContent(), /AVAX · 1h/);
  assert.equal(await page.evaluate(async () => (await import('/js/seitenzustand.js')).seitenZustand.analyseOeffnen), null);
  assert.equal(await page.locator('#archiv-name').count(), 0, 'no report, no save block');

  // Narrow screens get the entries as cards instead of the table.
  await page.click('[data-action="archiv-toggle"]');
  assert.equal(await page.locator('.archiv-tabelle').isVisible(), true);
  assert.equal(await page.locator('.archiv-karten').isVisible(), false);
  await page.setViewportSize({ width: 600, height: 900 });
  assert.equal(await page.locator('.archiv-tabelle').isVisible(), false);
  assert.equal(await page.locator('.archiv-karten').isVisible(), true);
  assert.match(await page.locator('.archiv-eintrag').textContent(), /AVAX lang.*AVAXUSDT · — · PF — · — Trades/s);
});

test('a drawing while the trader types keeps the symbol being typed', async (t) => {
  const { page } = await umgebung(t);
  // The first load after a reload waits here until the symbol is typed.
  let freigeben;
  const frei = new Promise((weiter) => { freigeben = weiter; });
  await page.route('**/ipc/scan_archiv_liste', async (route) => {
    await frei;
    await route.continue();
  });
  const gefragt = page.waitForRequest('**/ipc/scan_archiv_liste');
  await ladeNeu(page);
  await oeffneScan(page);
  await gefragt;
  await page.locator('#optuna-symbol').pressSequentially('ada');
  const alt = await page.locator('#optuna-symbol').elementHandle();
  freigeben();
  await page.waitForFunction((feld) => !feld.isConnected, alt);
  await warteAufRuhe(page);
  assert.equal(await page.inputValue('#optuna-symbol'), 'ada');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'optuna-symbol');
});
