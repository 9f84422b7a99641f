// app_neustart from the page: the database log is folded in, the same process
// id comes back on the same port with the same session, and the open page
// keeps working (commands and events) without being reloaded.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdir } from 'node:fs/promises';
import { promisify } from 'node:util';
import { oeffneSeite, ladeBridge, aufruf } from './fixture.mjs';

// The process ids that listen on the port, as the system sees them.
async function lauscher(port) {
  const { stdout } = await promisify(execFile)('ss', ['-ltnpH', `sport = :${port}`]);
  return [...stdout.matchAll(/pid=(\d+),/g)].map((m) => Number(m[1]));
}

test('after app_neustart the open page keeps working without a reload', async (t) => {
  const { page, korvex, adresse } = await oeffneSeite(t);
  await ladeBridge(page);
  const pid = korvex.prozess.pid;
  assert.deepEqual(await lauscher(new URL(adresse).port), [pid]);
  await page.evaluate(async () => {
    window.unverändert = true; // gone if the page were loaded again
    window.empfangen = [];
    window.bridge.listen('nach-neustart', (p) => window.empfangen.push(p));
    await window.bridge.verbunden();
  });
  await korvex.warteAufStderr('Korvex·Core gestartet — Datenbank bereit');

  // The call itself gets no answer the page uses.
  await page.evaluate(() => { window.bridge.invoke('app_neustart', {}).catch(() => {}); });
  await korvex.warteAufStderr('Korvex·Core startet neu');
  const zweite = await korvex.adresse(2);
  assert.equal(zweite, adresse, 'same port, same token');
  assert.equal(korvex.prozess.exitCode, null, 'the process was replaced, not ended');
  // The new program serves the port from the very process the test started.
  assert.deepEqual(await lauscher(new URL(zweite).port), [pid]);

  const log = korvex.fehlerausgabe;
  const uebertrag = log.indexOf('Datenbank übertragen: ');
  assert.ok(uebertrag >= 0 && uebertrag < log.indexOf('Korvex·Core startet neu'), 'the checkpoint runs before the restart');
  assert.equal(log.split('Korvex·Core gestartet — Datenbank bereit').length - 1, 2, 'the setup hook ran again');

  assert.deepEqual(await aufruf(page, 'get_app_version', {}), { wert: '0.4.19' });
  await page.evaluate(() => window.bridge.verbunden());
  assert.deepEqual(await aufruf(page, 'test_ereignis', { name: 'nach-neustart', payload: { wieder: true } }), { wert: null });
  await page.waitForFunction(() => window.empfangen.length === 1);
  assert.deepEqual(await page.evaluate(() => window.empfangen), [{ wieder: true }]);
  assert.equal(await page.evaluate(() => window.unverändert), true);

  const dateien = await readdir(korvex.datenOrdner);
  assert.ok(!dateien.includes('neustart-uebergabe.json'), `handover file read and deleted: ${dateien}`);
  assert.ok(!log.includes(new URL(adresse).searchParams.get('token')), 'the token never reaches the log');
});
