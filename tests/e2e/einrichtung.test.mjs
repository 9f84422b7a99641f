// The set-up wizard in chromium against the real korvex-core with the
// shared keyring: the checklist as the program computes it from seeded
// credentials and settings, the screens and their order, the hand-over to
// the assistant (with the Anthropic fake when Claude is set up), and the
// way back to the wizard from a step's place. The page clock is paused so
// toasts stay until looked at; outside links are answered in the browser so
// no real browser opens. The end screens read a checklist answered in the
// browser: every step done in earnest would need a server and a running bot.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  oeffneSeite, ladeBridge, starteFake, gemeinsamerSchluesselbund,
} from './fixture.mjs';
import { gestarteteSeite, zeichneAufrufeAuf, einstellung } from './page_hilfen.mjs';
import { rufe, SCHLUESSEL } from './assistent_hilfen.mjs';
import { text } from './bots_hilfen.mjs';

const ADRESSE = '203.0.113.7';
const STEUER = 'steuer-passwort-fuer-die-tests';

const json = (wert) => ({ status: 200, contentType: 'application/json', body: JSON.stringify(wert) });

// A server the checklist counts as set up: address, reached, IPv4, prepared.
async function serverEingerichtet(page) {
  await rufe(page, 'save_server_zugang', { host: ADRESSE, user: 'root' });
  for (const key of ['server_verbunden', 'server_ipv4', 'server_vorbereitet']) await rufe(page, 'set_setting', { key, value: 'ja' });
}

async function geheimnisseEingerichtet(page) {
  await rufe(page, 'save_vps_credentials', { baseUrl: `https://${ADRESSE}`, controlSecret: STEUER, webhookSecret: null });
}

// korvex-core past the gate; `claude`: the AI key stored (Anthropic fake);
// `vorher(page)`: seeds before the clock stops.
async function wizardSeite(t, { claude = false, vorher = null, kontext } = {}) {
  const schluesselbund = await gemeinsamerSchluesselbund();
  const env = { ...schluesselbund };
  if (claude) env.KORVEX_URL_ANTHROPIC = await starteFake(t, 'anthropic', { tokens: [SCHLUESSEL] });
  const { page } = await oeffneSeite(t, { env, kontext });
  await page.setViewportSize({ width: 1280, height: 900 });
  const aufrufe = zeichneAufrufeAuf(page);
  await gestarteteSeite(page);
  await ladeBridge(page);
  if (claude) assert.equal(await rufe(page, 'save_api_key', { key: SCHLUESSEL }), true);
  if (vorher) await vorher(page);
  const links = [];
  await page.route('**/ipc/einrichtung_link', (route) => {
    links.push(JSON.parse(route.request().postData() ?? '{}').ziel);
    return route.fulfill(json(null));
  });
  await page.evaluate(async () => {
    window.offeneAufrufe = (await import('/js/arbeitet.js')).offeneAufrufe;
    window.wege = [];
    document.addEventListener('korvex-navigate', (e) => window.wege.push(e.detail));
  });
  await page.clock.install();
  await page.clock.pauseAt(Math.ceil(((await page.evaluate(() => Date.now())) + 1000) / 1000) * 1000);
  return { page, aufrufe, links };
}

const ruhe = (page) => page.waitForFunction(() => window.offeneAufrufe() === 0);
const ansicht = (page) => page.locator('section[data-ansicht="einrichtung"]');
const knopf = (page, aktion) => ansicht(page).locator(`[data-einr="${aktion}"]`);
const screen = (page) => ansicht(page).locator('[data-screen]');

async function oeffneWizard(page) {
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('einrichtung'));
  await screen(page).waitFor();
  await ruhe(page);
}

async function zeigt(page) {
  return {
    kopf: (await ansicht(page).locator('.einr-stand').textContent()).replace(/\s+/g, ' ').trim(),
    titel: await screen(page).locator('h2').first().textContent(),
    erledigt: await screen(page).locator('.einr-erledigt').count(),
  };
}

async function gehe(page, nr) {
  await knopf(page, 'alle').first().click();
  await ansicht(page).locator(`.einr-liste [data-einr="gehe"][data-nr="${nr}"]`).click();
}

const ANDROID = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36';

const toasts = (page, schluessel) => page.locator('.toast', { hasText: text(`einrichtung.${schluessel}`) });

