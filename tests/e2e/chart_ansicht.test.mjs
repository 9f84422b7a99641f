// The chart view against korvex-core, the fake Binance and the fake scan
// service: sources from the last scan and the archive, the strategy's twelve
// values, loading and its errors, jumps, the info line and the refresh.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ANSICHT, ZWOELF, paket, letzterBericht, chartSeite, ladeChart, fenster, kerzenZeiten, listingVor, steuere, ruhe,
} from './chart_hilfen.mjs';
import { sperre } from './page_hilfen.mjs';

const args = (aufrufe, name) => aufrufe.filter((a) => a.name === name).map((a) => a.args);

test('without a source the selection and the load are disabled and the area says so', async (t) => {
  const { page } = await chartSeite(t);
  const auswahl = page.locator('#chart-quelle');
  assert.equal(await auswahl.isDisabled(), true);
  assert.equal((await auswahl.locator('option').allTextContents()).join('|'), 'Keine Analyse');
  assert.equal(await page.locator('#chart-laden').isDisabled(), true);
  assert.equal(
    (await page.locator(`${ANSICHT} .chart-leer`).textContent()).trim(),
    'Noch keine Analyse da. Erst in Korvex·Scan eine Strategie finden oder im Archiv ablegen.',
  );
  assert.equal(await page.locator(`${ANSICHT} .chart-info`).count(), 0);
  assert.match(await page.locator('.chart-bedienung').textContent(), /^Mausrad zoomt, Ziehen verschiebt\./);
});

test('sources from the last scan and the archive; the twelve values decide what loads', async (t) => {
  const ohneEinen = { ...ZWOELF };
  delete ohneEinen.exhaust_max_fall;
  const gemischt = {
    ...ZWOELF, linreg_smooth: '5', ut_key: null, adx_threshold: true, stc_factor: false, exhaust_max_fall: ' 0.25 ', ut_atr: '',
  };
  const listing = listingVor(20);
  const { page, aufrufe } = await chartSeite(t, {
    listing,
    einstellungen: { optuna_last_report: letzterBericht(ZWOELF, { symbol: 'BINANCE:solUSDT.P', timeframe: '60' }) },
    archiv: [
      { name: 'Fehlt', symbol: 'NEUUSDT', timeframe: '1h', paket: paket(ohneEinen) },
      { name: 'Buchstaben', symbol: 'NEUUSDT', timeframe: '60m', paket: paket({ ...ZWOELF, ut_key: 'abc' }) },
      { name: 'Gemischt <b>', paket: paket(gemischt, { symbol: 'NEUUSDT', timeframe: '1h' }) },
    ],
  });
  const optionen = await page.locator('#chart-quelle option').allTextContents();
  assert.equal(optionen[0], 'Letzter Scan (sol 1h)');
  assert.deepEqual(optionen.slice(1).sort(), ['Buchstaben · NEU 1h', 'Fehlt · NEU 1h', 'Gemischt <b>']);
  assert.equal(await page.locator('#chart-quelle').isDisabled(), false);
  assert.equal((await page.locator(`${ANSICHT} .chart-leer`).textContent()).trim(), 'Strategie wählen und „Chart laden“ drücken.');
  // The name stays text.
  assert.equal(await page.locator(`${ANSICHT} b`).count(), 0);

  const waehle = (name) => page.locator('#chart-quelle').selectOption({ label: name });
  for (const name of ['Fehlt · NEU 1h', 'Buchstaben · NEU 1h']) {
    await waehle(name);
    await ladeChart(page);
    assert.equal(
      (await page.locator(`${ANSICHT} .chart-leer.error-text`).textContent()).trim(),
      'In dieser Analyse fehlen die zwölf Werte der Strategie.', name,
    );
    assert.equal(await page.locator('#chart-laden').isDisabled(), false, 'the controls stay usable');
  }
  assert.equal(args(aufrufe, 'chart_b_daten').length, 0);

  await waehle('Gemischt <b>');
  await ladeChart(page);
  const gesendet = args(aufrufe, 'chart_b_daten');
  assert.equal(gesendet.length, 1);
  assert.deepEqual(gesendet[0], {
    symbol: 'NEUUSDT',
    timeframe: '1h',
    parameter: {
      ...ZWOELF, linreg_smooth: 5, ut_key: 0, adx_threshold: 1, stc_factor: 0, exhaust_max_fall: 0.25, ut_atr: 0,
    },
    tage: 365,
  });
  assert.equal(await page.locator(`${ANSICHT} .chart-leer`).count(), 0);
});

