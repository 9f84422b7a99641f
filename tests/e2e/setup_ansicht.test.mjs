// The setup view in chromium against the real korvex-core, a private Secret
// Service and the Telegram fake: the Telegram card, the accounts card with
// its rows and actions, the card heads of the set-up steps, typing across a
// background re-render, and the handheld layout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import {
  oeffneSeite, ladeBridge, aufruf, starteFake, fakeAnfragen, gemeinsamerSchluesselbund, gespeicherterWert,
} from './fixture.mjs';
import {
  gestarteteSeite, ladeNeu, warteAufRuhe, zeichneAufrufeAuf, sperre,
} from './page_hilfen.mjs';

const fuehreAus = promisify(execFile);

const TOKEN = '7000000001:AAHtestTOKENfuerKorvex';
const CHAT = '123456789';
const HL_SCHLUESSEL = `0x${'ab'.repeat(32)}`;
const ADRESSE = `0x${'12'.repeat(20)}`;
const ANDROID = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36';

// korvex-core with the private keyring and the Telegram fake (which accepts
// TOKEN only), started past the legal gate.
async function seiteMitSetup(t, { kontext } = {}) {
  const schluesselbund = await gemeinsamerSchluesselbund();
  const telegram = await starteFake(t, 'telegram', { tokens: [TOKEN] });
  const { page, korvex } = await oeffneSeite(t, { env: { ...schluesselbund, KORVEX_URL_TELEGRAM: telegram }, kontext });
  const aufrufe = zeichneAufrufeAuf(page);
  await ohneCheckliste(page);
  await gestarteteSeite(page);
  await ladeBridge(page);
  return { page, korvex, schluesselbund, telegram, aufrufe };
}

async function rufe(page, name, args = {}) {
  const antwort = await aufruf(page, name, args);
  if ('fehler' in antwort) throw new Error(`${name}: ${antwort.fehler}`);
  return antwort.wert;
}

function navigiere(page, view, anker = null) {
  return page.evaluate(({ view, anker }) => {
    document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view, anker } }));
  }, { view, anker });
}

// Opens the view and waits for its background loads.
async function oeffneSetup(page, anker = null) {
  await navigiere(page, 'setup', anker);
  await page.locator('section[data-ansicht="setup"]').waitFor();
  await warteAufRuhe(page);
}

async function neuGeladenImSetup(page) {
  await ladeNeu(page);
  await warteAufRuhe(page);
  await ladeBridge(page);
  await oeffneSetup(page);
}