test('nothing done: step 1 of 7 with the Claude screen, no way back and no help button', async (t) => {
  const { page } = await wizardSeite(t);
  await oeffneWizard(page);
  assert.deepEqual(await zeigt(page), { kopf: 'Schritt 1 von 7 · 0 erledigt', titel: 'Deinen Helfer einschalten', erledigt: 0 });
  assert.equal(await ansicht(page).locator('.einr-balken').getAttribute('aria-valuenow'), '0');
  assert.equal(await knopf(page, 'zurueck').isDisabled(), true);
  assert.equal(await knopf(page, 'claude').count() + await knopf(page, 'claude-erst').count(), 0);
  assert.deepEqual(await knopf(page, 'link').evaluateAll((l) => l.map((k) => k.dataset.ziel)), ['anthropic', 'anthropic_guthaben', 'anthropic_schluessel']);
});

test('the server step waits for the passwords; the exchange confirmation jumps ahead once, then moves one screen', async (t) => {
  const { page } = await wizardSeite(t, { vorher: serverEingerichtet });
  await oeffneWizard(page);
  await gehe(page, 4);
  assert.deepEqual(await zeigt(page), { kopf: 'Schritt 4 von 7 · 0 erledigt', titel: 'Dein Bot braucht ein Zuhause', erledigt: 0 });

  await geheimnisseEingerichtet(page);
  await oeffneWizard(page);
  await gehe(page, 4);
  assert.deepEqual(await zeigt(page), { kopf: 'Schritt 4 von 7 · 1 erledigt', titel: 'Dein Bot braucht ein Zuhause', erledigt: 1 });

  // step 4 done: the first open step after the exchange is the strategy
  await gehe(page, 3);
  await knopf(page, 'boerse-ok').click();
  assert.deepEqual(await zeigt(page), { kopf: 'Schritt 5 von 7 · 2 erledigt', titel: 'Eine Strategie finden', erledigt: 0 });
  await ruhe(page);
  assert.equal(await einstellung(page, 'einrichtung_boerse_ok'), '1');

  await knopf(page, 'zurueck').click();
  await knopf(page, 'zurueck').click();
  assert.equal((await zeigt(page)).titel, 'Deine Börse');
  await knopf(page, 'boerse-ok').click();
  assert.deepEqual(await zeigt(page), { kopf: 'Schritt 4 von 7 · 2 erledigt', titel: 'Dein Bot braucht ein Zuhause', erledigt: 1 });
});

test('without Claude every hand-over only says so; Telegram and strategy offer no help', async (t) => {
  const { page, aufrufe, links } = await wizardSeite(t);
  await oeffneWizard(page);
  const hilfe = async () => (await knopf(page, 'claude').count()) + (await knopf(page, 'claude-erst').count());
  const faelle = [
    // step number, help buttons
    [2, 0],
    [5, 0],
    [3, 1],
    [6, 1],
  ];
  for (const [nr, anzahl] of faelle) {
    await gehe(page, nr);
    assert.equal(await hilfe(), anzahl, `Schritt ${nr}`);
  }
  await gehe(page, 4);
  await knopf(page, 'land').click();
  await knopf(page, 'anbieter').filter({ hasText: 'Vultr' }).click();
  await knopf(page, 'sonstige').click();
  await page.locator('#einr-anbieter').fill('Hetzner');
  await knopf(page, 'anbieter-eigen').click();
  await ruhe(page);
  assert.equal(await toasts(page, 'claude_zuerst').count(), 3);
  assert.equal(aufrufe.filter((a) => a.name === 'send_prompt_to_claude').length, 0);
  assert.deepEqual(links, ['vultr']);
  assert.equal(await knopf(page, 'anbieter').filter({ hasText: 'Vultr' }).getAttribute('aria-pressed'), 'true');
});

test('with Claude the help button hands the step over as the trader\'s question', async (t) => {
  const { page, aufrufe } = await wizardSeite(t, { claude: true });
  await oeffneWizard(page);
  assert.equal((await zeigt(page)).titel, 'Nachrichten aufs Handy');
  const anfrage = page.waitForRequest((a) => a.url().endsWith('/ipc/send_prompt_to_claude'));
  await knopf(page, 'claude').click();
  const gesendet = await anfrage;
  await page.locator('#claude-panel').waitFor();
  assert.ok(gesendet.postData().includes(JSON.stringify(text('einrichtung.frage_schritt', { titel: 'Nachrichten aufs Handy' })).slice(1, -1)));
  assert.equal(await toasts(page, 'claude_zuerst').count(), 0);
  assert.ok(aufrufe.some((a) => a.name === 'send_prompt_to_claude'));
});

