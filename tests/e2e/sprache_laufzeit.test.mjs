// The web speech service failing on a Windows web view of version 153: the
// fixed runtime is offered, downloaded from a local update server as a real
// cabinet, unpacked and pinned by the real korvex-core, which then restarts
// on it; failures of the service on the pinned runtime are counted until the
// local engine is stored.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { einstellung, ladeNeu, warteAufRuhe } from './page_hilfen.mjs';
import { navigiere, rufe } from './assistent_hilfen.mjs';
import { gespeicherterWert, ladeBridge, neuerOrdner } from './fixture.mjs';
import { FELD, KNOPF, dateiServer, feuer, webSeite } from './sprache_hilfen.mjs';

const CAB_PFAD = '/updates/edge-152.cab';
const UNTERORDNER = 'Microsoft.WebView2.FixedVersionRuntime.152.0.4191.62.x64';
const PROGRAMM = 'msedgewebview2.exe';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The runtime's executable packed by Debian's gcab, stored (random bytes do not compress).
function baueKabinett(ordner, programm) {
  const eingabe = path.join(ordner, 'cab-eingabe');
  mkdirSync(path.join(eingabe, UNTERORDNER), { recursive: true });
  writeFileSync(path.join(eingabe, UNTERORDNER, PROGRAMM), programm);
  const cab = path.join(ordner, 'edge.cab');
  execFileSync('gcab', ['-c', cab, `${UNTERORDNER}/${PROGRAMM}`], { cwd: eingabe });
  return readFileSync(cab);
}

// Every command the page sends, with the page's own (possibly faked) time.
function zeichneBefehlszeitenAuf() {
  window.__befehle = [];
  const holen = window.fetch;
  window.fetch = function (pfad, ...rest) {
    const text = String(pfad);
    if (text.startsWith('/ipc/')) window.__befehle.push({ name: decodeURIComponent(text.slice(5)), zeit: Date.now() });
    return holen.call(this, pfad, ...rest);
  };
}

const befehle = (page, name) => page.evaluate((n) => window.__befehle.filter((b) => b.name === n), name);

// Presses the mic on a fresh recogniser and lets the service fail before any result.
async function dienstFaelltAus(page, nummer) {
  await page.locator(KNOPF).click();
  await page.waitForFunction((n) => window.__erkenner?.[n]?.starts === 1, nummer);
  await feuer(page, 'error', { fehler: 'network' });
  await feuer(page, 'end');
}

