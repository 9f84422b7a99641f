// Helpers of the page-shell tests, on top of the shared fixture.
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as pause } from 'node:timers/promises';
import { ladeBridge, aufruf } from './fixture.mjs';

export const BILDER = path.resolve('test-results');

// Every /ipc request of the page in the order the page sent it.
export function zeichneAufrufeAuf(page) {
  const liste = [];
  page.on('request', (anfrage) => {
    const url = new URL(anfrage.url());
    if (!url.pathname.startsWith('/ipc/')) return;
    let args = {};
    try {
      args = JSON.parse(anfrage.postData() ?? '{}');
    } catch {
      args = null;
    }
    liste.push({ name: decodeURIComponent(url.pathname.slice(5)), args });
  });
  return liste;
}

// Console messages of the page, as "type: text".
export function zeichneKonsoleAuf(page) {
  const liste = [];
  page.on('console', (nachricht) => liste.push(`${nachricht.type()}: ${nachricht.text()}`));
  return liste;
}

export async function einstellung(page, key) {
  await ladeBridge(page);
  const { wert, fehler } = await aufruf(page, 'get_setting', { key });
  if (fehler) throw new Error(fehler);
  return wert;
}

export async function setzeEinstellungen(page, werte) {
  await ladeBridge(page);
  for (const [key, value] of Object.entries(werte)) {
    const { fehler } = await aufruf(page, 'set_setting', { key, value });
    if (fehler) throw new Error(fehler);
  }
}

// Ticks the consent box and starts; answers once the sidebar is there.
export async function stimmeZu(page) {
  const tor = page.locator('#legal-gate');
  await tor.waitFor();
  await tor.locator('#legal-zustimmung').check();
  await tor.locator('#legal-accept').click();
  await tor.waitFor({ state: 'detached' });
  await page.locator('#sidebar .nav-item').first().waitFor({ state: 'attached' });
}

// Loads the page again and waits for the last awaited start-up step (the
// assistant check) to have answered.
export async function ladeNeu(page) {
  const fertig = page.waitForResponse((antwort) => antwort.url().endsWith('/ipc/check_claude_connection'), { timeout: 30_000 });
  await page.reload();
  return fertig;
}

// Accepts the gate on a fresh data folder and waits for the whole start-up.
export async function gestarteteSeite(page) {
  const fertig = page.waitForResponse((antwort) => antwort.url().endsWith('/ipc/check_claude_connection'), { timeout: 30_000 });
  await stimmeZu(page);
  await fertig;
  await warteAufRuhe(page);
}

// Waits until `bedingung(arg)`, run in the page, holds; it may be async.
// Playwright's waitForFunction takes the promise an async condition returns
// for a truthy answer and so would not wait at all. Polled from outside the
// page, so it also works on a page whose clock Playwright holds still. Gives
// up after a minute (a guard against a hang, not a time the page must keep).
export async function warteBis(page, bedingung, arg = null, { takt = 50, grenzeMs = 60_000 } = {}) {
  const ende = Date.now() + grenzeMs;
  while (!(await page.evaluate(bedingung, arg))) {
    if (Date.now() > ende) throw new Error(`warteBis: nicht erfüllt: ${bedingung}`);
    await pause(takt);
  }
}

// Waits until the stored setting `key` reads `wert`.
export function warteAufEinstellung(page, key, wert) {
  return warteBis(page, async ([k, w]) => {
    const { invoke } = await import('/js/bridge.js');
    return (await invoke('get_setting', { key: k })) === w;
  }, [key, wert]);
}

// Waits until no call of the page is open.
export async function warteAufRuhe(page) {
  await page.evaluate(async () => {
    const { offeneAufrufe } = await import('/js/arbeitet.js');
    while (offeneAufrufe() > 0) await new Promise((weiter) => setTimeout(weiter, 20));
  });
}

export async function bildschirmfoto(page, name) {
  await mkdir(BILDER, { recursive: true });
  const datei = path.join(BILDER, `${name}.png`);
  await page.screenshot({ path: datei });
  return datei;
}

// A barrier instead of a fixed wait: one harmless call from the page, waited
// for until its request is seen. Calls the page made before it (timers run by
// the clock, observers of a change) have been seen by then too.
let sperren = 0;
export async function sperre(page) {
  const marke = `sperre-${(sperren += 1)}`;
  const gesehen = new Promise((fertig) => {
    const hoere = (anfrage) => {
      if (!anfrage.url().endsWith('/ipc/get_app_version') || !(anfrage.postData() ?? '').includes(marke)) return;
      page.off('request', hoere);
      fertig();
    };
    page.on('request', hoere);
  });
  await page.evaluate(async (m) => (await import('/js/aufrufe.js')).rufeSicher('get_app_version', { m }, null), marke);
  await gesehen;
}
