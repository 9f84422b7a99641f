// The history view in Chromium against browser mode on a seeded database:
// filters, grouping of partial fills, totals, loading rules, the charts'
// width and the CSV export. Program and browser share one time zone.
process.env.TZ = 'Europe/Berlin';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { oeffneSeite, neuerOrdner } from './fixture.mjs';
import { gestarteteSeite, warteAufRuhe, zeichneAufrufeAuf } from './page_hilfen.mjs';
import { seede, fill, sql, vieleFills } from './historie_daten.mjs';

const ZONE = 'Europe/Berlin';
const lokal = (j, m, t, h, min = 0, s = 0) => new Date(j, m - 1, t, h, min, s).getTime();
const ansicht = (page) => page.locator('section[data-ansicht="history"]');

async function starte(t, env = {}) {
  const geoeffnet = await oeffneSeite(t, { env: { TZ: ZONE, ...env }, kontext: { timezoneId: ZONE } });
  await geoeffnet.page.setViewportSize({ width: 1280, height: 900 });
  await gestarteteSeite(geoeffnet.page);
  return geoeffnet;
}

// Shows the view and waits for its load (fetch and listing) to end.
async function oeffneHistorie(page) {
  const liste = page.waitForResponse((a) => a.url().endsWith('/ipc/bot_handel_liste'), { timeout: 30_000 });
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('history'));
  await liste;
  await warteFertig(page);
}

async function warteFertig(page) {
  await page.locator('section[data-ansicht="history"]:not([aria-busy])').waitFor();
  await warteAufRuhe(page);
}

async function waehle(page, id, wert) {
  const liste = page.waitForResponse((a) => a.url().endsWith('/ipc/bot_handel_liste'));
  await page.locator(`#${id}`).selectOption(wert);
  await liste;
  await warteFertig(page);
}

async function aktualisiere(page) {
  const liste = page.waitForResponse((a) => a.url().endsWith('/ipc/bot_handel_liste'), { timeout: 30_000 });
  await ansicht(page).locator('[data-action="refresh"]').click();
  await liste;
  await warteFertig(page);
}

async function klappeAuf(page, id) {
  const kopf = ansicht(page).locator(`[data-klapp="${id}"]`);
  await kopf.click();
  await ansicht(page).locator(`[data-klapp="${id}"][aria-expanded="true"]`).waitFor();
}

const optionen = (page, id) => page.locator(`#${id} option`).evaluateAll((os) => os.map((o) => [o.value, o.textContent, o.selected]));

test('empty tables: the current year and "Alle Jahre", no totals, no charts, no export', async (t) => {
  const { page, korvex } = await starte(t);
  const aufrufe = zeichneAufrufeAuf(page);
  await oeffneHistorie(page);
  const jahr = new Date().getFullYear();
  assert.deepEqual(await optionen(page, 'history-jahr'), [[String(jahr), String(jahr), true], ['0', 'Alle Jahre', false]]);
  assert.deepEqual(await optionen(page, 'history-bot'), [['', 'Alle Bots', true]]);
  assert.match(await ansicht(page).locator('[data-karte="liste"]').innerText(), /Noch kein Bot mit Börsen-Konto/);
  for (const karte of ['summen', 'jeBot', 'blick']) assert.equal(await ansicht(page).locator(`[data-karte="${karte}"]`).count(), 0, karte);
  assert.equal(await ansicht(page).locator('[data-action="export"]').isDisabled(), true);
  assert.match(await ansicht(page).locator('[data-abholung]').innerText(), /^Um \d{2}:\d{2} bei den Börsen abgeholt: 0 neue Ausführungen, 0 neue Finanzierungszahlungen\.$/);
  assert.deepEqual(aufrufe.filter((a) => a.name.startsWith('bot_handel')), [
    { name: 'bot_handel_abholen', args: {} },
    { name: 'bot_handel_liste', args: { jahr: null, konto: null } },
  ]);

  // An account with a bot but no trades: the other text; the fetch names the account's problem.
  await seede(korvex.datenOrdner, { konten: [['k1', 'Konto eins']], bots: [['Nord', 'k1']] });
  await aktualisiere(page);
  assert.match(await ansicht(page).locator('[data-karte="liste"]').innerText(), /In diesem Zeitraum hat kein Bot gehandelt\./);
  assert.match(await ansicht(page).locator('.history-filter').innerText(), /\nNord: Keine Account Address hinterlegt \(Setup → „API-Zugänge“\)\.$/);

  await waehle(page, 'history-jahr', '0');
  assert.deepEqual(aufrufe.filter((a) => a.name === 'bot_handel_liste').at(-1).args, { jahr: 0, konto: null });
  assert.equal(await page.locator('#history-jahr').inputValue(), '0', '"Alle Jahre" stays selected');
});

