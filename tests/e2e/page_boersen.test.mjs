// The header's exchange indicator fed by the real boersen_status: the
// seeded Hyperliquid account's exchange asked on a fake main net.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oeffneSeite, starteFake } from './fixture.mjs';
import { gestarteteSeite } from './page_hilfen.mjs';

async function anzeige(page, zustand) {
  await page.waitForFunction((z) => document.getElementById('hl-status')?.dataset.state === z, zustand);
  return page.evaluate(() => {
    const el = document.getElementById('hl-status');
    return { zustand: el.dataset.state, name: document.getElementById('hl-status-name').textContent, tipp: el.title };
  });
}

const FAELLE = [
  { name: 'answering', status: undefined, erwartet: { zustand: 'connected', name: 'Hyperliquid', tipp: 'Hyperliquid: Verbunden' } },
  { name: 'answering 503', status: 503, erwartet: { zustand: 'disconnected', name: 'Hyperliquid', tipp: 'Hyperliquid: Getrennt' } },
];

for (const fall of FAELLE) {
  test(`the exchange indicator with Hyperliquid ${fall.name}`, async (t) => {
    const hauptnetz = await starteFake(t, 'hyperliquid', { status: fall.status });
    const testnetz = await starteFake(t, 'hyperliquid_test', { status: 500 });
    const { page, korvex } = await oeffneSeite(t, {
      env: { KORVEX_URL_HYPERLIQUID: hauptnetz, KORVEX_URL_HYPERLIQUID_TEST: `${testnetz}/` },
    });
    await gestarteteSeite(page);
    assert.deepEqual(await anzeige(page, fall.erwartet.zustand), fall.erwartet);
    // Asked again: the seam was read once at start and is logged once.
    await page.evaluate(async () => (await import('/js/kopfleiste.js')).ladeBoersen());
    assert.deepEqual(await anzeige(page, fall.erwartet.zustand), fall.erwartet);
    const log = korvex.fehlerausgabe;
    assert.equal(log.split('KORVEX_URL_HYPERLIQUID gesetzt').length - 1, 1, log);
    assert.equal(log.split(`KORVEX_URL_HYPERLIQUID_TEST gesetzt: ${testnetz} statt`).length - 1, 1, log);
  });
}
