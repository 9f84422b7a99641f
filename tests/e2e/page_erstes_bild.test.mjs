// What the page's first draw waits for, in Chromium against the real binary:
// views load when first shown, a view that cannot load says so, the settings
// read before the first view are asked for side by side, and a read begun
// early never hands out a stale value.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oeffneSeite } from './fixture.mjs';
import {
  gestarteteSeite, ladeNeu, setzeEinstellungen, einstellung, zeichneAufrufeAuf, sperre,
} from './page_hilfen.mjs';

const ANDERE_ANSICHTEN = ['strategy', 'setup/index', 'bots/index', 'bot/index', 'history/index', 'controlpanel', 'einrichtung/index'];
const FEHLT = 'Diese Ansicht konnte nicht geladen werden. Öffne sie noch einmal.';

// Paths of the view modules the page has asked the server for.
function zeichneAnsichtsModuleAuf(page) {
  const liste = [];
  page.on('request', (anfrage) => {
    const pfad = new URL(anfrage.url()).pathname;
    if (pfad.startsWith('/js/ansichten/')) liste.push(pfad.slice('/js/ansichten/'.length, -'.js'.length));
  });
  return liste;
}

test('only the start view loads for the first draw; another view loads when it is first shown', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  const geladen = zeichneAnsichtsModuleAuf(page);
  await ladeNeu(page);
  await page.locator('[data-karte="einmal"]').waitFor();
  assert.deepEqual(geladen.filter((m) => ANDERE_ANSICHTEN.includes(m)), [], 'no other view before it is shown');

  await page.locator('#sidebar .nav-item[data-view="history"]').click();
  await page.locator('#main [data-ansicht="history"] h1').waitFor();
  assert.ok(geladen.includes('history/index'), geladen.join(', '));
  assert.equal(await page.locator('#main [data-ladefehler]').count(), 0);
  assert.equal(await einstellung(page, 'last_view'), 'history');
});

test('the start view is drawn before the later start-up steps call out', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  const aufrufe = zeichneAufrufeAuf(page);
  let losLassen;
  const gehalten = new Promise((weiter) => { losLassen = weiter; });
  await page.route('**/js/ansichten/uebersicht/index.js', async (route) => {
    await gehalten;
    await route.continue();
  });
  const fertig = ladeNeu(page);
  // Past the sidebar every step up to the view takes answers already asked for.
  await page.locator('#sidebar .nav-item').first().waitFor({ state: 'attached' });
  await sperre(page);
  const namen = () => aufrufe.map((a) => a.name);
  assert.ok(!namen().includes('get_connection_status'), namen().join(' '));
  assert.equal(await page.locator('#main').innerHTML(), '');
  losLassen();
  await fertig;
  const stand = namen().indexOf('uebersicht_stand');
  assert.ok(stand >= 0 && stand < namen().indexOf('get_connection_status'), namen().join(' '));
});

test('a view whose module cannot load shows an error, and opening it again loads it', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  await page.route('**/js/ansichten/history/index.js', (route) => route.abort());
  await page.locator('#sidebar .nav-item[data-view="history"]').click();
  const fehler = page.locator('#main [data-ansicht="history"][data-ladefehler]');
  await fehler.waitFor();
  assert.equal(await fehler.locator('h1').innerText(), 'Historie');
  assert.equal(await fehler.locator('[role="alert"]').innerText(), FEHLT);
  assert.equal(await page.locator('#sidebar .nav-item[data-view="history"]').getAttribute('aria-current'), 'page');

  await page.unroute('**/js/ansichten/history/index.js');
  await page.locator('#sidebar .nav-item[data-view="uebersicht"]').click();
  await page.locator('#main [data-ansicht="uebersicht"]').waitFor();
  await page.locator('#sidebar .nav-item[data-view="history"]').click();
  await page.locator('#main [data-ansicht="history"]:not([data-ladefehler]) h1').waitFor();
});

