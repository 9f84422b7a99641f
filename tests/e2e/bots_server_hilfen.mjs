// What the server-card tests and the card's measurement share: the page
// against a real sshd on loopback with the file's keyring, and the card's
// steps as a trader takes them.
import { oeffneSeite, ladeBridge, gemeinsamerSchluesselbund } from './fixture.mjs';
import { gestarteteSeite, zeichneAufrufeAuf } from './page_hilfen.mjs';
import { sshServer, gemeinsamerSshServer } from './ssh_fixture.mjs';
import { ladeWoerterbuecher } from '../web/woerterbuch.mjs';

const DE = ladeWoerterbuecher().de;

// The German text of a key with its placeholders filled.
export function text(schluessel, werte = {}) {
  const roh = schluessel.split('.').reduce((w, teil) => w[teil], DE);
  return roh.replace(/\{\{(\w+)\}\}/g, (_, name) => String(werte[name]));
}

// korvex-core with the file's keyring and the sshd port, the page started
// past the legal gate, the clipboard granted. An sshd with options of its own
// belongs to the test (and may be stopped); the default one is the file's.
export async function seiteMitServer(t, { sshd = null, env = {}, vorStart = null } = {}) {
  const schluesselbund = await gemeinsamerSchluesselbund();
  const server = sshd ? await sshServer(t, sshd) : await gemeinsamerSshServer();
  const { page, korvex, browser, adresse } = await oeffneSeite(t, {
    env: { ...schluesselbund, KORVEX_SSH_PORT: String(server.port), ...env },
  });
  await browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(adresse).origin });
  if (vorStart) await vorStart(page);
  const aufrufe = zeichneAufrufeAuf(page);
  await gestarteteSeite(page);
  await ladeBridge(page);
  return { page, korvex, server, browser, aufrufe };
}

export const knopf = (page, aktion) => page.locator(`#karte-server [data-action="${aktion}"]`);

export async function oeffneBots(page) {
  await page.locator('#sidebar .nav-item[data-view="bots"]').click();
  await page.locator('#server-host').waitFor();
}

// Clicks and waits for the toast this click shows (earlier toasts go first).
export async function klickeMitMeldung(page, ziel, erwartet) {
  await page.evaluate(() => document.querySelectorAll('.toast').forEach((toast) => toast.remove()));
  await ziel.click();
  await page.locator('.toast', { hasText: erwartet }).first().waitFor();
}

// The facts line the card must show for an answer; free memory and free disk
// space change between two checks (other programs write), so they are any value.
export function faktenMuster(info) {
  const zeile = text('bots.server_info', {
    hostname: info.hostname, system: info.system, ram: info.ram_mb, frei: '\u0000',
    platte: '\u0001', python: info.python || '—', nginx: info.nginx ? '✓' : '—',
  });
  return new RegExp(`^${zeile.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace('\u0000', '\\d+').replace('\u0001', '\\S+')}$`);
}

export async function speichere(page, host, user, meldung = null) {
  await page.locator('#server-host').fill(host);
  await page.locator('#server-user').fill(user);
  if (meldung) await klickeMitMeldung(page, knopf(page, 'server-save'), meldung);
  else await knopf(page, 'server-save').click();
}
