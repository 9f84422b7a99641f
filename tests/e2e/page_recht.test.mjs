// The legal gate and viewer in Chromium: what closes them and what does not,
// the language row, the German reading version, and when the gate asks again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oeffneSeite } from './fixture.mjs';
import { einstellung, gestarteteSeite, ladeNeu, setzeEinstellungen, warteAufEinstellung } from './page_hilfen.mjs';

const tor = (page) => page.locator('#legal-gate');
const textAnfang = (page, id = '#legal-gate') => page.locator(`${id} #legal-text h2`).first().innerText();

test('the gate cannot be dismissed, only accepted', async (t) => {
  const { page } = await oeffneSeite(t);
  await tor(page).waitFor();
  assert.equal(await page.locator('#sidebar .nav-item').count(), 0, 'no sidebar before consent');

  await page.keyboard.press('Escape');
  await tor(page).click({ position: { x: 3, y: 3 } });
  const antworten = await page.evaluate(async () => {
    const { schliesseEtwas } = await import('/js/tastatur.js');
    schliesseEtwas();
    return { zurueck: window.__korvexZurueck() };
  });
  assert.deepEqual(antworten, { zurueck: false });
  assert.equal(await tor(page).count(), 1, 'Escape, backdrop, back step and the voice close leave it');
  assert.equal(await tor(page).locator('.modal-zu, #legal-close').count(), 0, 'no close button');

  const haken = tor(page).locator('#legal-zustimmung');
  const knopf = tor(page).locator('#legal-accept');
  for (const [aktion, aus] of [['check', false], ['uncheck', true], ['check', false]]) {
    await haken[aktion]();
    assert.equal(await knopf.isDisabled(), aus, aktion);
  }
  await knopf.click();
  await tor(page).waitFor({ state: 'detached' });
  assert.match(await einstellung(page, 'legal_accepted_version'), /^[0-9a-f]{8}$/);
  assert.match(await einstellung(page, 'legal_accepted_at'), /Z$/);
});

test('tabs, the German reading version and the language row', async (t) => {
  const { page } = await oeffneSeite(t);
  await tor(page).waitFor();
  const deutsch = tor(page).locator('#legal-deutsch');

  assert.equal(await deutsch.isChecked(), true);
  assert.equal(await textAnfang(page), 'Korvex·Core — Nutzungsbedingungen');
  await tor(page).locator('.legal-reiter[data-text="privacy"]').click();
  assert.equal(await textAnfang(page), 'Korvex·Core — Datenschutzerklärung');
  assert.equal(await tor(page).locator('.legal-reiter[aria-selected="true"]').innerText(), 'Datenschutzerklärung');
  await deutsch.uncheck();
  assert.equal(await textAnfang(page), 'Korvex·Core — Privacy Policy');
  assert.equal(await tor(page).locator('#legal-text').evaluate((el) => el.scrollTop), 0);
  assert.deepEqual([await tor(page).locator('#legal-text h3').count(), await tor(page).locator('#legal-text h4').count()], [11, 3], 'eleven sections, three subsections');

  // French: the gate stays, in French, with the English text; tab kept, consent unticked again.
  await tor(page).locator('#legal-zustimmung').check();
  await tor(page).locator('.legal-sprachen [data-lang="fr"]').click();
  await page.waitForFunction(() => document.querySelector('#legal-titel')?.textContent === "Conditions d'utilisation et confidentialité");
  assert.equal(await tor(page).count(), 1);
  assert.equal(await tor(page).locator('#legal-deutsch').count(), 0, 'no German checkbox outside German');
  assert.equal(await textAnfang(page), 'Korvex·Core — Privacy Policy');
  assert.equal(await tor(page).locator('.legal-reiter[aria-selected="true"]').innerText(), 'Politique de confidentialité');
  assert.equal(await tor(page).locator('#legal-zustimmung').isChecked(), false);
  assert.equal(await tor(page).locator('#legal-accept').isDisabled(), true);
  assert.equal(await tor(page).locator('#legal-accept').innerText(), 'Accepter et démarrer');
  await warteAufEinstellung(page, 'language', 'fr');

  // Back to German: the checkbox keeps its unticked state.
  await tor(page).locator('.legal-sprachen [data-lang="de"]').click();
  await page.waitForFunction(() => document.querySelector('#legal-titel')?.textContent === 'Nutzungsbedingungen und Datenschutz');
  assert.equal(await tor(page).locator('#legal-deutsch').isChecked(), false);

  // English interface: English text, no checkbox.
  await tor(page).locator('.legal-sprachen [data-lang="en"]').click();
  await page.waitForFunction(() => document.querySelector('#legal-titel')?.textContent === 'Terms of Use and Privacy');
  assert.equal(await tor(page).locator('#legal-deutsch').count(), 0);
  await tor(page).locator('.legal-reiter[data-text="terms"]').click();
  assert.equal(await textAnfang(page), 'Korvex·Core — Terms of Use');
  assert.equal(await tor(page).locator('#legal-text h3').count(), 20, 'twenty sections');

  // The start-up goes on in the language chosen at the gate.
  await tor(page).locator('#legal-zustimmung').check();
  await tor(page).locator('#legal-accept').click();
  await page.locator('#sidebar .nav-item').first().waitFor({ state: 'attached' });
  assert.equal(await page.locator('[data-i18n="nav.history"]').innerText(), 'History');
});