const GRUPPE = [
  fill({ zeit: lokal(2025, 3, 5, 10), oid: 10, menge: '1', start: '0', preis: '100', gebuehr: '0.05', hash: '0xopen' }),
  fill({ zeit: lokal(2025, 3, 5, 12, 0, 0), oid: 11, seite: 'A', richtung: 'Close Long', menge: '0.5', start: '1', preis: '110', gebuehr: '0.02', gewinn: '5', hash: '0xc1' }),
  fill({ zeit: lokal(2025, 3, 5, 12, 0, 1), oid: 11, seite: 'A', richtung: 'Close Long', menge: '0.25', start: '0.5', preis: '111.5', gebuehr: '0.01', gewinn: '2.875', hash: '0xc2' }),
  fill({ zeit: lokal(2025, 3, 5, 12, 0, 2), oid: 11, seite: 'A', richtung: 'Close Long', menge: '0.25', start: '0.25', preis: '112', gebuehr: '0.01', gewinn: '3', hash: '0xc3' }),
  fill({ konto: 'k2', coin: 'ETH', zeit: lokal(2025, 3, 6, 9, 0, 0), oid: 20, menge: '0.1', preis: '2000', gebuehr: '0.1', gebuehr_waehrung: 'USDT', hash: '=HYPERLINK("x")' }),
  fill({ konto: 'k2', coin: 'ETH', zeit: lokal(2025, 3, 6, 9, 0, 5), oid: 20, menge: '0.1', preis: '2001', gebuehr: '0.0012', gebuehr_waehrung: 'BNB', hash: '0xbnb' }),
  fill({ konto: 'k2', coin: '@107', zeit: lokal(2025, 3, 7, 8, 0), oid: 0, menge: '3', preis: '1.25', hash: '0xs1' }),
  fill({ konto: 'k2', coin: '@107', zeit: lokal(2025, 3, 7, 8, 1), oid: 0, menge: '2', preis: '1.5', hash: '0xs2' }),
];
const FUNDING = [
  { konto: 'k1', zeit: lokal(2025, 3, 5, 20), betrag: '-0.1' },
  { konto: 'k1', zeit: lokal(2025, 3, 5, 21), betrag: '0.045' },
];

async function gruppenDaten(t, env) {
  const geoeffnet = await starte(t, env);
  await seede(geoeffnet.korvex.datenOrdner, { konten: [['k1', 'Nord'], ['k2', 'Bot 1/2']], bots: [['Nord', 'k1'], ['Bot 1/2', 'k2']], fills: GRUPPE, funding: FUNDING });
  await oeffneHistorie(geoeffnet.page);
  return geoeffnet;
}

const zellen = (zeile) => zeile.locator('td').evaluateAll((tds) => tds.map((td) => td.textContent.trim()));