test('"Hin" on the account step leads to the accounts card and back to the wizard until the overview opens', async (t) => {
  const { page } = await wizardSeite(t);
  await oeffneWizard(page);
  await gehe(page, 6);
  await knopf(page, 'hin').click();
  await page.locator('section[data-ansicht="setup"]').waitFor();
  assert.deepEqual(await page.evaluate(() => window.wege.at(-1)), { view: 'setup', anker: 'karte-konten' });
  const zurueck = page.locator('#main .ansicht-zurueck[data-gehe="einrichtung"]');
  assert.equal((await zurueck.textContent()).trim(), '‹ Zurück zur Einrichtung');

  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('mehr'));
  await zurueck.waitFor();
  await zurueck.click();
  await screen(page).waitFor();
  await ruhe(page);
  assert.deepEqual(await zeigt(page), { kopf: 'Schritt 6 von 7 · 0 erledigt', titel: 'Konto für diesen Bot', erledigt: 0 });
  assert.equal(await page.locator('#main .ansicht-zurueck[data-gehe="einrichtung"]').count(), 0);

  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('uebersicht'));
  assert.equal(await page.evaluate(() => sessionStorage.getItem('einrichtung_zurueck')), null);
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('mehr'));
  assert.equal(await page.locator('#main .ansicht-zurueck[data-gehe="einrichtung"]').count(), 0);
});

test('the screen named on the way back opens once; one out of range is ignored and removed', async (t) => {
  const { page } = await wizardSeite(t);
  const faelle = [
    // stored value, title shown
    ['{"i":2}', 'Deine Börse'],
    ['{"i":9}', 'Deinen Helfer einschalten'],
    ['{"i":-1}', 'Deinen Helfer einschalten'],
    ['kaputt', 'Deinen Helfer einschalten'],
  ];
  for (const [wert, titel] of faelle) {
    await page.evaluate((w) => sessionStorage.setItem('einrichtung_herkunft', w), wert);
    await oeffneWizard(page);
    assert.equal((await zeigt(page)).titel, titel, wert);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('einrichtung_herkunft')), null, wert);
  }
});

test('the server block: a nameless provider is refused, the do-it-yourself list has its nine points, the key copies', async (t) => {
  const { page } = await wizardSeite(t, { vorher: (p) => rufe(p, 'save_server_zugang', { host: ADRESSE, user: 'root' }) });
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await oeffneWizard(page);
  await gehe(page, 4);
  await knopf(page, 'sonstige').click();
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'einr-anbieter');
  await page.locator('#einr-anbieter').fill('   ');
  await knopf(page, 'anbieter-eigen').click();
  await toasts(page, 'anbieter_fehlt').waitFor();
  assert.equal(await toasts(page, 'claude_zuerst').count(), 0);

  await knopf(page, 'selbst').click();
  const punkte = await ansicht(page).locator('ol.einr-selbst li').allTextContents();
  assert.equal(punkte.length, 9);
  assert.equal(punkte[0], 'Leg beim Anbieter ein Konto an.');
  assert.ok(punkte[3].includes('Ubuntu 26.04'));
  await knopf(page, 'selbst').click();
  assert.equal(await ansicht(page).locator('.einr-selbst').count(), 0);

  await knopf(page, 'ssh-kopieren').click();
  await toasts(page, 'ssh_kopiert').waitFor();
  const kopiert = await page.evaluate(() => navigator.clipboard.readText());
  const zugang = await rufe(page, 'get_server_zugang');
  assert.equal(kopiert, zugang.public_key);
  assert.match(kopiert, /^ssh-ed25519 /);

  await gehe(page, 6);
  assert.ok((await screen(page).locator('.einr-punkte').textContent()).includes(`an die Adresse deines Servers: ${ADRESSE}.`));
  await knopf(page, 'kopieren').click();
  await toasts(page, 'kopiert').waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), ADRESSE);
});