const rueckfrage = (page) => page.locator('[data-kvc-dialog]');
async function antworte(page, knopf, text) {
  const dialog = rueckfrage(page);
  await dialog.waitFor();
  if (text) assert.match(await dialog.innerText(), new RegExp(text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
  await dialog.getByRole('button', { name: knopf, exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
}

const toast = (page, text) => page.locator('#toast-host .toast', { hasText: text }).first().waitFor();
const banner = async (page) => {
  await page.locator('.error-banner').waitFor();
  return page.locator('.error-banner .error-text').innerText();
};
const konto = (page, id) => page.locator(`.konto[data-konto="${id}"]`);
const knopf = (page, aktion, wo = page) => wo.locator(`[data-action="${aktion}"]`);

// Everything the page shows and holds as markup, attributes included.
async function seitenText(page) {
  return page.evaluate(() => `${document.documentElement.outerHTML}\n${document.body.innerText}`);
}

// ---------- Telegram ----------

test('Telegram: save and test, a failing test keeps the access, blank fields send nothing, removal asks first', async (t) => {
  const { page, telegram, aufrufe, schluesselbund } = await seiteMitSetup(t);
  await oeffneSetup(page);
  const karte = page.locator('#karte-telegram');
  await karte.locator('.pill', { hasText: 'Nicht eingerichtet' }).waitFor();
  assert.equal(await knopf(page, 'tg-test', karte).count(), 0);

  // Blank (or only blanks): the warning and no call.
  await page.fill('#tg-chat', '   ');
  await knopf(page, 'tg-save', karte).click();
  await toast(page, 'Bitte Bot-Token und Chat-ID eintragen.');
  await sperre(page);
  assert.ok(!aufrufe.some((a) => ['save_telegram_credentials', 'test_telegram'].includes(a.name)), JSON.stringify(aufrufe));

  // Saved and tested: the fake got the message, both inputs are empty.
  await page.fill('#tg-token', TOKEN);
  await page.fill('#tg-chat', CHAT);
  await knopf(page, 'tg-save', karte).click();
  await karte.locator('#tg-ergebnis', { hasText: 'Testnachricht zugestellt.' }).waitFor();
  await toast(page, 'Testnachricht zugestellt.');
  const gesendet = (await fakeAnfragen(telegram)).filter((a) => a.path === `/bot${TOKEN}/sendMessage`);
  assert.equal(gesendet.length, 1);
  assert.equal(JSON.parse(gesendet[0].body).chat_id, CHAT);
  assert.equal(await page.inputValue('#tg-token'), '');
  assert.equal(await page.inputValue('#tg-chat'), '');
  assert.equal(await knopf(page, 'tg-test', karte).isVisible(), true);
  assert.equal(await knopf(page, 'tg-clear', karte).isVisible(), true);
  await karte.locator('.pill', { hasText: 'Eingerichtet' }).waitFor();
  assert.equal(await gespeicherterWert(schluesselbund, 'telegram_token'), TOKEN);
  assert.ok(!(await seitenText(page)).includes(TOKEN), 'the token is nowhere on the page');

  // A token the fake does not know: the test fails, its text stands in the card, the access stays.
  await page.fill('#tg-token', '7000000002:FALSCH');
  await page.fill('#tg-chat', CHAT);
  await knopf(page, 'tg-save', karte).click();
  await toast(page, 'Testnachricht kam nicht an');
  const fehler = (await aufruf(page, 'test_telegram')).fehler;
  assert.ok(fehler, 'the direct test fails as well');
  assert.equal(await karte.locator('#tg-ergebnis').innerText(), `Testnachricht kam nicht an: ${fehler}`);
  assert.equal(await rufe(page, 'get_telegram_status'), true);
  assert.equal(await knopf(page, 'tg-test', karte).isVisible(), true);
  assert.equal(await knopf(page, 'tg-clear', karte).isVisible(), true);
  assert.equal(await page.locator('.error-banner').count(), 0, 'no error banner for a failed test');

  // Removal: cancelled changes nothing, confirmed removes both entries.
  await knopf(page, 'tg-clear', karte).click();
  await antworte(page, 'Abbrechen', 'Telegram-Zugangsdaten wirklich löschen? Danach kommen keine Benachrichtigungen mehr.');
  await sperre(page);
  assert.ok(!aufrufe.some((a) => a.name === 'clear_telegram_credentials'));
  assert.equal(await rufe(page, 'get_telegram_status'), true);
  await knopf(page, 'tg-clear', karte).click();
  await antworte(page, 'OK');
  await toast(page, 'Telegram-Zugangsdaten gelöscht.');
  await karte.locator('.pill', { hasText: 'Nicht eingerichtet' }).waitFor();
  assert.equal(await knopf(page, 'tg-test', karte).count(), 0);
  assert.equal(await gespeicherterWert(schluesselbund, 'telegram_token'), null);
  assert.equal(await gespeicherterWert(schluesselbund, 'telegram_chat_id'), null);
});

// ---------- accounts ----------

test('accounts: one opens by itself, two start closed; fields per exchange; exchange change; credentials only as dots', async (t) => {
  const { page, schluesselbund, aufrufe } = await seiteMitSetup(t);
  // A fresh database holds one account.
  const [erstes] = await rufe(page, 'hl_account_list');
  assert.equal(erstes.id, 'main');
  await rufe(page, 'store_credential', { key: 'hl_private_key__main', value: HL_SCHLUESSEL });
  await rufe(page, 'store_credential', { key: 'hl_master_address__main', value: ADRESSE });
  await oeffneSetup(page);
  const haupt = konto(page, 'main');
  await haupt.locator('.konto-zeilen').waitFor();
  assert.match(await haupt.locator('.konto-kopf').innerText(), new RegExp(`${erstes.name}\\s*2 von 3 Angaben\\s*· Hyperliquid`));
  assert.equal(await haupt.locator('.konto-wert', { hasText: '••••••••••••' }).count(), 2);
  assert.equal(await haupt.locator('.konto-wert', { hasText: 'Nicht gesetzt' }).count(), 2, 'account address and API-wallet date');
  assert.ok(!(await seitenText(page)).includes(HL_SCHLUESSEL.slice(2)), 'the key is nowhere on the page');

  // OKX needs three fields, Binance two.
  for (const [name, id, boerse] of [['OKX Konto', 'okx_konto', 'okx'], ['Binance Konto', 'binance_konto', 'binance']]) {
    assert.equal(await rufe(page, 'hl_account_add', { name }), id);
    await rufe(page, 'store_credential', { key: `bx_boerse__${id}`, value: boerse });
    await rufe(page, 'store_credential', { key: `bx_api_key__${id}`, value: `schluessel-${id}` });
    await rufe(page, 'store_credential', { key: `bx_api_secret__${id}`, value: `geheim-${id}` });
  }
  await neuGeladenImSetup(page);
  assert.equal(await page.locator('.konto').count(), 3);
  assert.equal(await page.locator('.konto-offen').count(), 0, 'with several accounts all start closed');
  assert.match(await konto(page, 'okx_konto').locator('.konto-kopf').innerText(), /OKX Konto\s*2 von 3 Angaben\s*· OKX/);
  assert.equal(await konto(page, 'binance_konto').locator('.konto-angaben').count(), 0, 'a complete account shows no warning');

  // The OKX passphrase typed in: stored as typed, shown as dots, its warning gone.
  const okx = konto(page, 'okx_konto');
  await knopf(page, 'account-toggle', okx).click();
  await okx.locator('.konto-zeilen').waitFor();
  assert.match(await okx.innerText(), /Diese Börse verlangt zum Schlüssel eine Passphrase/);
  await okx.locator('[data-action="cred-edit"][data-key="bx_api_passphrase__okx_konto"]').click();
  const eingabe = page.locator('#cred-bx_api_passphrase__okx_konto');
  await eingabe.waitFor();
  assert.equal(await eingabe.evaluate((el) => el === document.activeElement && el.type), 'password');
  await eingabe.fill(' mein Satz 42 ');
  await knopf(page, 'cred-save', okx).click();
  await toast(page, 'Gespeichert.');
  await okx.locator('.konto-angaben').waitFor({ state: 'detached' });
  // Sent as typed; the store keeps it trimmed.
  assert.deepEqual(aufrufe.filter((a) => a.name === 'store_credential' && a.args.key === 'bx_api_passphrase__okx_konto').map((a) => a.args),
    [{ key: 'bx_api_passphrase__okx_konto', value: ' mein Satz 42 ' }]);
  assert.equal(await gespeicherterWert(schluesselbund, 'bx_api_passphrase__okx_konto'), 'mein Satz 42');
  assert.equal(await okx.locator('.konto-wert', { hasText: '••••••••••••' }).count(), 3);
  assert.ok(!(await seitenText(page)).includes('mein Satz 42'), 'the typed value is nowhere on the page');

  // A blank value is refused before any call.
  await okx.locator('[data-action="cred-edit"][data-key="bx_api_key__okx_konto"]').click();
  await page.fill('#cred-bx_api_key__okx_konto', '  ');
  await knopf(page, 'cred-save', okx).click();
  await toast(page, 'Bitte zuerst einen Wert eingeben.');
  assert.equal(await gespeicherterWert(schluesselbund, 'bx_api_key__okx_konto'), 'schluessel-okx_konto');
  await knopf(page, 'cred-cancel', okx).click();

  // Changing the exchange stores it per account and shows that exchange's fields and hints.
  await knopf(page, 'account-toggle', haupt).click();
  await haupt.locator('.konto-zeilen').waitFor();
  assert.equal(await page.locator('.konto-offen').count(), 1, 'opening one closes the other');
  await haupt.locator('select.boerse-wahl').selectOption('binance');
  await toast(page, 'Börse gespeichert.');
  assert.equal(await gespeicherterWert(schluesselbund, 'bx_boerse__main'), 'binance');
  await haupt.locator('.konto-kopf', { hasText: '· Binance' }).waitFor();
  const zeilen = await haupt.locator('.konto-label').allInnerTexts();
  assert.deepEqual(zeilen, ['Börse', 'API-Schlüssel', 'Secret', 'Testnetz (Paper Trading)', 'Laufende Bots']);
  assert.match(await haupt.innerText(), /Bei Binance im Unterkonto zuerst Futures aktivieren/);
  assert.match(await haupt.locator('.konto-kopf').innerText(), /0 von 2 Angaben/);
});

// Today's date in a time zone as year-month-day, plus `tage`.
function datumIn(zone, tage = 0) {
  const [j, m, d] = new Intl.DateTimeFormat('en-CA', { timeZone: zone }).format(new Date()).split('-').map(Number);
  return new Date(Date.UTC(j, m - 1, d + tage)).toISOString().slice(0, 10);
}

test('accounts: expiry badge, test net rules and refusal, old global keys, removal of all keys, the push to the bots', async (t) => {
  const { page, korvex, schluesselbund } = await seiteMitSetup(t);
  const ortsDatum = (tage) => datumIn(Intl.DateTimeFormat().resolvedOptions().timeZone, tage);
  for (const name of ['Haupt', 'Ku']) await rufe(page, 'hl_account_add', { name });
  await rufe(page, 'hl_account_set_valid_until', { id: 'haupt', date: ortsDatum(10) });
  await rufe(page, 'store_credential', { key: 'bx_boerse__ku', value: 'kucoin' });
  await rufe(page, 'store_credential', { key: 'hl_private_key', value: HL_SCHLUESSEL });
  await oeffneSetup(page);

  // Ten days ahead: red "noch 10 Tage"; past: expired.
  const haupt = konto(page, 'haupt');
  const badge = haupt.locator('.konto-kopf .ablauf');
  assert.equal(await badge.innerText(), 'noch 10 Tage');
  assert.equal(await badge.evaluate((el) => {
    const rot = document.createElement('span');
    rot.style.color = 'var(--red)';
    el.after(rot);
    const farbe = getComputedStyle(rot).color;
    rot.remove();
    return getComputedStyle(el).color === farbe;
  }), true, 'in red');
  assert.equal(await page.locator('.konto-offen').count(), 0);
  await rufe(page, 'hl_account_set_valid_until', { id: 'haupt', date: ortsDatum(-3) });
  await navigiere(page, 'uebersicht');
  await oeffneSetup(page);
  assert.equal(await haupt.locator('.konto-kopf .ablauf').innerText(), 'Abgelaufen — bitte erneuern');
  await knopf(page, 'account-toggle', haupt).click();
  assert.match(await haupt.locator('.konto-zeile', { hasText: 'API-Wallet gültig bis' }).innerText(), /\d{2}\.\d{2}\.\d{4} · Abgelaufen — bitte erneuern/);

  // KuCoin: no test-net row on the real net; on the test net only the way back.
  const ku = konto(page, 'ku');
  await knopf(page, 'account-toggle', ku).click();
  await ku.locator('.konto-zeilen').waitFor();
  assert.equal(await ku.locator('.konto-testnetz-zeile').count(), 0);
  await rufe(page, 'hl_account_set_testnet', { id: 'ku', testnet: true });
  await navigiere(page, 'uebersicht');
  await oeffneSetup(page);
  const zeile = ku.locator('.konto-testnetz-zeile');
  await zeile.waitFor();
  assert.equal(await zeile.locator('button').innerText(), 'Als echtes Konto nutzen');
  assert.match(await zeile.innerText(), /KuCoin hat kein Testnetz\. Bitte als echtes Konto nutzen oder für Paper Trading eine andere Börse wählen\./);

  // A bot on the account: the switch is refused with the command's text.
  await fuehreAus('sqlite3', [path.join(korvex.datenOrdner, 'korvex-core.db'),
    "INSERT INTO bot_instances (name, base_url, account_id) VALUES ('Alpha', 'http://127.0.0.1:9/alpha', 'ku')"]);
  await knopf(page, 'testnet-toggle', ku).click();
  await antworte(page, 'OK', 'Dieses Konto wieder als echtes Konto nutzen?');
  assert.equal(await banner(page), '⚠ Auf diesem Konto handelt der Bot „Alpha“. Für Testnetz oder echten Handel ein eigenes Konto anlegen.');

  // The push to the bots: without a stored server its refusal shows.
  await knopf(page, 'an-bots', ku).click();
  await antworte(page, 'OK', 'Schlüssel und Ablaufdatum dieses Kontos in alle Bots schreiben');
  await page.locator('.error-banner .error-text', { hasText: 'Keine Server-Adresse hinterlegt. Bots → Server-Zugang.' }).waitFor();

  // The old global key: its box and its removal.
  const alt = page.locator('#alte-schluessel');
  assert.match(await alt.innerText(), /Es liegen noch Zugänge aus der Zeit vor den Konten/);
  await alt.locator('[data-action="cred-delete"][data-key="hl_private_key"]').click();
  await antworte(page, 'OK', 'Eintrag wirklich löschen?');
  await toast(page, 'Eintrag gelöscht.');
  await alt.waitFor({ state: 'detached' });
  assert.equal(await gespeicherterWert(schluesselbund, 'hl_private_key'), null);

  // Removing an account removes its seven keys.
  const sieben = ['hl_private_key', 'hl_master_address', 'hl_account_address', 'bx_boerse', 'bx_api_key', 'bx_api_secret', 'bx_api_passphrase'];
  const werte = { hl_private_key: HL_SCHLUESSEL, hl_master_address: ADRESSE, hl_account_address: ADRESSE, bx_boerse: 'okx' };
  for (const feld of sieben) await rufe(page, 'store_credential', { key: `${feld}__haupt`, value: werte[feld] ?? `wert-${feld}` });
  await knopf(page, 'account-remove', haupt).click();
  await antworte(page, 'Abbrechen', 'Konto «Haupt» und alle gespeicherten Schlüssel löschen?');
  assert.equal(await gespeicherterWert(schluesselbund, 'bx_api_key__haupt'), 'wert-bx_api_key');
  await knopf(page, 'account-remove', haupt).click();
  await antworte(page, 'OK');
  await toast(page, 'Konto gelöscht.');
  await haupt.waitFor({ state: 'detached' });
  for (const feld of sieben) assert.equal(await gespeicherterWert(schluesselbund, `${feld}__haupt`), null, feld);
});

test('"Heute + 180 Tage" counts from the local date of a time zone far from UTC', async (t) => {
  // Whichever of the two zones is on another day than UTC right now.
  const heuteUtc = new Date().toISOString().slice(0, 10);
  const zone = datumIn('Pacific/Kiritimati') !== heuteUtc ? 'Pacific/Kiritimati' : 'Pacific/Pago_Pago';
  assert.notEqual(datumIn(zone), heuteUtc);
  const { page, aufrufe } = await seiteMitSetup(t, { kontext: { timezoneId: zone } });
  await rufe(page, 'hl_account_remove', { id: 'main' });
  await rufe(page, 'hl_account_add', { name: 'Haupt' });
  await oeffneSetup(page);
  const haupt = konto(page, 'haupt');
  await knopf(page, 'valid-edit', haupt).click();
  await page.locator('#valid-haupt').waitFor();
  // An empty date is refused first.
  await knopf(page, 'valid-save', haupt).click();
  await toast(page, 'Bitte ein Datum wählen.');
  await knopf(page, 'valid-180', haupt).click();
  await toast(page, 'Datum gespeichert — die Ampel auf der Bot-Karte zählt ab jetzt herunter.');
  const gesetzt = aufrufe.filter((a) => a.name === 'hl_account_set_valid_until');
  assert.deepEqual(gesetzt.map((a) => a.args), [{ id: 'haupt', date: datumIn(zone, 180) }]);
  await haupt.locator('.konto-kopf .ablauf').waitFor();
  assert.equal(await page.locator('#valid-haupt').count(), 0, 'editing ends');
});

// ---------- card heads, typing, handheld ----------

const CHECKLISTE = {
  schritte: [
    { id: 'claude', nr: 1, erledigt: false, empfohlen: false },
    { id: 'telegram', nr: 2, erledigt: true, empfohlen: false },
    { id: 'konto', nr: 3, erledigt: false, empfohlen: false },
    { id: 'server', nr: 4, erledigt: true, empfohlen: false },
    { id: 'geheimnisse', nr: 5, erledigt: false, empfohlen: false },
    { id: 'panel', nr: 6, erledigt: false, empfohlen: true },
  ],
};

// The view as it looks when the checklist cannot be read; a checklist given
// by the test later takes its place (the newer route wins).
function ohneCheckliste(page) {
  return page.route('**/ipc/einrichtung_stand', (route) =>
    route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('nicht lesbar') }));
}

// A checklist of the test's own choosing, so each card's state is known.
function liefereCheckliste(page) {
  return page.route('**/ipc/einrichtung_stand', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(CHECKLISTE) }));
}

