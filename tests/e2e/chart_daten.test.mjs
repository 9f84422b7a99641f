// The chart's data asked by the page itself in Chromium, with the fake
// Binance and the fake scan service as programs of their own (their ports
// read from what they print): the record for a market listed ten days ago,
// the trades of the period, and Binance's refusal of an unknown market.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { anFake, aufruf, fakeAnfragen, ladeBridge, oeffneSeite, starteFake } from './fixture.mjs';

const STUNDE = 3_600_000;
const TAG = 24 * STUNDE;

test('the page gets closed candles and the period trades of a new market', async (t) => {
  const binance = await starteFake(t, 'binance');
  const scan = await starteFake(t, 'scan');
  const gelistet = Math.floor((Date.now() - 10 * TAG) / STUNDE) * STUNDE;
  await anFake(`${binance}/_listing`, { method: 'PUT', body: JSON.stringify({ NEUUSDT: gelistet }) });
  const trade = { eingestiegen: gelistet + STUNDE, ausgestiegen: gelistet + 5 * STUNDE, rendite: 0.01 };
  const alt = { eingestiegen: Date.now() - 40 * TAG, rendite: 0.02 };
  await anFake(`${scan}/_trades`, {
    method: 'PUT', body: JSON.stringify({ ok: true, trades: [alt, trade], offen: { eingestiegen: 1, richtung: 'Long' } }),
  });
  const { page } = await oeffneSeite(t, { env: { KORVEX_URL_BINANCE: binance, KORVEX_URL_SCAN: scan } });
  await ladeBridge(page);

  const { wert, fehler } = await aufruf(page, 'chart_b_daten', { symbol: 'neu', timeframe: '1h', parameter: { laenge: 14 }, tage: 30 });
  assert.equal(fehler, undefined);
  assert.deepEqual(Object.keys(wert), ['symbol', 'timeframe', 'kerzen', 'trades', 'offen', 'anfang_der_historie']);
  assert.equal(wert.symbol, 'NEUUSDT');
  assert.equal(wert.timeframe, '1h');
  assert.equal(wert.anfang_der_historie, true);
  assert.equal(wert.kerzen[0][0] * 1000, gelistet);
  const letzte = wert.kerzen.at(-1);
  assert.ok(letzte[0] * 1000 + STUNDE <= Date.now(), 'the open candle stays out');
  assert.ok(wert.kerzen.length >= 10 * 24 - 2 && wert.kerzen.length <= 10 * 24, `${wert.kerzen.length} candles`);
  for (const kerze of wert.kerzen) {
    assert.equal(kerze.length, 5);
    assert.ok(kerze.every((zahl) => typeof zahl === 'number'));
  }
  assert.deepEqual(wert.trades, [trade]);
  assert.deepEqual(wert.offen, { eingestiegen: 1, richtung: 'Long' });

  const anfragen = (await fakeAnfragen(binance)).filter((a) => a.path === '/fapi/v1/klines');
  assert.equal(anfragen.length, 1);
});

test('an unknown market gets the perpetual-contract text from the page', async (t) => {
  const binance = await starteFake(t, 'binance');
  const scan = await starteFake(t, 'scan');
  const { page } = await oeffneSeite(t, { env: { KORVEX_URL_BINANCE: binance, KORVEX_URL_SCAN: scan } });
  await ladeBridge(page);
  const { fehler } = await aufruf(page, 'chart_b_daten', { symbol: 'BINANCE:fooUSDT.P', timeframe: '30m', parameter: {}, tage: null });
  assert.match(fehler, /^FOOUSDT gibt es bei Binance nicht als Dauerkontrakt\./);
  assert.deepEqual((await fakeAnfragen(scan)).filter((a) => a.path.startsWith('/scan')), []);
});