test('choosing an exchange is stored and shows its way; the list mode and the later button', async (t) => {
  const { page, links } = await wizardSeite(t);
  await oeffneWizard(page);
  await gehe(page, 3);
  await ansicht(page).locator('select.einr-boerse').selectOption('okx');
  await knopf(page, 'link').click();
  await ruhe(page);
  assert.deepEqual(links, ['boerse_okx']);
  assert.equal(await einstellung(page, 'einrichtung_boerse'), 'okx');
  await gehe(page, 6);
  assert.equal(await ansicht(page).locator('.einr-konto-weg').textContent(), text('einrichtung.konto_weg_okx'));

  await knopf(page, 'alle').first().click();
  assert.equal(await screen(page).getAttribute('data-screen'), 'liste');
  assert.equal((await zeigt(page)).kopf, 'Einrichtung · 0 erledigt');
  assert.deepEqual(await ansicht(page).locator('.einr-liste h3').allTextContents(), ['Einmal einrichten', 'Dein erster Bot']);
  await knopf(page, 'weiter').click();
  assert.equal((await zeigt(page)).titel, 'Deinen Helfer einschalten');

  await page.evaluate(() => sessionStorage.setItem('einrichtung_zurueck', '1'));
  await knopf(page, 'spaeter').click();
  await page.waitForFunction(() => window.wege.at(-1)?.view === 'uebersicht');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('einrichtung_zurueck')), null);
});

test('the desktop reads the desktop wording, a handheld the plain one', async (t) => {
  const faelle = [
    // user agent, the first point of the Claude screen
    [undefined, 'einrichtung.claude_punkt_1_pc'],
    [ANDROID, 'einrichtung.claude_punkt_1'],
  ];
  for (const [ua, schluessel] of faelle) {
    await t.test(ua ? 'handheld' : 'desktop', async (tt) => {
      const { page } = await wizardSeite(tt, { kontext: ua ? { userAgent: ua } : undefined });
      await oeffneWizard(page);
      assert.equal(await screen(page).locator('.einr-punkte li').first().textContent(), text(schluessel));
    });
  }
});

test('the end: open steps are summed up and lead to the first; all done opens the list, the finish screen leads on and back', async (t) => {
  const { page } = await wizardSeite(t, { vorher: (p) => rufe(p, 'set_setting', { key: 'einrichtung_boerse_ok', value: '1' }) });
  // The checklist answered in the browser: every step done but those named open.
  let offen = ['telegram'];
  const ids = ['claude', 'telegram', 'server', 'geheimnisse', 'strategie', 'konto', 'bot', 'start'];
  await page.route('**/ipc/einrichtung_stand', (route) => route.fulfill(json(
    ids.map((id, i) => ({ id, nr: i + 1, erledigt: !offen.includes(id) })))));

  await oeffneWizard(page);
  assert.deepEqual(await zeigt(page), { kopf: 'Schritt 2 von 7 · 6 erledigt', titel: text('einrichtung.telegram_titel'), erledigt: 0 });
  await gehe(page, 7);
  await knopf(page, 'vor').click();
  assert.equal(await screen(page).getAttribute('data-screen'), 'abschluss');
  assert.equal((await zeigt(page)).titel, text('einrichtung.abschluss_titel', { n: 1 }));
  assert.deepEqual(await screen(page).locator('[data-einr="gehe"]').evaluateAll((l) => l.map((e) => e.dataset.nr)), ['2']);
  await knopf(page, 'weiter').click();
  assert.equal((await zeigt(page)).titel, text('einrichtung.telegram_titel'));

  offen = [];
  await oeffneWizard(page);
  assert.equal(await screen(page).getAttribute('data-screen'), 'liste');
  assert.equal((await zeigt(page)).kopf, 'Einrichtung · 7 erledigt');
  await ansicht(page).locator('.einr-liste [data-einr="gehe"][data-nr="7"]').click();
  await knopf(page, 'vor').click();
  assert.equal((await zeigt(page)).titel, text('einrichtung.fertig_titel'));

  // The optional browser panel: the wizard's end screen is the way back.
  await knopf(page, 'freiwillig').click();
  assert.deepEqual(await page.evaluate(() => window.wege.at(-1)), { view: 'bots', anker: 'karte-panel' });
  assert.equal(await page.evaluate(() => sessionStorage.getItem('einrichtung_zurueck')), '1');
  await oeffneWizard(page);
  assert.equal((await zeigt(page)).titel, text('einrichtung.fertig_titel'));
  assert.equal(await page.evaluate(() => sessionStorage.getItem('einrichtung_herkunft')), null);

  await knopf(page, 'zu-bots').click();
  assert.deepEqual(await page.evaluate(() => window.wege.at(-1)), { view: 'bots', anker: null });
  assert.equal(await page.evaluate(() => sessionStorage.getItem('einrichtung_zurueck')), null);
});
