// The status loop's event over the real browser-mode event stream: the exact
// payload (keys in order, their types) with two fake signal hosts, one
// refusing with the marker and one answering 200, and the status bar after it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oeffneSeite, ladeBridge, starteFake } from './fixture.mjs';
import { gestarteteSeite } from './page_hilfen.mjs';

test('connection-status from the status loop: exact payload on every tick and the status bar', async (t) => {
  const signalA = await starteFake(t, 'signal');
  const signalB = await starteFake(t, 'signal', { status: 200 });
  const { page } = await oeffneSeite(t, { env: { KORVEX_URL_SIGNAL_A: signalA, KORVEX_URL_SIGNAL_B: signalB } });
  await gestarteteSeite(page);
  await ladeBridge(page);
  await page.evaluate(async () => {
    window.roh = [];
    const quelle = new EventSource('/events');
    quelle.addEventListener('connection-status', (ereignis) => window.roh.push(ereignis.data));
    await window.bridge.verbunden();
  });
  // A tick every 5 s; the hosts were asked on the first, the later ones repeat it.
  await page.waitForFunction(() => window.roh.length >= 2, null, { timeout: 30_000 });
  for (const text of await page.evaluate(() => window.roh)) {
    assert.equal(text, '{"tradingview":false,"claude":false,"vps":"off","db":"ok","cdp":"off",'
      + '"vps_detail":null,"zirpel":"warn","zirpel_detail":"1/2"}');
  }
  await page.waitForFunction(() => document.querySelector('#item-zirpel .status-text').textContent === 'Korvex·Signal: 1/2');
  assert.equal(await page.locator('#item-zirpel').getAttribute('data-state'), 'warn');
  assert.equal(await page.locator('#item-db .status-text').innerText(), 'DB: OK');
});