test('card heads: no badges without a checklist, then step badge, pill and done style; typing survives a background re-render', async (t) => {
  const { page } = await seiteMitSetup(t);
  await oeffneSetup(page);
  assert.equal(await page.locator('section[data-ansicht="setup"] .weg-badge').count(), 0);
  assert.equal(await page.locator('#karte-sprache').count(), 1, 'the desktop shows the language card');
  assert.equal(await page.locator('#karte-claude').count(), 1);
  const reihenfolge = await page.locator('section[data-ansicht="setup"] > section.card').evaluateAll((l) => l.map((el) => el.id));
  assert.deepEqual(reihenfolge, ['karte-sprache', 'karte-claude', 'karte-claude-modell', 'karte-telegram', 'karte-konten', 'karte-geraete', 'karte-update', 'karte-farben']);

  // Typing while a load is under way: the load's re-render keeps text and focus.
  let gib;
  const frei = new Promise((r) => { gib = r; });
  await page.route('**/ipc/hl_account_list', async (route) => {
    await frei;
    await route.fallback();
  });
  await liefereCheckliste(page);
  await navigiere(page, 'uebersicht');
  await oeffneSetupOhneWarten(page);
  await page.click('#tg-chat');
  await page.keyboard.type('4242');
  await page.evaluate(() => { window.alteAnsicht = document.querySelector('section[data-ansicht="setup"]'); });
  gib();
  await warteAufRuhe(page);
  assert.equal(await page.evaluate(() => window.alteAnsicht.isConnected), false, 'the view was drawn again');
  assert.equal(await page.inputValue('#tg-chat'), '4242');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'tg-chat');
  await page.keyboard.type('7');
  assert.equal(await page.inputValue('#tg-chat'), '42427', 'the caret stayed at the end');

  // With the checklist: badges, pills, done style.
  const telegram = page.locator('#karte-telegram');
  assert.equal(await telegram.locator('.weg-badge').innerText(), '✓');
  assert.match(await telegram.getAttribute('class'), /card-erledigt/);
  assert.deepEqual(await telegram.locator('.pill').allInnerTexts(), ['Nicht eingerichtet', 'Erledigt']);
  const konten = page.locator('#karte-konten');
  assert.equal(await konten.locator('.weg-badge').innerText(), '3');
  assert.equal(await konten.locator('.weg-badge').getAttribute('title'), 'Schritt 3');
  assert.equal(await konten.locator('.pill').last().innerText(), 'Noch einrichten');
  assert.doesNotMatch(await konten.getAttribute('class'), /card-erledigt/);
});