test('a load without the scan service, and a refusal that names an address', async (t) => {
  const listing = listingVor(20);
  const ohne = await chartSeite(t, { scan: false, listing, einstellungen: { optuna_last_report: letzterBericht(ZWOELF) } });
  await ladeChart(ohne.page);
  assert.equal(
    (await ohne.page.locator(`${ANSICHT} .chart-leer.error-text`).textContent()).trim(),
    'Keine Verbindung zu Binance. Internet prüfen und erneut laden.',
  );
  assert.equal(await ohne.page.locator('[data-action="ende"]').isDisabled(), true, 'no data, no jump');

  const mit = await chartSeite(t, { listing, einstellungen: { optuna_last_report: letzterBericht(ZWOELF) } });
  await steuere(mit.scan, '/_trades', { ok: false, text: 'Zu viele <b>Anfragen</b> (https://scan.example.net/grenzen?x=1) für heute' });
  await ladeChart(mit.page);
  assert.equal(
    (await mit.page.locator(`${ANSICHT} .chart-leer.error-text`).textContent()).trim(),
    'Zu viele <b>Anfragen</b> für heute',
  );
  assert.equal(await mit.page.locator(`${ANSICHT} b`).count(), 0, 'the text stays text');
});

test('after a load the window centres on the jump day; later and earlier days; to the end; the info line', async (t) => {
  const { page, scan } = await chartSeite(t, {
    kontext: { timezoneId: 'Europe/Berlin' },
    einstellungen: { optuna_last_report: letzterBericht(ZWOELF, { symbol: 'BTCUSDT' }) },
  });
  // 2025-10-10 lies inside two years back.
  await steuere(scan, '/_trades', {
    ok: true,
    trades: [
      { richtung: 'Long', eingestiegen: Date.UTC(2025, 9, 1), ausgestiegen: Date.UTC(2025, 9, 2), rendite: 0.02 },
      { richtung: 'Short', eingestiegen: Date.UTC(2025, 9, 5), ausgestiegen: Date.UTC(2025, 9, 6), rendite: -0.01 },
      { richtung: 'Long', eingestiegen: Date.UTC(2025, 9, 8), ausgestiegen: Date.UTC(2025, 9, 9), rendite: 0 },
    ],
    offen: { richtung: 'Long', eingestiegen: Date.UTC(2025, 9, 11), rendite: 0.5 },
  });
  await page.locator('#chart-tage').selectOption('730');
  await ladeChart(page);
  const zeiten = await kerzenZeiten(page);
  const n = zeiten.length;
  // Local noon in Berlin (summer time) is 10:00 UTC.
  const mittag = Date.UTC(2025, 9, 10, 10) / 1000;
  const mitte = zeiten.indexOf(mittag);
  assert.ok(mitte > 0, 'the day lies inside the candles');
  let w = await fenster(page);
  assert.equal(w.anzahl, 160);
  assert.equal(w.start, mitte - 80);

  const springe = async (tag) => {
    await page.fill('#chart-datum', tag);
    await page.locator('#chart-datum').dispatchEvent('change');
    return fenster(page);
  };
  w = await springe('2031-01-01');
  assert.equal(w.start, n - 1 - 80, 'the newest candle in the middle');
  w = await springe('2019-01-01');
  assert.equal(w.start, 0, 'the oldest candle at the left');
  await page.click('[data-action="ende"]');
  assert.equal((await fenster(page)).start, n - 160 + 5);
  await page.click('[data-action="springen"]');
  assert.equal((await fenster(page)).start, 0, 'the field keeps its day');

  const info = await page.locator(`${ANSICHT} .chart-info`).innerText();
  assert.match(info, /BTC 1h/);
  assert.match(info, /Kerzen: Binance/);
  assert.match(info, /3 Trades, 1 im Plus/);
  const schluss = new Date((zeiten[n - 1] + 3600) * 1000);
  const uhr = schluss.toLocaleTimeString('de-DE', { timeZone: 'Europe/Berlin', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
  assert.match(info, new RegExp(`Stand ${uhr} Uhr`));
});

test('the minute refresh keeps the end or the first visible candle, skips a hidden page and takes the choice of now', async (t) => {
  let jetzt = 0;
  const { page, aufrufe } = await chartSeite(t, {
    listing: listingVor(400),
    einstellungen: { optuna_last_report: letzterBericht(ZWOELF) },
    archiv: [{ name: 'Ungeladen', symbol: 'NEUUSDT', timeframe: '1h', paket: paket(ZWOELF) }],
    vorher: async (p) => {
      await p.clock.install();
      jetzt = Math.ceil(((await p.evaluate(() => Date.now())) + 1000) / 1000) * 1000;
      await p.clock.pauseAt(jetzt);
    },
  });
  const setzeStart = (start) => page.evaluate(async (s) => {
    (await import('/js/ansichten/chart/zustand.js')).fenster.start = s;
  }, start);
  const geladen = () => args(aufrufe, 'chart_b_daten').length;
  // One minute on the page's clock; answers whether it asked for data.
  const eineMinute = async () => {
    const vorher = geladen();
    const antwort = page.waitForResponse((a) => a.url().endsWith('/ipc/chart_b_daten'), { timeout: 60_000 });
    await page.clock.runFor(60_000);
    await sperre(page);
    if (geladen() === vorher) {
      antwort.catch(() => {});
      return false;
    }
    await antwort;
    await ruhe(page);
    return true;
  };

  await page.click('#chart-laden');
  await page.locator(`${ANSICHT} .chart-info`).waitFor({ timeout: 60_000 });
  await ruhe(page);
  let zeiten = await kerzenZeiten(page);
  const letzte = zeiten.at(-1);
  const faellig = (letzte + 2 * 3600 + 20) * 1000;
  if (jetzt + 60_000 < faellig) assert.equal(await eineMinute(), false, 'no new candle can have closed yet');

  await page.clock.setSystemTime(faellig);
  // At the end (within two candles of it): the end stays in view.
  await setzeStart(zeiten.length - 161);
  assert.equal(await eineMinute(), true);
  zeiten = await kerzenZeiten(page);
  assert.equal((await fenster(page)).start, zeiten.length - 160 + 5);

  // Scrolled back, with a longer period chosen but not loaded.
  await setzeStart(1000);
  const links = zeiten[1000];
  await page.locator('#chart-tage').selectOption('730');
  assert.equal(await eineMinute(), true);
  assert.equal(args(aufrufe, 'chart_b_daten').at(-1).tage, 730);
  const laenger = await kerzenZeiten(page);
  assert.ok(laenger.length > zeiten.length + 24 * 20, `${laenger.length} candles after ${zeiten.length}`);
  assert.equal((await fenster(page)).start, laenger.indexOf(links));
  assert.ok(laenger.indexOf(links) > 1000);

  // A saved analysis not loaded yet has no values to ask with.
  await page.locator('#chart-quelle').selectOption({ label: 'Ungeladen · NEU 1h' });
  assert.equal(await eineMinute(), false);

  await page.locator('#chart-quelle').selectOption({ label: 'Letzter Scan (NEU 1h)' });
  await page.evaluate(() => Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' }));
  assert.equal(await eineMinute(), false, 'a hidden page is not refreshed');
  await page.evaluate(() => delete document.visibilityState);
  assert.equal(await eineMinute(), true, 'visible again');
});
