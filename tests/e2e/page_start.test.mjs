// The page's start-up in Chromium against the real binary: the order of its
// calls, the gate before everything else, the first start, and steps whose
// command fails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oeffneSeite } from './fixture.mjs';
import {
  zeichneAufrufeAuf, zeichneKonsoleAuf, einstellung, sperre, setzeEinstellungen, stimmeZu, ladeNeu, gestarteteSeite,
} from './page_hilfen.mjs';

const ISO_MS = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

const VOR_DEM_ERSTEN_BILD = [
  'get_app_version',
  'get_setting:claude_chat',
  'get_setting:claude_leiste',
  'get_setting:direction_color_down',
  'get_setting:direction_color_up',
  'get_setting:direction_colors',
  'get_setting:first_run',
  'get_setting:language',
  'get_setting:last_view',
  'get_setting:legal_accepted_version',
  'get_setting:sidebar_collapsed',
  'get_setting:theme',
];

const name = (aufruf) => (aufruf.name === 'get_setting' || aufruf.name === 'set_setting' ? `${aufruf.name}:${aufruf.args.key}` : aufruf.name);

test('start-up runs its steps in order, waits at the gate, and survives failing steps', async (t) => {
  const { page } = await oeffneSeite(t);
  await page.locator('#legal-gate').waitFor();
  // A failing step in the middle of the start-up: the connection flag.
  await page.route('**/ipc/get_connection_status', (route) =>
    route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('Verbindungsstand nicht lesbar') }),
  );
  await setzeEinstellungen(page, { last_view: 'controlpanel' });
  const aufrufe = zeichneAufrufeAuf(page);
  const konsole = zeichneKonsoleAuf(page);
  await page.clock.install();
  await page.reload();

  // Until consent: the gate, an empty sidebar and a blank main area, however
  // long the page waits there (its timers run ahead by the clock).
  await page.locator('#legal-gate').waitFor();
  await page.clock.runFor(30_000);
  await sperre(page);
  aufrufe.splice(aufrufe.findIndex((a) => a.name === 'get_app_version' && a.args?.m), 1);  // the barrier's own
  // Before consent only reads: the version and every setting the steps up to
  // the first view take, each asked once.
  const vorTor = aufrufe.map(name);
  assert.deepEqual([...vorTor].sort(), VOR_DEM_ERSTEN_BILD, 'nothing past the gate before consent');
  assert.equal(await page.locator('#sidebar').innerHTML(), '');
  assert.equal(await page.locator('#main').innerHTML(), '');

  const fertig = page.waitForResponse((a) => a.url().endsWith('/ipc/check_claude_connection'));
  await stimmeZu(page);
  await fertig;

  const nachTor = aufrufe.map(name).slice(vorTor.length);
  assert.deepEqual(nachTor.slice(0, 4), [
    'set_setting:legal_accepted_version',
    'set_setting:legal_accepted_at',
    'set_setting:first_run',
    'set_setting:disclaimer_accepted_at',
  ]);
  // Reads begun before the gate are not trusted after it.
  assert.deepEqual(nachTor.slice(4, 7).sort(), [
    'get_setting:direction_color_down',
    'get_setting:direction_color_up',
    'get_setting:direction_colors',
  ]);
  // The overview, the first view, loads its own state beside the start-up's
  // last steps; those keep their order.
  const ansicht = ['get_setting:einrichtung_boerse_ok', 'get_setting:uebersicht_schaubild', 'uebersicht_stand', 'einrichtung_stand'];
  // The update check is started last and not waited for: it may come after
  // the assistant check's answer; when seen, it is the last.
  const ohneUpdate = nachTor.slice(7).filter((n) => !ansicht.includes(n) && n !== 'check_for_update');
  assert.deepEqual(ohneUpdate, [
    'get_setting:claude_chat',
    'get_setting:claude_leiste',
    'set_setting:last_view',
    'get_setting:neuigkeiten_gesehen',
    'set_setting:neuigkeiten_gesehen',
    'voice_settings',
    'get_connection_status',
    'boersen_status',
    'check_claude_connection',
  ]);
  const update = nachTor.indexOf('check_for_update');
  if (update >= 0) assert.ok(update > nachTor.indexOf('check_claude_connection'), 'the update check comes last');
  // A first start opens the overview, whatever view was stored.
  assert.equal(aufrufe.find((a) => name(a) === 'set_setting:last_view').args.value, 'uebersicht');
  const fehlend = () => ansicht.filter((n) => !aufrufe.map(name).includes(n));
  for (const bis = Date.now() + 60_000; fehlend().length && Date.now() < bis;) await new Promise((weiter) => setTimeout(weiter, 20));
  assert.deepEqual(fehlend(), [], 'the overview loaded its state');
  assert.ok(konsole.some((z) => z === 'warning: [korvex-core] get_connection_status: Verbindungsstand nicht lesbar'), konsole.join('\n'));
  assert.equal(await page.locator('#status-version').innerText(), 'v0.4.19');

  assert.equal(await einstellung(page, 'first_run'), 'false');
  assert.match(await einstellung(page, 'disclaimer_accepted_at'), ISO_MS);
  assert.match(await einstellung(page, 'legal_accepted_version'), /^[0-9a-f]{8}$/);
  assert.match(await einstellung(page, 'legal_accepted_at'), ISO_MS);
});

test('a later start skips the gate and opens the stored view', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  const faelle = [
    { last_view: 'controlpanel', ansicht: 'controlpanel' },
    { last_view: 'einrichtung', ansicht: 'einrichtung' },
    { last_view: 'gibt_es_nicht', ansicht: 'uebersicht' },
    { last_view: '', ansicht: 'uebersicht' },
  ];
  for (const fall of faelle) {
    await setzeEinstellungen(page, { last_view: fall.last_view });
    await ladeNeu(page);
    assert.equal(await page.locator('#legal-gate').count(), 0, fall.last_view);
    assert.equal(await page.locator('#main [data-ansicht]').getAttribute('data-ansicht'), fall.ansicht, fall.last_view);
  }
});

test('the stored language decides the start language; anything else starts German', async (t) => {
  const { page } = await oeffneSeite(t);
  assert.equal(await page.evaluate(() => navigator.language), 'en-US', 'the browser asks for American English');
  const faelle = [
    { language: '', titel: 'Nutzungsbedingungen und Datenschutz', gedrueckt: 'de' },
    { language: 'en-US', titel: 'Nutzungsbedingungen und Datenschutz', gedrueckt: 'de' },
    { language: 'EN', titel: 'Nutzungsbedingungen und Datenschutz', gedrueckt: 'de' },
    { language: 'fr', titel: "Conditions d'utilisation et confidentialité", gedrueckt: 'fr' },
    { language: 'en', titel: 'Terms of Use and Privacy', gedrueckt: 'en' },
  ];
  for (const fall of faelle) {
    await setzeEinstellungen(page, { language: fall.language });
    await page.reload();
    const tor = page.locator('#legal-gate');
    await tor.waitFor();
    assert.equal(await tor.locator('#legal-titel').innerText(), fall.titel, JSON.stringify(fall.language));
    assert.equal(await tor.locator('.legal-sprachen [aria-pressed="true"]').getAttribute('data-lang'), fall.gedrueckt);
  }
});