test('the gate asks again only when an English text changes', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  const gespeichert = await einstellung(page, 'legal_accepted_version');

  const aendere = async (datei, aenderung) => {
    await page.unrouteAll();
    if (!aenderung) return;
    await page.route(`**/js/recht/${datei}`, async (route) => {
      const antwort = await route.fetch();
      route.fulfill({ response: antwort, body: aenderung(await antwort.text()) });
    });
  };
  const faelle = [
    ['unchanged', 'datenschutz.js', null, false],
    ['LF instead of CR LF', 'nutzungsbedingungen.js', (js) => js.replace("(text) => text.replace(/\\n/g, '\\r\\n')", '(text) => text'), false],
    ['one character of the German terms', 'nutzungsbedingungen.js', (js) => js.replace('## 1. Voraussetzungen', '## 1. Voraussetzung!'), false],
    ['one character of the German privacy policy', 'datenschutz.js', (js) => js.replace('## 11. Kontakt', '## 11. Kontakt!'), false],
    ['one character of the English privacy policy', 'datenschutz.js', (js) => js.replace('## 11. Contact', '## 11. Contact!'), true],
    ['one character of the English terms', 'nutzungsbedingungen.js', (js) => js.replace('## 1. Eligibility', '## 1. Eligibility!'), true],
  ];
  for (const [was, datei, aenderung, fragt] of faelle) {
    if (aenderung) {
      const original = (await (await page.request.get(new URL(`/js/recht/${datei}`, page.url()).href)).text());
      assert.notEqual(aenderung(original), original, `${was}: the change applies`);
    }
    await aendere(datei, aenderung);
    await page.reload();
    await page.waitForFunction(() => document.querySelector('#legal-gate') || document.querySelector('#sidebar .nav-item'));
    assert.equal(await tor(page).count() === 1, fragt, was);
    assert.equal(await einstellung(page, 'legal_accepted_version'), gespeichert, `${was}: nothing stored`);
  }
});

test('the viewer opens from the legal card and closes by its button or backdrop', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  await setzeEinstellungen(page, { last_view: 'controlpanel' });
  await ladeNeu(page);
  const karte = page.locator('#karte-rechtliches');
  const heute = await page.evaluate(() => new Date().toLocaleDateString('de', { day: '2-digit', month: '2-digit', year: 'numeric' }));
  await page.waitForFunction(() => document.querySelector('#karte-rechtliches .hint').textContent.includes('zugestimmt'));
  assert.equal(
    await karte.locator('.hint').innerText(),
    `Nutzungsbedingungen und Datenschutzerklärung — zugestimmt am ${heute}. Hier kannst du beide jederzeit nachlesen.`,
  );
  const betrachter = page.locator('#legal-viewer');
  const wege = [
    ['terms', 'Korvex·Core — Nutzungsbedingungen', () => betrachter.locator('#legal-close').click()],
    ['privacy', 'Korvex·Core — Datenschutzerklärung', () => betrachter.click({ position: { x: 3, y: 3 } })],
  ];
  for (const [text, titel, schliesse] of wege) {
    await karte.locator(`[data-rechtstext="${text}"]`).click();
    await betrachter.waitFor();
    assert.equal(await textAnfang(page, '#legal-viewer'), titel);
    assert.equal(await betrachter.locator('.legal-sprachen, #legal-zustimmung, #legal-accept').count(), 0);
    await page.keyboard.press('Escape');
    assert.equal(await betrachter.count(), 1, 'Escape leaves it open');
    assert.equal(await page.evaluate(() => window.__korvexZurueck()), false, 'so does the back step');
    await betrachter.locator('.legal-text').click();
    assert.equal(await betrachter.count(), 1, 'a click inside leaves it open');
    await schliesse();
    assert.equal(await betrachter.count(), 0, text);
  }
  // Only one viewer at a time; the voice close removes it.
  await page.evaluate(async () => {
    const { zeigeRechtstext } = await import('/js/recht/tor.js');
    zeigeRechtstext('terms');
    zeigeRechtstext('privacy');
  });
  assert.equal(await betrachter.count(), 1);
  assert.equal(await textAnfang(page, '#legal-viewer'), 'Korvex·Core — Datenschutzerklärung');
  await page.evaluate(async () => (await import('/js/tastatur.js')).schliesseEtwas());
  assert.equal(await betrachter.count(), 0);
  await page.evaluate(async () => (await import('/js/tastatur.js')).schliesseEtwas());
  assert.equal(await page.locator('#toast-host .toast-info').last().innerText(), 'Nichts offen, was sich schließen ließe.');
});
