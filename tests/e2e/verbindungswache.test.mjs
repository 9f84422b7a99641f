// The connection watch's event reaches the page over the real browser-mode
// event stream, its keys in order, and becomes the page's connection flag.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oeffneSeite, ladeBridge } from './fixture.mjs';
import { gestarteteSeite } from './page_hilfen.mjs';

test('connection_status from the watch reaches the page with its keys in order', async (t) => {
  // Hyperliquid at a closed port: after each failed poll the watch asks again in 10 s.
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
  await page.waitForFunction(() => window.roh.length >= 1 && window.gehoert.length >= 1, null, { timeout: 30_000 });
  const [roh, gehoert, gehalten] = await page.evaluate(async () => [
    window.roh[0],
    window.gehoert[0],
    (await import('/js/verbindung.js')).hyperliquidVerbunden(),
  ]);
  // The first two failed polls still count as connected, the third not.
  assert.match(roh, /^\{"connected":(true|false),"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\}$/);
  assert.deepEqual(Object.keys(gehoert), ['connected', 'timestamp']);
  assert.deepEqual(gehoert, JSON.parse(roh));
  assert.ok(Math.abs(Date.parse(gehoert.timestamp) - Date.now()) < 60_000, gehoert.timestamp);
  assert.equal(typeof gehalten, 'boolean');
  // The command answers a verdict too.
  assert.equal(typeof (await page.evaluate(() => window.bridge.invoke('get_connection_status', {}))), 'boolean');
});