test('grouping: partial fills in one row, fee currencies and order id 0 apart, results on the closing row', async (t) => {
  const { page } = await gruppenDaten(t);
  assert.deepEqual((await optionen(page, 'history-jahr')).map((o) => o[0]), ['2025', '0']);
  await klappeAuf(page, 'liste');
  const liste = ansicht(page).locator('[data-karte="liste"]');
  assert.equal(await liste.locator('.leiste-rechts').innerText(), '6');
  const zeilen = liste.locator('tbody tr');
  assert.equal(await zeilen.count(), 6);
  const alle = await Promise.all([0, 1, 2, 3, 4, 5].map((i) => zellen(zeilen.nth(i))));
  assert.deepEqual(alle, [
    ['07.03.2025 08:01:00', 'Bot 1/2', '@107', 'Long eröffnet', '2', '1,5', '0,0000', '—', '—'],
    ['07.03.2025 08:00:00', 'Bot 1/2', '@107', 'Long eröffnet', '3', '1,25', '0,0000', '—', '—'],
    ['06.03.2025 09:00:05', 'Bot 1/2', 'ETH', 'Long eröffnet', '0,1', '2.001', '0,0012 BNB', '—', '—'],
    ['06.03.2025 09:00:00', 'Bot 1/2', 'ETH', 'Long eröffnet', '0,1', '2.000', '0,1000', '—', '—'],
    ['05.03.2025 12:00:00 (3)', 'Nord', 'BTC', 'Long geschlossen', '1,00', '110,9', '0,0400', '+10,88', '+10,79'],
    ['05.03.2025 10:00:00', 'Nord', 'BTC', 'Long eröffnet', '1', '100', '0,0500', '—', '—'],
  ]);
  assert.equal(await zeilen.nth(4).locator('[title]').getAttribute('title'), 'Teilausführungen dieser Order, zu einer Zeile zusammengefasst. Die CSV-Datei enthält jede einzeln.');
  assert.equal(await zeilen.nth(4).locator('td').nth(3).getAttribute('class'), 'text-down');
  assert.equal(await zeilen.nth(5).locator('td').nth(3).getAttribute('class'), 'text-up');

  // USDC and USDT: amounts in USD. Totals: profit 10.875, fees 0.05 + 0.04 + 0.1 (BNB left out), funding −0.06.
  const summen = ansicht(page).locator('[data-karte="summen"]');
  assert.equal(await summen.locator('.leiste-rechts').innerText(), 'Ergebnis +10,63 USD');
  await klappeAuf(page, 'summen');
  assert.match(await summen.innerText(), /1 Gebühren wurden nicht in USDT\/USDC berechnet/);
  const jeBot = ansicht(page).locator('[data-karte="jeBot"]');
  assert.equal(await jeBot.locator('.leiste-rechts').innerText(), '2');
  const blick = ansicht(page).locator('[data-karte="blick"]');
  assert.match(await blick.innerText(), /Alle Bots · 2025 · Abgeschlossene Trades: 1/);
  assert.equal(await blick.locator('.blick-kreis-zahl').first().textContent(), '100 %');
  assert.equal(await blick.locator('.blick-kreis-zahl').nth(1).textContent(), '∞');

  // An account filter: no Bot column, no per-account table, only that account's orders.
  await waehle(page, 'history-bot', 'k1');
  assert.equal(await ansicht(page).locator('[data-karte="jeBot"]').count(), 0);
  assert.deepEqual(await liste.locator('thead th').allTextContents(), ['Datum & Uhrzeit', 'Symbol', 'Richtung', 'Größe', 'Preis', 'Gebühr', 'Realisiert', 'Nach Gebühren']);
  assert.equal(await liste.locator('tbody tr').count(), 2);
  assert.match(await ansicht(page).locator('[data-karte="blick"]').innerText(), /Nord · 2025 · Abgeschlossene Trades: 1/);
});

