// Helpers of the overview's page tests: korvex-core with the file's keyring,
// the bot fake and the coin-image fake, the page past the legal gate with the
// clock paused, real bots with an account and set-up flags, and the waits for
// the view's loads.
import {
  oeffneSeite, ladeBridge, starteFake, gemeinsamerSchluesselbund,
} from './fixture.mjs';
import {
  gestarteteSeite, zeichneAufrufeAuf, setzeEinstellungen, ladeNeu, warteBis,
} from './page_hilfen.mjs';
import { GEHEIM, rufe, setzeBot } from './bots_hilfen.mjs';

export const ANSICHT = 'section[data-ansicht="uebersicht"]';

// korvex-core with the bot fake as the bots' server and the coin-image fake;
// `kontext` for the browser context (user agent), `breite` for the window.
// `vorbereiten(u)` seeds the data folder; the page is then loaded afresh on
// another view, so the overview first opens on the seeded state.
export async function uebersichtSeite(t, { breite = 1280, kontext = {}, vorbereiten = null } = {}) {
  const schluesselbund = await gemeinsamerSchluesselbund();
  const fake = await starteFake(t, 'bot', { secret: GEHEIM });
  const logos = await starteFake(t, 'hyperliquid_app');
  const { page, korvex } = await oeffneSeite(t, { env: { ...schluesselbund, KORVEX_URL_HYPERLIQUID_APP: logos }, kontext });
  await page.setViewportSize({ width: breite, height: 900 });
  const aufrufe = zeichneAufrufeAuf(page);
  await gestarteteSeite(page);
  await ladeBridge(page);
  await rufe(page, 'save_vps_credentials', { baseUrl: fake, controlSecret: GEHEIM, webhookSecret: null });
  const u = { page, korvex, fake, logos, aufrufe, schluesselbund };
  if (vorbereiten) {
    await vorbereiten(u);
    await setzeEinstellungen(page, { last_view: 'history' });
    await ladeNeu(page);
    await ladeBridge(page);
  }
  await page.evaluate(async () => {
    window.offeneAufrufe = (await import('/js/arbeitet.js')).offeneAufrufe;
    window.nav = await import('/js/navigation.js');
    window.ziele = [];
    document.addEventListener('korvex-navigate', (e) => window.ziele.push(e.detail));
  });
  // Timers made from here on run on the paused clock.
  await page.clock.install();
  await page.clock.pauseAt(Math.ceil(((await page.evaluate(() => Date.now())) + 1000) / 1000) * 1000);
  return u;
}

export const ruhe = (page) => page.waitForFunction(() => window.offeneAufrufe() === 0);

// Shows the view anew (its timer then runs on the paused clock) and waits
// until every load and every bot's status is drawn.
export async function oeffneUebersicht(page) {
  await page.evaluate(() => window.nav.zeigeAnsicht('uebersicht'));
  await page.waitForFunction((sel) => {
    const v = document.querySelector(sel);
    return v && !v.querySelector('[data-aktion="refresh"][disabled]') && !v.querySelector('.ue-laedt');
  }, ANSICHT);
  await ruhe(page);
  await warteBis(page, async (sel) => {
    const { uebersichtZustand } = await import('/js/ansichten/uebersicht/zustand.js');
    return !uebersichtZustand.laedt && !document.querySelector(sel)?.textContent.includes('wird abgefragt');
  }, ANSICHT);
}

// A real bot on the fake under `slug` with its status answer, its account and
// the set-up flags: gestartet, and the signal registration (both directions).
// The watcher flag is one for the whole server.
export async function echterBot(u, slug, name, { konto, status, gestartet = false, alarme = false }) {
  const adresse = await setzeBot(u.fake, slug, { status });
  const bot = await rufe(u.page, 'add_bot', { name, baseUrl: adresse });
  await rufe(u.page, 'set_bot_signal_profile', { botId: bot.id, symbol: 'BTCUSDT', timeframe: '60' });
  await rufe(u.page, 'set_bot_account', { botId: bot.id, accountId: konto });
  const ja = (wert) => (wert ? 'ja' : 'nein');
  await setzeEinstellungen(u.page, {
    [`bot_${bot.id}_gestartet`]: ja(gestartet), [`alarm_${bot.id}_LONG`]: ja(alarme), [`alarm_${bot.id}_SHORT`]: ja(alarme),
  });
  return bot;
}

// The navigation requests the page sent since the last call.
export async function ziele(page) {
  return page.evaluate(() => window.ziele.splice(0));
}

export function json(wert) {
  return { status: 200, contentType: 'application/json', body: JSON.stringify(wert) };
}