test('Edg/153: the runtime is loaded through its dialog, the program restarts on it 1,800 ms later, then failures are counted', async (t) => {
  const ordner = await neuerOrdner(t, 'laufzeit');
  const programm = Buffer.concat([Buffer.from('MZ'), randomBytes(2_600_000)]);
  const cab = baueKabinett(ordner, programm);
  const server = await dateiServer(t, CAB_PFAD, cab);
  const { page, korvex, schluesselbund, aufrufe, text } = await webSeite(t, {
    edg: 153,
    env: { KORVEX_URL_UPDATES: server.basis, KORVEX_TEST_EDGE_CAB: `${cab.length}:${sha256(cab)}` },
    vorLaden: async (page) => {
      // The page's timers run on a clock the test can stop; until then it keeps real time.
      await page.clock.install();
      await page.addInitScript(zeichneBefehlszeitenAuf);
    },
  });
  const adresse = await korvex.adresse();
  assert.deepEqual(await rufe(page, 'edge_stand'), { moeglich: true, angeheftet: false, geladen: false, bytes: cab.length });
  const mb = Math.round(cab.length / 1_000_000);

  await dienstFaelltAus(page, 0);
  const dialog = page.locator('.modal');
  await dialog.waitFor();
  assert.equal(await dialog.locator('h2').textContent(), text('speech.model_title'));
  assert.equal(await dialog.locator('p.hint').textContent(), text('speech.edge_text').replace('{{mb}}', String(mb)));
  assert.equal(await dialog.locator('[data-teil="zahl"]').textContent(), `0 / ${mb} MB`);
  const laden = dialog.locator('[data-teil="laden"]');
  // A failed download leaves the dialog open with its own words and no restart.
  server.scheitert = true;
  await laden.click();
  const warnung = dialog.locator('[data-teil="warnung"]');
  await warnung.waitFor();
  assert.equal(await warnung.textContent(), text('speech.edge_failed'));
  assert.equal(await laden.textContent(), text('speech.model_retry'));
  assert.ok(await dialog.locator('[data-teil="fortschritt"]').isHidden());
  server.scheitert = false;
  await laden.click();
  assert.equal(await laden.textContent(), text('speech.model_loading'));
  assert.ok(await warnung.isHidden());
  assert.ok(await laden.isDisabled());
  // Half the cabinet has come: the figure and the bar move.
  await page.waitForFunction(() => !/^0 \//.test(document.querySelector('[data-teil="zahl"]')?.textContent ?? '0 /'));
  assert.match(await dialog.locator('[data-teil="zahl"]').textContent(), new RegExp(`^[1-9]\\d* / ${mb} MB$`));
  assert.notEqual(await dialog.locator('[data-teil="balken"]').evaluate((el) => el.style.width), '0%');

  // From here the page's time stands still unless the test moves it.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  server.freigeben();
  await page.locator('.toast', { hasText: text('speech.edge_restart') }).waitFor();
  await dialog.waitFor({ state: 'detached' });
  const geladen = await page.evaluate(() => Date.now());
  await page.clock.runFor(1799);
  assert.deepEqual(await befehle(page, 'app_neustart'), [], 'no restart before 1,800 ms');
  await page.clock.runFor(1);
  assert.deepEqual((await befehle(page, 'app_neustart')).map((b) => b.zeit - geladen), [1800]);
  await page.clock.resume();

  // The program restarts in the same process on the same address and takes the pin.
  await korvex.warteAufStderr('Korvex·Core startet neu');
  assert.equal(await korvex.adresse(2), adresse);
  assert.equal(korvex.prozess.exitCode, null);
  const laufzeit = path.join(korvex.datenOrdner, 'edge-152');
  assert.ok(readFileSync(path.join(laufzeit, UNTERORDNER, PROGRAMM)).equals(programm));
  assert.equal(await gespeicherterWert(schluesselbund, 'edge152_exe_sha256'), sha256(programm));
  assert.deepEqual(await rufe(page, 'edge_stand'), { moeglich: true, angeheftet: true, geladen: true, bytes: cab.length });
  assert.equal(server.anfragen, 2);

  // On the pinned runtime a failure is the service's own: counted, and the
  // dictation moves to the local engine (its model dialog), no runtime offer.
  const modell = await rufe(page, 'sprachmodell_stand');
  const modellText = text('speech.model_text').replace('{{mb}}', String(Math.round(modell.bytes / 1_000_000)));
  await dienstFaelltAus(page, 1);
  await dialog.waitFor();
  assert.equal(await dialog.locator('p.hint').textContent(), modellText);
  assert.equal(await einstellung(page, 'sprach_web_fehler'), '1');
  assert.equal(await einstellung(page, 'sprach_engine'), 'web', 'one failure keeps the stored engine');
  await dialog.locator('[data-teil="abbrechen"]').click();
  await dialog.waitFor({ state: 'detached' });

  // A new page chooses the stored web engine again; its failure is the second.
  await ladeNeu(page);
  await warteAufRuhe(page);
  await ladeBridge(page);
  await navigiere(page, 'strategy');
  await page.locator(FELD).waitFor();
  await dienstFaelltAus(page, 0);
  await dialog.waitFor();
  assert.equal(await dialog.locator('p.hint').textContent(), modellText);
  assert.equal(await einstellung(page, 'sprach_web_fehler'), '2');
  assert.equal(await einstellung(page, 'sprach_engine'), 'lokal');
  assert.equal(await rufe(page, 'sprach_weg'), 'lokal');
  assert.equal(aufrufe.filter((a) => a.name === 'edge_laden').length, 2, 'the failed load and the one that came through');
});