test('loading: fetch and listing failures, a refresh while busy, reopening', async (t) => {
  const { page, korvex } = await gruppenDaten(t);
  const aufrufe = zeichneAufrufeAuf(page);
  await waehle(page, 'history-bot', 'k2');
  await klappeAuf(page, 'summen');

  // The whole fetch fails: its text stays above the fresh listing.
  await page.route('**/ipc/bot_handel_abholen', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('Börsen nicht erreichbar') }));
  await aktualisiere(page);
  assert.match(await ansicht(page).locator('.history-filter .hint-warn').last().innerText(), /^Börsen nicht erreichbar$/);
  assert.equal(await ansicht(page).locator('[data-karte="liste"]').count(), 1);
  await page.unroute('**/ipc/bot_handel_abholen');

  // The listing fails after a success: the warning and the data before.
  await sql(korvex.datenOrdner, 'ALTER TABLE bot_finanzierung RENAME TO bot_finanzierung_weg;');
  await waehle(page, 'history-jahr', '0');
  assert.match(await ansicht(page).locator('.history-filter').innerText(), /Die Historie konnte nicht gelesen werden\. .*bot_finanzierung/);
  assert.equal(await page.locator('#history-jahr').inputValue(), '2025', 'the answer shown is still the one before');
  assert.match(await ansicht(page).locator('[data-karte="summen"]').innerText(), /Ergebnis/);
  await sql(korvex.datenOrdner, 'ALTER TABLE bot_finanzierung_weg RENAME TO bot_finanzierung;');

  // A refresh while a load runs sends nothing.
  let freigeben;
  const gehalten = new Promise((weiter) => { freigeben = weiter; });
  await page.route('**/ipc/bot_handel_abholen', async (route) => { await gehalten; await route.continue(); });
  const vorher = aufrufe.length;
  await ansicht(page).locator('[data-action="refresh"]').click();
  await page.locator('section[data-ansicht="history"][aria-busy="true"]').waitFor();
  assert.equal(await ansicht(page).locator('[data-action="refresh"]').innerText(), 'Wird geladen …');
  await page.evaluate(async () => {
    document.querySelector('[data-action="refresh"]').click();
    await (await import('/js/ansichten/history/index.js')).ladeHistorie({ abholen: true });
  });
  const liste = page.waitForResponse((a) => a.url().endsWith('/ipc/bot_handel_liste'));
  freigeben();
  await liste;
  await warteFertig(page);
  assert.deepEqual(aufrufe.slice(vorher).map((a) => a.name).filter((n) => n.startsWith('bot_handel')), ['bot_handel_abholen', 'bot_handel_liste']);
  await page.unroute('**/ipc/bot_handel_abholen');

  // Leaving and coming back: year, account and open cards stay; a fetch runs again.
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('controlpanel'));
  const mitte = aufrufe.length;
  await oeffneHistorie(page);
  assert.deepEqual(aufrufe.slice(mitte).filter((a) => a.name.startsWith('bot_handel')), [
    { name: 'bot_handel_abholen', args: {} },
    { name: 'bot_handel_liste', args: { jahr: 0, konto: 'k2' } },
  ]);
  assert.equal(await page.locator('#history-jahr').inputValue(), '0');
  assert.equal(await page.locator('#history-bot').inputValue(), 'k2');
  assert.equal(await ansicht(page).locator('[data-klapp="summen"]').getAttribute('aria-expanded'), 'true');
  assert.equal(await ansicht(page).locator('[data-klapp="liste"]').getAttribute('aria-expanded'), 'false');
});

test('1,500 rows: the newest 1000 shown', async (t) => {
  const { page, korvex } = await starte(t);
  await seede(korvex.datenOrdner, { konten: [['k1', 'Nord']], bots: [['Alpha', 'k1']] });
  await vieleFills(korvex.datenOrdner, 1500, lokal(2025, 6, 1, 0));
  await oeffneHistorie(page);
  await klappeAuf(page, 'liste');
  const liste = ansicht(page).locator('[data-karte="liste"]');
  assert.equal(await liste.locator('[data-grenze]').innerText(), 'Angezeigt: die neuesten 1000 von 1500 — die CSV-Datei enthält alle.');
  assert.equal(await liste.locator('tbody tr').count(), 1000);
  assert.match(await liste.locator('tbody tr').first().innerText(), /02\.06\.2025 01:00:00/);
});

