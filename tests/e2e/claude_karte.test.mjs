// The Claude card and the model card of the setup view in chromium against
// the real korvex-core, the shared keyring and the Anthropic fake: the key's
// save and removal flows, the model choice and its hint, and the way in from
// the chat view.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { gespeicherterWert } from './fixture.mjs';
import { warteAufRuhe, einstellung } from './page_hilfen.mjs';
import { seiteMitClaude, navigiere, SCHLUESSEL } from './assistent_hilfen.mjs';

const KARTE = '#karte-claude';
const ANDROID = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36';

async function oeffneSetup(page, anker = null) {
  await navigiere(page, 'setup', anker);
  await page.locator(KARTE).waitFor({ state: 'attached' });
  await warteAufRuhe(page);
}

function toast(page, text) {
  return page.locator('.toast', { hasText: text }).first().waitFor();
}

const optionen = (page) => page.locator('#claude-model option').evaluateAll((liste) => liste.map((o) => [o.value, o.textContent, o.selected]));

test('a key of blanks only is not sent', async (t) => {
  const { page, aufrufe } = await seiteMitClaude(t, { mitSchluessel: false });
  await oeffneSetup(page);
  await page.locator('#api-key').fill('   ');
  await page.locator(`${KARTE} [data-action="save-key"]`).click();
  await toast(page, 'Bitte zuerst einen Schlüssel eingeben.');
  await warteAufRuhe(page);
  assert.equal(aufrufe.filter((a) => a.name === 'save_api_key').length, 0);
});

test('a good key shows the pill; a rejected one keeps the field, drops the pill and keeps the removal', async (t) => {
  const { page, schluesselbund } = await seiteMitClaude(t, { mitSchluessel: false });
  await oeffneSetup(page);
  const pill = page.locator(`${KARTE} .pill`, { hasText: 'In Verwendung' });
  const entfernen = page.locator(`${KARTE} [data-action="remove-key"]`);
  assert.equal(await entfernen.count(), 0);

  await page.locator('#api-key').fill(`  ${SCHLUESSEL} `);
  await page.locator('#api-key').press('Enter');
  await toast(page, 'Verbindung steht — Schlüssel gespeichert.');
  await pill.waitFor();
  assert.equal(await page.locator('#api-key').inputValue(), '');
  assert.equal(await gespeicherterWert(schluesselbund, 'claude_api_key'), SCHLUESSEL);

  await page.locator('#api-key').fill('sk-ant-falsch');
  await page.locator(`${KARTE} [data-action="save-key"]`).click();
  await toast(page, 'Der Schlüssel wurde nicht angenommen.');
  await pill.waitFor({ state: 'detached' });
  assert.equal(await page.locator('#api-key').inputValue(), 'sk-ant-falsch');
  assert.equal(await entfernen.count(), 1);
});

test('the model select: families, the live list, an unknown stored value, and the hint', async (t) => {
  const faelle = [
    // stored model, key stored, extra option, hint key
    ['', false, null, 'setup.model_latest_hint_api'],
    ['claude-2.1', true, 'claude-2.1', 'setup.model_live_hint_api'],
    ['claude-sonnet-4-20250514', true, null, 'setup.model_live_hint_api'],
  ];
  for (const [model, mitSchluessel, extra, hinweis] of faelle) {
    await t.test(model || 'empty', async (tt) => {
      const { page } = await seiteMitClaude(tt, { mitSchluessel, einstellungen: { claude_model: model } });
      await oeffneSetup(page);
      const liste = await optionen(page);
      assert.deepEqual(liste.slice(0, 4).map(([wert, text]) => [wert, text]), [
        ['opus', 'Immer das neueste Opus'], ['sonnet', 'Immer das neueste Sonnet'],
        ['haiku', 'Immer das neueste Haiku'], ['fable', 'Immer das neueste Fable'],
      ]);
      const fest = await page.locator('#claude-model optgroup').count();
      assert.equal(fest, mitSchluessel ? 2 : 1);
      if (mitSchluessel) {
        assert.deepEqual(liste.slice(4, 6).map(([wert, text]) => [wert, text]), [
          ['claude-sonnet-4-20250514', 'Claude Sonnet 4 — claude-sonnet-4-20250514'],
          ['claude-3-5-haiku-20241022', 'Claude Haiku 3.5 — claude-3-5-haiku-20241022'],
        ]);
      }
      const gewaehlt = liste.filter(([, , an]) => an).map(([wert]) => wert);
      assert.deepEqual(gewaehlt, [model || 'haiku']);
      if (extra) assert.deepEqual(liste.at(-1), [extra, extra, true]);
      assert.equal(liste.length, 4 + (mitSchluessel ? 2 : 0) + (extra ? 1 : 0));
      assert.equal(await page.locator('#claude-model-hinweis').getAttribute('data-hinweis'), hinweis);
    });
  }
});

