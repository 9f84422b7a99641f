// Helpers of the bots view's page tests: korvex-core with the file's keyring
// and the bot fake, the set-up guide and the panel state answered in the
// browser, the clock paused, and the waits for the view's loads.
import assert from 'node:assert/strict';
import {
  anFake, oeffneSeite, ladeBridge, aufruf, starteFake, gemeinsamerSchluesselbund,
} from './fixture.mjs';
import { gestarteteSeite, zeichneAufrufeAuf } from './page_hilfen.mjs';
import { ladeWoerterbuecher } from '../web/woerterbuch.mjs';

export const GEHEIM = 'steuer-passwort-fuer-die-tests';
const DE = ladeWoerterbuecher().de;
export const MINUTE = 60_000;

export function text(schluessel, werte = {}) {
  const roh = schluessel.split('.').reduce((w, teil) => w[teil], DE);
  return roh.replace(/\{\{(\w+)\}\}/g, (_, name) => String(werte[name]));
}

export async function rufe(page, name, args = {}) {
  const antwort = await aufruf(page, name, args);
  if ('fehler' in antwort) throw new Error(`${name}: ${antwort.fehler}`);
  return antwort.wert;
}

// Serves a slug on the bot fake and sets how it answers; answers its address.
export async function setzeBot(fake, slug, { status = null, verhalten = 'answer' } = {}) {
  const antwort = await anFake(`${fake}/_bot`, { method: 'PUT', body: JSON.stringify({ slug, status, verhalten }) });
  assert.equal(antwort.status, 200, await antwort.clone().text());
  return (await antwort.json()).base_url;
}

// A registered bot (add_bot asks the fake once), with a signal profile when given.
export async function neuerBot(u, slug, name, { status = null, profil = ['BTCUSDT', '60'] } = {}) {
  const adresse = await setzeBot(u.fake, slug, { status });
  const bot = await rufe(u.page, 'add_bot', { name, baseUrl: adresse });
  if (profil) await rufe(u.page, 'set_bot_signal_profile', { botId: bot.id, symbol: profil[0], timeframe: profil[1] });
  return bot;
}

export const json = (wert) => ({ status: 200, contentType: 'application/json', body: JSON.stringify(wert) });

// korvex-core with the keyring, the bot fake, the page past the legal gate,
// the guide and the panel state answered, and the clock paused on a whole second.
export async function botsSeite(t, { konfiguriert = true, weg = [], panel = { eingerichtet: false, benutzer: '', adresse: null } } = {}) {
  const schluesselbund = await gemeinsamerSchluesselbund();
  const fake = await starteFake(t, 'bot', { secret: GEHEIM });
  const { page, korvex } = await oeffneSeite(t, { env: schluesselbund });
  await page.setViewportSize({ width: 1280, height: 900 });
  const aufrufe = zeichneAufrufeAuf(page);
  await gestarteteSeite(page);
  await ladeBridge(page);
  const u = { page, korvex, fake, aufrufe, schluesselbund, weg, panel };
  await page.route('**/ipc/einrichtung_stand', (route) => route.fulfill(json(u.weg)));
  await page.route('**/ipc/web_panel_stand', (route) => route.fulfill(json(u.panel)));
  if (konfiguriert) await rufe(page, 'save_vps_credentials', { baseUrl: fake, controlSecret: GEHEIM, webhookSecret: null });
  else await rufe(page, 'store_credential', { key: 'vps_control_secret', value: GEHEIM });
  await page.evaluate(async () => { window.offeneAufrufe = (await import('/js/arbeitet.js')).offeneAufrufe; });
  await page.clock.install();
  u.jetzt = Math.ceil(((await page.evaluate(() => Date.now())) + 1000) / 1000) * 1000;
  await page.clock.pauseAt(u.jetzt);
  return u;
}

export const ruhe = (page) => page.waitForFunction(() => window.offeneAufrufe() === 0);

// Opens the view and waits until every load and the first full refresh are drawn.
export async function oeffneBots(page) {
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('bots'));
  await page.locator('#karte-vps').waitFor();
  await page.waitForFunction(() => !document.querySelector('section[data-ansicht="bots"] [data-action="refresh"][disabled]')
    && !document.querySelector('#karte-vps')?.textContent.includes('Wird geladen'));
  await ruhe(page);
}

// A full refresh through the view's button, waited for until drawn.
export async function aktualisiere(page) {
  await page.locator('section[data-ansicht="bots"] [data-action="refresh"]').click();
  await page.waitForFunction(() => !document.querySelector('section[data-ansicht="bots"] [data-action="refresh"][disabled]'));
  await ruhe(page);
}