test('the charts take the width of their box and redraw above 8 pixels of change', async (t) => {
  const { page } = await gruppenDaten(t);
  // The assistant's side panel, open on a wide window, would take part of the width measured here.
  const knopf = page.locator('#claude-toggle');
  if ((await knopf.getAttribute('aria-pressed')) === 'true') await knopf.click();
  await page.locator('#claude-panel').waitFor({ state: 'hidden' });
  const breite = () => page.evaluate(() => {
    const svg = document.querySelector('.blick-kurve');
    return { bild: svg.viewBox.baseVal.width, box: document.querySelector('.blick-diagramm').clientWidth };
  });
  const naechstesBild = () => page.evaluate(() => new Promise((weiter) => requestAnimationFrame(() => requestAnimationFrame(weiter))));
  const gleich = () => page.waitForFunction(() => {
    const svg = document.querySelector('.blick-kurve');
    return Math.abs(svg.viewBox.baseVal.width - document.querySelector('.blick-diagramm').clientWidth) <= 8;
  });
  await gleich();
  const vorher = await breite();
  assert.ok(vorher.bild > 900, `measured, not the start width: ${vorher.bild}`);
  await page.setViewportSize({ width: 1000, height: 900 });
  await gleich();
  const schmal = await breite();
  assert.ok(schmal.bild < vorher.bild - 100, `narrower: ${vorher.bild} → ${schmal.bild}`);
  assert.equal(await page.locator('.blick-balken-bild').evaluate((svg) => svg.viewBox.baseVal.width), schmal.bild, 'both charts at one width');
  await page.setViewportSize({ width: 1005, height: 900 });
  await naechstesBild();
  await naechstesBild();
  assert.equal((await breite()).bild, schmal.bild, '5 pixels: no redraw');

  // The tooltip follows the pointer over the curve.
  const fang = page.locator('.blick-fang');
  const box = await fang.boundingBox();
  await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2);
  await page.locator('.blick-tipp.is-an').waitFor();
  assert.match(await page.locator('.blick-tipp text').textContent(), /^\d{2}\.\d{2} \d{2}:\d{2} · [+−]\d+,\d{2} USD$/);
  await page.mouse.move(box.x - 40, box.y - 40);
  await page.locator('.blick-tipp.is-an').waitFor({ state: 'detached' });
});

test('the export writes the listed fills and funding days as the expected German file', async (t) => {
  const heim = await neuerOrdner(t, 'heim');
  await mkdir(path.join(heim, 'Downloads'));
  const { page } = await gruppenDaten(t, { HOME: heim, XDG_CONFIG_HOME: path.join(heim, '.config') });
  await ansicht(page).locator('[data-action="export"]').click();
  const dialog = page.getByRole('dialog', { name: 'Speichern unter' });
  const feld = dialog.getByLabel('Dateiname');
  await feld.waitFor();
  assert.equal(await feld.inputValue(), 'Korvex-Core-Bot-Trades-2025.csv');
  assert.match(await dialog.innerText(), /CSV \(\*\.csv\)/);
  await dialog.getByRole('button', { name: 'Speichern' }).click();
  await page.locator('.toast-ok', { hasText: 'Historie als CSV gespeichert.' }).waitFor();
  const geschrieben = await readFile(path.join(heim, 'Downloads', 'Korvex-Core-Bot-Trades-2025.csv'), 'utf8');
  const erwartet = await readFile(new URL('./erwartet/historie_export_de.csv', import.meta.url), 'utf8');
  assert.equal(geschrieben, erwartet);

  // Cancelled: nothing written, no message; a refused write: the banner.
  await ansicht(page).locator('[data-action="export"]').click();
  await dialog.getByRole('button', { name: 'Abbrechen' }).click();
  await page.route('**/plugin/fs/write_text_file', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('Schreiben verweigert: Test') }));
  await ansicht(page).locator('[data-action="export"]').click();
  await feld.fill('zweite.csv');
  await dialog.getByRole('button', { name: 'Speichern' }).click();
  assert.equal(await page.locator('.error-banner .error-text').innerText(), '⚠ Schreiben verweigert: Test');
});
