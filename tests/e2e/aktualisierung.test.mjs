// The page's update offer, the setup view's update card and the release
// notes after start, against korvex-core with the update fake on loopback.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  anFake, oeffneSeite, ladeBridge, starteFake, gemeinsamerSchluesselbund,
} from './fixture.mjs';
import { einstellung, gestarteteSeite, ladeNeu, setzeEinstellungen, warteAufRuhe, zeichneAufrufeAuf } from './page_hilfen.mjs';
import { GEHEIM, rufe, setzeBot } from './bots_hilfen.mjs';

const LATEST = '/updates/app-b/latest.json';

async function bieteAn(fake, version, notes) {
  const manifest = {
    version,
    ...(notes === undefined ? {} : { notes }),
    platforms: { 'linux-x86_64': { url: `${fake}/updates/app-b/fehlt.run`, signature: 'AAAA' } },
  };
  const antwort = await anFake(`${fake}/_datei`, { method: 'PUT', body: JSON.stringify({ pfad: LATEST, inhalt: JSON.stringify(manifest) }) });
  assert.equal(antwort.status, 200, await antwort.text());
}

async function updateSeite(t, env = {}) {
  const fake = await starteFake(t, 'updates');
  await bieteAn(fake, '0.4.20', '<b>Schneller</b>');
  const u = await oeffneSeite(t, { env: { KORVEX_URL_UPDATES: fake, ...env } });
  await u.page.setViewportSize({ width: 1280, height: 900 });
  return { ...u, fake };
}

test('a fresh install shows no notes, stores the version and offers the newer one in the banner', async (t) => {
  const { page } = await updateSeite(t);
  await gestarteteSeite(page);
  const banner = page.locator('#update-banner');
  await banner.waitFor({ state: 'visible' });
  assert.equal(await page.locator('#update-text').textContent(), 'Version 0.4.20 verfügbar');
  const knopf = page.locator('#update-install');
  assert.equal(await knopf.textContent(), 'Jetzt aktualisieren');
  assert.equal(await page.locator('#neuigkeiten').count(), 0);
  assert.equal(await einstellung(page, 'neuigkeiten_gesehen'), '0.4.19');

  // The package is not on the server: the install fails and may be tried again.
  await knopf.click();
  await page.waitForFunction(() => document.getElementById('update-install').textContent.startsWith('Aktualisierung fehlgeschlagen: '));
  assert.equal(await knopf.textContent(), 'Aktualisierung fehlgeschlagen: `Download request failed with status: 404 Not Found`');
  assert.equal(await knopf.isEnabled(), true);

  await page.locator('#update-dismiss').click();
  assert.equal(await banner.isHidden(), true);
});

test('no banner when nothing newer is offered', async (t) => {
  const { page, fake } = await updateSeite(t);
  await bieteAn(fake, '0.4.19');
  const geprueft = page.waitForResponse((antwort) => antwort.url().endsWith('/ipc/check_for_update'), { timeout: 30_000 });
  await gestarteteSeite(page);
  assert.deepEqual(await (await geprueft).json(),
    { available: false, version: null, notes: null, current_version: '0.4.19', offline: false, error: null });
  await warteAufRuhe(page);
  assert.equal(await page.locator('#update-banner').isHidden(), true);
});

test('the update card: loading line before its first answer, its state kept when a re-check fails', async (t) => {
  const { page } = await updateSeite(t);
  await gestarteteSeite(page);
  await ladeBridge(page);
  let freigeben;
  const frei = new Promise((weiter) => { freigeben = weiter; });
  await page.route('**/ipc/check_for_update', async (route) => {
    await frei;
    await route.continue();
  });
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('setup'));
  const karte = page.locator('#karte-update');
  await karte.waitFor();
  assert.equal(await karte.locator('.update-installiert').textContent(), 'Installiert: v');
  assert.equal(await karte.locator('.update-stand').textContent(), 'Wird geladen …');
  assert.equal(await karte.locator('[data-action="update-installieren"]').count(), 0);
  freigeben();
  await page.waitForFunction(() => document.querySelector('#karte-update .update-stand')?.textContent === 'Version 0.4.20 verfügbar');
  await page.unroute('**/ipc/check_for_update');
  assert.equal(await karte.locator('.update-installiert').textContent(), 'Installiert: v0.4.19');
  // The manifest's notes appear as text, not as markup.
  assert.equal(await karte.locator('.update-notizen').textContent(), '<b>Schneller</b>');
  assert.equal(await karte.locator('.update-notizen b').count(), 0);

  // A re-check that cannot be made keeps what was shown.
  await page.route('**/ipc/check_for_update', (route) => route.abort());
  await karte.locator('[data-action="update-pruefen"]').click();
  await page.waitForFunction(() => !document.querySelector('#karte-update [data-action="update-pruefen"][data-loading]'));
  await warteAufRuhe(page);
  assert.equal(await page.locator('#karte-update .update-stand').textContent(), 'Version 0.4.20 verfügbar');

  // Install from the card: the failure comes as a warning toast.
  await page.locator('#karte-update [data-action="update-installieren"]').click();
  const toast = page.locator('.toast-warn', { hasText: 'Aktualisierung fehlgeschlagen: ' });
  await toast.waitFor();
  assert.equal(await toast.textContent(), 'Aktualisierung fehlgeschlagen: `Download request failed with status: 404 Not Found`');
});

