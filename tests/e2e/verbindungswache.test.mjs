// The connection watch's event reaches the page over the real browser-mode
// event stream, its keys in order, and becomes the page's connection flag.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oeffneSeite, ladeBridge } from './fixture.mjs';
import { gestarteteSeite } from './page_hilfen.mjs';

test('connection_status from the watch reaches the page with its keys in order', async (t) => {
  // Hyperliquid at a closed port: after each failed poll the watch asks again in 10 s.
  const beginn = Date.now();
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  await ladeBridge(page);
  await page.evaluate(async () => {
    window.roh = [];
    window.gehoert = [];
    const quelle = new EventSource('/events');
    quelle.addEventListener('connection_status', (ereignis) => window.roh.push(ereignis.data));
    window.bridge.listen('connection_status', (payload) => window.gehoert.push(payload));
    await window.bridge.verbunden();
  });
  // The third failed poll (about 20 s after the start) is the first to say "not connected".
  await page.waitForFunction(() => window.roh.some((text) => JSON.parse(text).connected === false)
    && window.gehoert.some((payload) => payload.connected === false), null, { timeout: 60_000 });
  const [roh, gehoert, gehalten, befehl] = await page.evaluate(async () => [
    window.roh,
    window.gehoert,
    (await import('/js/verbindung.js')).hyperliquidVerbunden(),
    await window.bridge.invoke('get_connection_status', {}),
  ]);
  for (const text of roh) assert.match(text, /^\{"connected":(true|false),"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\}$/);
  // The first two failed polls still count as connected, every later one not.
  const folge = (werte) => {
    const erstesNein = werte.indexOf(false);
    assert.ok(erstesNein >= 0 && erstesNein <= 2, JSON.stringify(werte));
    assert.deepEqual(werte, [...Array(erstesNein).fill(true), ...Array(werte.length - erstesNein).fill(false)]);
  };
  folge(roh.map((text) => JSON.parse(text).connected));
  folge(gehoert.map((payload) => payload.connected));
  // The polls run at once and 10 s after each failure: the third, not a later one, says "not connected".
  const erstesNein = JSON.parse(roh.find((text) => JSON.parse(text).connected === false));
  assert.ok(Date.parse(erstesNein.timestamp) - beginn < 28_000, `${erstesNein.timestamp} after ${new Date(beginn).toISOString()}`);
  for (const payload of gehoert) assert.deepEqual(Object.keys(payload), ['connected', 'timestamp']);
  assert.ok(Math.abs(Date.parse(gehoert[0].timestamp) - Date.now()) < 60_000, gehoert[0].timestamp);
  // The page's flag and the command now both say "not connected".
  assert.equal(gehalten, false);
  assert.equal(befehl, false);
});