test('a view that arrives after the trader has moved on is not drawn', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  // The module of the history view is held until the overview is shown again.
  let losLassen;
  const gehalten = new Promise((weiter) => { losLassen = weiter; });
  const angefragt = new Promise((gesehen) => {
    page.route('**/js/ansichten/history/index.js', async (route) => {
      gesehen();
      await gehalten;
      await route.continue();
    });
  });
  await page.locator('#sidebar .nav-item[data-view="history"]').click();
  await angefragt;
  assert.equal(await page.locator('#main .view-laedt[aria-busy="true"]').count(), 1, 'an empty busy view while it loads');
  await page.locator('#sidebar .nav-item[data-view="controlpanel"]').click();
  await page.locator('#main [data-ansicht="controlpanel"]').waitFor();
  losLassen();
  // Once the held module is in, a later visit draws it at once.
  await page.evaluate(async () => (await import('/js/ansichten/index.js')).ladeAnsicht('history'));
  assert.equal(await page.locator('#main [data-ansicht]').getAttribute('data-ansicht'), 'controlpanel');
  assert.equal(await page.evaluate(async () => (await import('/js/navigation.js')).aktuelleAnsicht()), 'controlpanel');
});

test('the settings read before the first view are asked for before any of them answers', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  const erwartet = [
    'claude_chat', 'claude_leiste', 'direction_color_down', 'direction_color_up', 'direction_colors', 'first_run', 'language',
    'last_view', 'legal_accepted_version', 'sidebar_collapsed', 'theme',
  ];
  const gehalten = [];
  let alleDa;
  let frei = false;
  const da = new Promise((weiter) => { alleDa = weiter; });
  await page.route('**/ipc/get_setting', (route) => {
    if (frei) return route.continue();
    gehalten.push(route);
    const keys = new Set(gehalten.map((r) => JSON.parse(r.request().postData()).key));
    if (erwartet.every((k) => keys.has(k))) alleDa();
    return undefined;
  });
  const aufrufe = zeichneAufrufeAuf(page);
  const fertig = ladeNeu(page);
  // Asked one after another, the second would wait for the first answer, which is held.
  let frist;
  await Promise.race([
    da,
    new Promise((_, fehler) => {
      frist = setTimeout(() => fehler(new Error(`asked while held: ${gehalten.map((r) => r.request().postData()).join(' ')}`)), 20_000);
    }),
  ]);
  clearTimeout(frist);
  frei = true;
  for (const route of gehalten) await route.continue();
  await fertig;
  await page.locator('[data-karte="einmal"]').waitFor();
  // Without a gate to wait at, each is asked once.
  const gelesen = aufrufe.filter((a) => a.name === 'get_setting' && erwartet.includes(a.args.key)).map((a) => a.args.key);
  assert.deepEqual(gelesen.sort(), erwartet);
});

test('a setting read ahead is taken once, and a write or the end of the start-up makes it stale', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  await setzeEinstellungen(page, { probe_a: 'alt', probe_b: 'alt', probe_c: 'alt' });
  const werte = await page.evaluate(async () => {
    const a = await import('/js/aufrufe.js');
    a.leseVorab(['probe_a', 'probe_b', 'probe_c']);
    const erste = await a.leseEinstellung('probe_a');
    // Changed behind the page's back: the next read asks anew.
    await a.rufeAuf('set_setting', { key: 'probe_a', value: 'neu' });
    const zweite = await a.leseEinstellung('probe_a');
    // Written by the page itself after the read began.
    await a.schreibeEinstellung('probe_b', 'neu');
    const geschrieben = await a.leseEinstellung('probe_b');
    // Changed outside, then the start-up drops what no one took.
    await a.rufeAuf('set_setting', { key: 'probe_c', value: 'neu' });
    a.vergissVorab();
    const vergessen = await a.leseEinstellung('probe_c');
    return { erste, zweite, geschrieben, vergessen };
  });
  assert.deepEqual(werte, { erste: 'alt', zweite: 'neu', geschrieben: 'neu', vergessen: 'neu' });
});