// Badge, title and pill of a step's summary or row.
function teileVon(ort) {
  return ort.evaluate((el) => ['.weg-badge', '.weg-schritt-titel', '.pill'].map((s) => el.querySelector(s)?.textContent.trim() ?? null));
}

async function oeffneSetupOhneWarten(page) {
  await navigiere(page, 'setup');
  await page.locator('section[data-ansicht="setup"]').waitFor();
}

test('handheld: the steps collapse, an anchor opens its step, a server row opens the bots view at its card', async (t) => {
  const { page } = await seiteMitSetup(t, { kontext: { userAgent: ANDROID, viewport: { width: 412, height: 900 }, isMobile: true, hasTouch: true } });
  await liefereCheckliste(page);
  await oeffneSetup(page);
  const ansicht = page.locator('section[data-ansicht="setup"]');
  assert.equal(await ansicht.locator('#karte-sprache').count(), 0, 'no language card on a handheld');
  const schritte = await ansicht.locator('details[data-setup-klappe]').evaluateAll((l) => l.map((d) => [d.dataset.setupKlappe, d.open]));
  assert.deepEqual(schritte, [['claude', false], ['telegram', false], ['konten', false], ['geraete', false], ['server_bots', false], ['update', false], ['farben', false], ['mikrofon', false], ['sprachbefehle', false]]);

  const konten = ansicht.locator('details[data-setup-klappe="konten"]');
  assert.deepEqual(await teileVon(konten.locator('summary')), ['3', 'API-Zugänge', 'Noch einrichten']);
  await konten.locator('summary').click();
  await konten.locator('[data-action="account-add-open"]').waitFor();
  assert.equal(await konten.evaluate((d) => d.open), true);
  // Opened steps stay open across a re-render.
  await konten.locator('[data-action="account-add-open"]').click();
  await page.locator('#account-name').waitFor();
  assert.equal(await ansicht.locator('details[data-setup-klappe="konten"]').evaluate((d) => d.open), true);
  await ansicht.locator('details[data-setup-klappe="konten"] .setup-zuklappen').click();
  assert.equal(await ansicht.locator('details[data-setup-klappe="konten"]').evaluate((d) => d.open), false);

  // Navigation to an anchor opens its step.
  await navigiere(page, 'uebersicht');
  await oeffneSetup(page, 'karte-telegram');
  assert.equal(await page.locator('details[data-setup-klappe="telegram"]').evaluate((d) => d.open), true);

  // The server group: rows with their state; a row opens the bots view at its card.
  const gruppe = page.locator('details[data-setup-klappe="server_bots"]');
  await gruppe.locator('summary').click();
  const zeilen = [];
  for (const zeile of await gruppe.locator('.setup-weg-zeile').all()) zeilen.push(await teileVon(zeile));
  assert.deepEqual(zeilen, [
    ['✓', 'Server-Zugang', 'Erledigt'], ['5', 'VPS-Verbindung', 'Noch einrichten'],
    ['6', 'Korvex·Core Control — Handy & Tablet', 'Freiwillig'],
  ]);
  await page.evaluate(() => {
    document.addEventListener('korvex-navigate', (e) => { window.letzteNavigation = e.detail; });
  });
  await gruppe.locator('.setup-weg-zeile', { hasText: 'VPS-Verbindung' }).click();
  await page.locator('section[data-ansicht="bots"]').waitFor();
  assert.deepEqual(await page.evaluate(() => window.letzteNavigation), { view: 'bots', anker: 'karte-vps' });
});

