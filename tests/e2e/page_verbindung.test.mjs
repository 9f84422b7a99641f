// The page shell's own dialogs, its language from the first paint and what
// it shows when the bridge loses the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { oeffneSeite, ladeBridge, aufruf } from './fixture.mjs';
import { gestarteteSeite, setzeEinstellungen } from './page_hilfen.mjs';

const woerterbuch = (code) => JSON.parse(readFileSync(new URL(`../../web/i18n/${code}.json`, import.meta.url), 'utf8'));
const VERLOREN = 'Die Verbindung zu Korvex·Core ist unterbrochen.';

test('the confirmation speaks the page language and is a modal alert dialog', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  await page.locator('#lang-switch [data-lang="en"]').click();
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  for (const [knopf, antwort] of [['Cancel', false], ['OK', true]]) {
    await page.evaluate(() => {
      window.antwort = window.confirm('Clear the log?');
    });
    // A confirmation interrupts: the alert kind of dialog, modal.
    const dialog = page.getByRole('alertdialog', { name: 'Korvex·Core' });
    await dialog.waitFor();
    assert.equal(await dialog.getAttribute('aria-modal'), 'true');
    assert.deepEqual(await dialog.getByRole('button').allInnerTexts(), ['OK', 'Cancel']);
    await dialog.getByRole('button', { name: knopf, exact: true }).click();
    assert.equal(await page.evaluate(() => window.antwort), antwort, knopf);
  }
});

test('a stored language holds for the whole page from the first paint', async (t) => {
  const { page } = await oeffneSeite(t);
  const fr = woerterbuch('fr');
  await setzeEinstellungen(page, { language: 'fr' });
  await page.reload();
  await page.locator('#legal-gate').waitFor();
  const rahmen = () =>
    page.evaluate(() => [document.documentElement.lang, document.title,
      document.querySelector('#item-claude .status-text').textContent]);
  const erwartet = ['fr', `Korvex·Core — ${fr.app.untertitel}`, 'Claude: Déconnecté'];
  assert.deepEqual(await rahmen(), erwartet, 'behind the gate');
  const tor = page.locator('#legal-gate');
  await tor.locator('#legal-zustimmung').check();
  await tor.locator('#legal-accept').click();
  await tor.waitFor({ state: 'detached' });
  assert.deepEqual(await rahmen(), erwartet, 'right after the gate');
});

test('losing the program shows one banner, keeps the view, and its return clears it', async (t) => {
  const { page, korvex } = await oeffneSeite(t);
  await gestarteteSeite(page);
  await page.evaluate(() => {
    window.banner = 0;
    new MutationObserver((aenderungen) => {
      for (const a of aenderungen)
        for (const k of a.addedNodes) if (k.classList?.contains('error-banner')) window.banner += 1;
    }).observe(document.body, { childList: true, subtree: true });
  });
  // A restart (same port, same session) is a loss that ends by itself.
  await ladeBridge(page);
  await page.evaluate(() => { window.bridge.invoke('app_neustart', {}).catch(() => {}); });
  await page.waitForFunction(() => window.banner === 1);
  assert.match(await page.locator('.error-banner').innerText(), new RegExp(`⚠ ${VERLOREN.replace('.', '\\.')}`));
  await page.locator('.error-banner').waitFor({ state: 'detached', timeout: 60_000 });
  assert.deepEqual(await aufruf(page, 'get_app_version', {}), { wert: '0.4.19' });

  // The log view with its entries and the consent date, then the program stops.
  await page.locator('#sidebar .nav-item[data-view="controlpanel"]').click();
  await page.locator('#aktivitaet-liste li').first().waitFor();
  const vorher = await page.locator('#main').innerText();
  await page.evaluate(() => {
    window.verluste = 0;
    window.bridge.beiEreignisstrom((offen) => { if (!offen) window.verluste += 1; });
  });
  await korvex.beende();
  await page.locator('.error-banner', { hasText: VERLOREN }).waitFor();
  // Drawn again (a language switch), with nothing reachable: the view keeps what it showed.
  await page.locator('#lang-switch [data-lang="en"]').click();
  await page.locator('#lang-switch [data-lang="de"]').click();
  assert.equal(await page.locator('#main').innerText(), vorher);
  assert.equal(await page.locator('.log-leer').count(), 0);
  // EventSource keeps trying and failing; the banner stays one.
  await page.waitForFunction(() => window.verluste >= 3, null, { timeout: 60_000 });
  assert.equal(await page.locator('.error-banner').count(), 1);
  assert.equal(await page.evaluate(() => window.banner), 2);
});
