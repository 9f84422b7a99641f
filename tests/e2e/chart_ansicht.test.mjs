// The chart view against korvex-core, the fake Binance and the fake scan
// service: sources from the last scan and the archive, the strategy's twelve
// values, loading and its errors, jumps, the info line and the refresh.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ANSICHT, ZWOELF, paket, letzterBericht, chartSeite, ladeChart, fenster, kerzenZeiten, listingVor, steuere,
} from './chart_hilfen.mjs';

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
});