test('release notes after an update offer only the bots with an account; one failed bot update is listed', async (t) => {
  const schluesselbund = await gemeinsamerSchluesselbund();
  const botFake = await starteFake(t, 'bot', { secret: GEHEIM });
  const { page } = await updateSeite(t, schluesselbund);
  await gestarteteSeite(page);
  await ladeBridge(page);
  await rufe(page, 'save_vps_credentials', { baseUrl: botFake, controlSecret: GEHEIM, webhookSecret: null });
  const konto = await rufe(page, 'hl_account_add', { name: 'Haupt' });
  const bot = async (slug, name, mitKonto) => {
    const neu = await rufe(page, 'add_bot', { name, baseUrl: await setzeBot(botFake, slug) });
    if (mitKonto) await rufe(page, 'set_bot_account', { botId: neu.id, accountId: konto });
    return neu;
  };
  await bot('alpha', 'Alpha', true);
  await bot('beta', 'Beta', false);

  // Last seen 0.4.16, two bots of which one has an account.
  await setzeEinstellungen(page, { neuigkeiten_gesehen: '0.4.16' });
  await ladeNeu(page);
  const dialog = page.locator('#neuigkeiten');
  await dialog.waitFor();
  assert.equal(await dialog.locator('h2').textContent(), 'Was ist neu in 0.4.19');
  assert.equal(await dialog.locator('.neuigkeiten-liste li').count(), 1);
  assert.match(await dialog.locator('.neuigkeiten-bots .hint').first().textContent(), /^Wichtig: .* Deine 1 Bots auf dem Server/);
  assert.equal(await einstellung(page, 'neuigkeiten_gesehen'), '0.4.19');
  // Neither Escape nor the backdrop closes it.
  await page.keyboard.press('Escape');
  await dialog.click({ position: { x: 5, y: 5 } });
  assert.equal(await dialog.count(), 1);
  await dialog.locator('[data-neu-ok]').click();
  assert.equal(await dialog.count(), 0);

  // Three bots with an account: the second one's update fails.
  const gamma = await bot('gamma', 'Gamma', true);
  await bot('delta', 'Delta', true);
  await setzeEinstellungen(page, { neuigkeiten_gesehen: '0.4.16' });
  await ladeNeu(page);
  await dialog.waitFor();
  const aufrufe = zeichneAufrufeAuf(page);
  await page.route('**/ipc/bot_aktualisieren', (route) => {
    const { id } = JSON.parse(route.request().postData());
    if (id === gamma.id) return route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('Server nicht erreichbar') });
    return route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
  });
  const botsKnopf = dialog.locator('[data-neu-bots]');
  const frage = page.getByRole('alertdialog', { name: 'Korvex·Core' });

  // A refused confirmation calls nothing.
  await botsKnopf.click();
  await frage.waitFor();
  assert.match(await frage.innerText(), /3 Bots nacheinander auf den neuen Stand bringen\?/);
  await frage.getByRole('button', { name: 'Abbrechen', exact: true }).click();
  await warteAufRuhe(page);
  assert.equal(aufrufe.filter((a) => a.name === 'bot_aktualisieren').length, 0);
  assert.equal(await botsKnopf.isEnabled(), true);

  await botsKnopf.click();
  await frage.waitFor();
  await frage.getByRole('button', { name: 'OK', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('#neuigkeiten [data-neu-stand]')?.textContent.includes('Nicht geklappt'));
  assert.equal(await dialog.locator('[data-neu-stand]').textContent(),
    '2 von 3 Bots aktualisiert. Nicht geklappt:\nGamma: Server nicht erreichbar');
  assert.deepEqual(aufrufe.filter((a) => a.name === 'bot_aktualisieren').map((a) => a.args.id).length, 3);
  assert.equal(await botsKnopf.isVisible(), true);
  assert.equal(await botsKnopf.isEnabled(), true);
});

test('a version without notes only stores itself; notes after 0.4.19 come without the bot offer; the card says when there are none', async (t) => {
  const { page } = await updateSeite(t);
  await gestarteteSeite(page);
  const nachStart = (version) => page.evaluate(async (v) => (await import('/js/haken.js')).neuigkeitenNachStart(v, false), version);

  await nachStart('0.4.20');
  assert.equal(await page.locator('#neuigkeiten').count(), 0);
  assert.equal(await einstellung(page, 'neuigkeiten_gesehen'), '0.4.20');

  // A version with notes after a last seen 0.4.20: the notes, no bot block.
  await nachStart('0.4.18');
  const dialog = page.locator('#neuigkeiten');
  await dialog.waitFor();
  assert.equal(await dialog.locator('h2').textContent(), 'Was ist neu in 0.4.18');
  assert.deepEqual(await dialog.locator('.neuigkeiten-liste li').allTextContents(),
    ['Ein neues, wärmeres Farbschema.', 'Auf dem Server ändert sich nichts.']);
  assert.equal(await dialog.locator('.neuigkeiten-bots, [data-neu-bots]').count(), 0);
  assert.equal(await dialog.locator('[data-neu-ok]').getAttribute('class'), 'btn-primary');
  await dialog.locator('[data-neu-ok]').click();
  // The same version again: nothing.
  await nachStart('0.4.18');
  assert.equal(await dialog.count(), 0);

  // The card's notes button for a running version without notes: a note instead.
  await page.route('**/ipc/get_app_version', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '"0.4.99"' }));
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('setup'));
  await page.locator('#karte-update [data-action="update-neuigkeiten"]').click();
  await page.locator('.toast-info', { hasText: 'Für diese Fassung gibt es keine Hinweise.' }).waitFor();
  assert.equal(await dialog.count(), 0);
});