test('access through the local tool on the desktop gives the hint that speaks of both ways', async (t) => {
  const { page } = await seiteMitClaude(t, { mitSchluessel: false });
  // Only a file of an older version records this access, and the program
  // reads its access file once, at start: the answer is given here.
  await page.route('**/ipc/get_claude_auth_status', (route) => route.fulfill({
    status: 200, contentType: 'application/json', body: JSON.stringify('local_cli'),
  }));
  await oeffneSetup(page);
  assert.equal(await page.locator('#claude-model-hinweis').getAttribute('data-hinweis'), 'setup.model_latest_hint');
  assert.equal(await page.locator(`${KARTE} [data-action="remove-key"]`).count(), 0);
  assert.equal(await page.locator(`${KARTE} .option.is-gewaehlt`).count(), 0);
});

test('changing the model stores it', async (t) => {
  const { page } = await seiteMitClaude(t, { mitSchluessel: false });
  await oeffneSetup(page);
  await page.locator('#claude-model').selectOption('opus');
  await toast(page, 'Modell gespeichert: opus');
  assert.equal(await einstellung(page, 'claude_model'), 'opus');
});

test('the chat view without access leads to the Claude card', async (t) => {
  const faelle = [
    // user agent, the handheld block open
    [undefined, null],
    [ANDROID, true],
  ];
  for (const [ua, blockOffen] of faelle) {
    await t.test(ua ? 'handheld' : 'desktop', async (tt) => {
      const { page } = await seiteMitClaude(tt, { mitSchluessel: false, kontext: ua ? { userAgent: ua } : {} });
      await navigiere(page, 'strategy');
      const knopf = page.locator('[data-strategy="verbinden"]');
      await knopf.click();
      await page.locator(KARTE).waitFor({ state: 'attached' });
      assert.equal(await page.locator('section[data-ansicht="setup"]').count(), 1);
      if (blockOffen !== null) assert.equal(await page.locator('details[data-setup-klappe="claude"]').evaluate((d) => d.open), blockOffen);
      await page.locator(KARTE).waitFor();
      assert.ok(await page.locator(KARTE).isVisible());
    });
  }
});

test('a removal the store refuses shows its error and the key stays; a removal that works says so', async (t) => {
  const { page, schluesselbund } = await seiteMitClaude(t);
  await oeffneSetup(page);
  const entfernen = page.locator(`${KARTE} [data-action="remove-key"]`);
  await page.route('**/ipc/delete_api_key', (route) => route.fulfill({
    status: 400, contentType: 'application/json', body: JSON.stringify('Der Schlüsselbund ist gesperrt.'),
  }));
  await entfernen.click();
  await page.locator('.error-banner .error-text', { hasText: 'Der Schlüsselbund ist gesperrt.' }).waitFor();
  await warteAufRuhe(page);
  assert.equal(await page.locator('.toast', { hasText: 'Schlüssel entfernt.' }).count(), 0);
  assert.equal(await gespeicherterWert(schluesselbund, 'claude_api_key'), SCHLUESSEL);
  assert.equal(await entfernen.count(), 1);

  await page.unroute('**/ipc/delete_api_key');
  await entfernen.click();
  await toast(page, 'Schlüssel entfernt.');
  await entfernen.waitFor({ state: 'detached' });
  assert.equal(await gespeicherterWert(schluesselbund, 'claude_api_key'), null);
});