// ---------- measurement ----------

test('re-render with 20 accounts (one open) against one account (measured, not asserted)', async (t) => {
  const { page } = await seiteMitSetup(t);
  await rufe(page, 'hl_account_remove', { id: 'main' });
  for (let i = 1; i <= 20; i += 1) await rufe(page, 'hl_account_add', { name: `Konto ${i}` });
  await oeffneSetup(page);
  await knopf(page, 'account-toggle', konto(page, 'konto_1')).click();
  await konto(page, 'konto_1').locator('.konto-zeilen').waitFor();
  const messung = await page.evaluate(async () => {
    const { zeichne } = await import('/js/ansichten/setup/index.js');
    const { setupZustand } = await import('/js/ansichten/setup/zustand.js');
    // Ten drawings per sample: the page clock ticks in 0.1 ms.
    const median = (runden) => {
      const zeiten = [];
      for (let i = 0; i < runden; i += 1) {
        const start = performance.now();
        for (let j = 0; j < 10; j += 1) zeichne();
        zeiten.push((performance.now() - start) / 10);
      }
      zeiten.sort((a, b) => a - b);
      return zeiten[Math.floor(zeiten.length / 2)];
    };
    const alle = setupZustand.accounts;
    median(5);
    const zwanzig = median(41);
    setupZustand.accounts = alle.slice(0, 1);
    median(5);
    const eins = median(41);
    setupZustand.accounts = alle;
    zeichne();
    return { zwanzig, eins, anzahl: alle.length };
  });
  assert.equal(messung.anzahl, 20);
  t.diagnostic(`Setup neu zeichnen: 20 Konten ${messung.zwanzig.toFixed(3)} ms, 1 Konto ${messung.eins.toFixed(3)} ms `
    + `(Verhältnis ${(messung.zwanzig / messung.eins).toFixed(2)}, Ziel ≤ 2), Median aus 41 × 10`);
});
