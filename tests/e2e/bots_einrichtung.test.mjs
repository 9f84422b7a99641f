// The set-up cards of the bots view in chromium: the VPS connection card
// (address suggestion, generating and saving the control secret, changing
// it), the control panel card (passwords, generator, set-up and its failure)
// and the guide's badges and pills. The guide and the panel commands belong
// to other parts of the program; their /ipc calls are answered here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { gespeicherterWert } from './fixture.mjs';
import {
  GEHEIM, json, text, rufe, setzeBot, neuerBot, botsSeite, ruhe, oeffneBots,
} from './bots_hilfen.mjs';

const rueckfrage = (page) => page.getByRole('alertdialog', { name: 'Korvex·Core' });
const namen = (aufrufe) => aufrufe.map((a) => a.name).filter((n) => n !== 'get_app_version');
const PANEL_ZEICHEN = 'abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789';

async function leereMeldungen(page) {
  await page.evaluate(() => {
    document.querySelectorAll('.toast').forEach((toast) => toast.remove());
    document.getElementById('error-host')?.replaceChildren();
  });
}

const meldungen = (page) => page.locator('#toast-host .toast').allInnerTexts();

async function wieder(page) {
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('setup'));
  await oeffneBots(page);
}

test('address suggestion: one host of the bots, an IPv4 server host, none for IPv6 or two hosts', async (t) => {
  const u = await botsSeite(t, { konfiguriert: false });
  const { page } = u;
  const vorschlag = async () => [
    await page.locator('#vps-url').inputValue(),
    await page.locator('#vps-vorschlag').count() ? await page.locator('#vps-vorschlag').innerText() : null,
  ];
  const faelle = [
    ['IPv4 server host, no bots', async () => rufe(page, 'save_server_zugang', { host: '203.0.113.10', user: 'root' }),
      ['https://203.0.113.10', text('bots.vps_suggested_server')]],
    ['IPv6 server host', async () => rufe(page, 'save_server_zugang', { host: '2001:db8::10', user: 'root' }), ['', null]],
    ['three bots on one host', async () => {
      for (const slug of ['a', 'b', 'c']) await neuerBot(u, slug, slug, { profil: null });
    }, [u.fake, text('bots.vps_suggested')]],
    ['bots on two hosts', async () => {
      const adresse = (await setzeBot(u.fake, 'd')).replace('127.0.0.1', 'localhost');
      await rufe(page, 'add_bot', { name: 'd', baseUrl: adresse });
    }, ['', null]],
  ];
  for (const [name, schritt, erwartet] of faelle) {
    await schritt();
    await wieder(page);
    assert.deepEqual(await vorschlag(), erwartet, name);
  }
  assert.equal(await page.locator('#vps-secret').getAttribute('placeholder'), text('bots.secret_keep'));
});

test('VPS card: missing fields, generate with its question, save with the stored secret kept, change', async (t) => {
  const u = await botsSeite(t, { konfiguriert: false });
  const { page, aufrufe } = u;
  await oeffneBots(page);
  const feld = page.locator('#vps-secret');

  // An empty address: the warning, nothing sent.
  aufrufe.length = 0;
  await page.locator('#vps-url').fill('');
  await page.locator('[data-action="save-vps"]').click();
  await ruhe(page);
  assert.deepEqual(await meldungen(page), [text('bots.fields_missing')]);
  assert.deepEqual(namen(aufrufe), []);

  // A secret is stored: generating asks first; Cancel leaves the field.
  await feld.fill('selbst-getippt');
  await page.locator('[data-action="secret-erzeugen"]').click();
  await rueckfrage(page).waitFor();
  assert.match(await rueckfrage(page).innerText(), /Es ist schon ein Passwort gespeichert\./);
  await page.keyboard.press('Escape');
  await rueckfrage(page).waitFor({ state: 'detached' });
  assert.equal(await feld.inputValue(), 'selbst-getippt');
  await page.locator('[data-action="secret-erzeugen"]').click();
  await rueckfrage(page).getByRole('button', { name: 'OK' }).click();
  await page.waitForFunction(() => /^[0-9a-f]{40}$/.test(document.querySelector('#vps-secret').value));
  const erstes = await feld.inputValue();
  await page.locator('[data-action="secret-erzeugen"]').click();
  await rueckfrage(page).getByRole('button', { name: 'OK' }).click();
  await page.waitForFunction((alt) => document.querySelector('#vps-secret').value !== alt, erstes);
  assert.match(await feld.inputValue(), /^[0-9a-f]{40}$/);

  // Empty secret while one is stored: sent as null, the stored one stays.
  await leereMeldungen(page);
  await feld.fill('');
  await page.locator('#vps-url').fill(` ${u.fake} `);
  aufrufe.length = 0;
  await page.locator('[data-action="save-vps"]').click();
  await page.locator('[data-action="vps-aendern"]').waitFor();
  await ruhe(page);
  assert.deepEqual(aufrufe.find((a) => a.name === 'save_vps_credentials').args, { baseUrl: u.fake, controlSecret: null, webhookSecret: null });
  assert.equal(await gespeicherterWert(u.schluesselbund, 'vps_control_secret'), GEHEIM);
  assert.ok((await meldungen(page)).includes(text('bots.saved')));
  assert.ok(namen(aufrufe).includes('einrichtung_stand'), 'the guide is read again');
  assert.equal(await page.locator('#karte-vps .hint').innerText(), text('bots.vps_stored'));
  // The full refresh of the bot cards follows: no bot, so the way to the monitor.
  await page.locator('#bots-leer').waitFor();

  // Change: the stored address in the form, the bot cards hidden.
  await page.locator('[data-action="vps-aendern"]').click();
  await page.locator('#vps-url').waitFor();
  assert.equal(await page.locator('#vps-url').inputValue(), u.fake);
  assert.equal(await page.locator('#vps-vorschlag').count(), 0);
  assert.equal(await page.locator('#bots-leer').count(), 0);
  assert.equal(await page.locator('section[data-ansicht="bots"] [data-action="refresh"]').count(), 0);

  // A refusal: the banner, the typed secret stays in its field.
  await page.locator('#vps-url').fill('ftp://falsch');
  await feld.fill('ein-neues-steuer-passwort-1234');
  await page.locator('[data-action="save-vps"]').click();
  await page.locator('#error-host .error-text').waitFor();
  await ruhe(page);
  assert.equal(await feld.inputValue(), 'ein-neues-steuer-passwort-1234');
  assert.equal(await gespeicherterWert(u.schluesselbund, 'vps_control_secret'), GEHEIM);
});

test('VPS card without a stored secret: bullets, generate without a question, an empty secret is missing', async (t) => {
  const u = await botsSeite(t, { konfiguriert: false });
  const { page, aufrufe } = u;
  await rufe(page, 'remove_credential', { key: 'vps_control_secret' });
  await oeffneBots(page);
  assert.equal(await page.locator('#vps-secret').getAttribute('placeholder'), '••••••••');
  await page.locator('#vps-url').fill('https://203.0.113.10');
  aufrufe.length = 0;
  await page.locator('[data-action="save-vps"]').click();
  await ruhe(page);
  assert.deepEqual(await meldungen(page), [text('bots.fields_missing')]);
  assert.deepEqual(namen(aufrufe), []);
  await page.locator('[data-action="secret-erzeugen"]').click();
  await page.waitForFunction(() => /^[0-9a-f]{40}$/.test(document.querySelector('#vps-secret').value));
  assert.equal(await rueckfrage(page).count(), 0);
  assert.ok((await meldungen(page)).includes(text('bots.secret_generated')));
});

test('panel card: only with a host; missing and unequal passwords, generator, set-up, kept password, failure', async (t) => {
  const u = await botsSeite(t, { konfiguriert: false, panel: { eingerichtet: false, benutzer: '', adresse: null } });
  const { page, aufrufe } = u;
  await oeffneBots(page);
  assert.equal(await page.locator('#karte-panel').count(), 0, 'no server host: no panel card');
  await rufe(page, 'save_server_zugang', { host: '203.0.113.10', user: 'root' });
  await wieder(page);
  const eins = page.locator('#panel-passwort');
  const zwei = page.locator('#panel-passwort2');
  const einrichten = page.locator('[data-action="panel-einrichten"]');
  assert.equal(await page.locator('#panel-benutzer').inputValue(), 'admin');
  assert.equal(await einrichten.innerText(), text('bots.panel_einrichten'));
  assert.deepEqual([await eins.getAttribute('type'), await zwei.getAttribute('type')], ['password', 'password']);
  assert.equal(await eins.getAttribute('placeholder'), null);

  const pruefeWarnung = async (a, b, schluessel) => {
    await leereMeldungen(page);
    aufrufe.length = 0;
    await eins.fill(a);
    await zwei.fill(b);
    await einrichten.click();
    await ruhe(page);
    assert.deepEqual(await meldungen(page), [text(schluessel)], `${a}/${b}`);
    assert.deepEqual(namen(aufrufe), []);
  };
  await pruefeWarnung('', '', 'bots.panel_pw_fehlt');
  await pruefeWarnung('geheim-eins-123', 'geheim-zwei-123', 'bots.panel_pw_ungleich');

  // The eye shows both fields' text and hides it again; typed text stays.
  await page.locator('[data-action="panel-auge"]').first().click();
  assert.deepEqual([await eins.getAttribute('type'), await zwei.getAttribute('type')], ['text', 'text']);
  assert.deepEqual([await eins.inputValue(), await zwei.inputValue()], ['geheim-eins-123', 'geheim-zwei-123']);
  await page.locator('[data-action="panel-auge"]').last().click();
  assert.deepEqual([await eins.getAttribute('type'), await zwei.getAttribute('type')], ['password', 'password']);

  // Generated: 14 characters of the set in both fields, shown.
  const erzeugte = new Set();
  for (let i = 0; i < 20; i++) {
    await page.locator('[data-action="panel-erzeugen"]').click();
    const pw = await eins.inputValue();
    assert.equal(await zwei.inputValue(), pw);
    assert.equal(pw.length, 14);
    assert.ok([...pw].every((z) => PANEL_ZEICHEN.includes(z)), pw);
    erzeugte.add(pw);
  }
  assert.equal(erzeugte.size, 20);
  assert.equal(await eins.getAttribute('type'), 'text');

  // A failure: the banner stays, the typed passwords come back, no guide read.
  let antwort = { status: 400, contentType: 'application/json', body: JSON.stringify('Nginx lehnt die Einstellung ab (Code 5).') };
  const gesendet = [];
  await page.route('**/ipc/web_panel_einrichten', (route) => {
    gesendet.push(route.request().postDataJSON());
    return route.fulfill(antwort);
  });
  await eins.fill(' selbst-gewaehlt-42 ');
  await zwei.fill('selbst-gewaehlt-42');
  aufrufe.length = 0;
  await einrichten.click();
  await rueckfrage(page).waitFor();
  assert.match(await rueckfrage(page).innerText(), /Die App legt auf 203\.0\.113\.10 Korvex·Core Control an:/);
  await rueckfrage(page).getByRole('button', { name: 'OK' }).click();
  await page.locator('#error-host .error-text').waitFor();
  await ruhe(page);
  assert.equal(await page.locator('#error-host .error-text').innerText(), '⚠ Nginx lehnt die Einstellung ab (Code 5).');
  assert.deepEqual(gesendet, [{ benutzer: 'admin', passwort: 'selbst-gewaehlt-42' }]);
  assert.deepEqual([await eins.inputValue(), await zwei.inputValue()], [' selbst-gewaehlt-42 ', 'selbst-gewaehlt-42']);
  assert.ok(!namen(aufrufe).includes('einrichtung_stand'));
  await page.clock.runFor(60_000);
  assert.equal(await page.locator('#error-host .error-banner').count(), 1, 'the banner stays');

  // Success: the panel state from the answer, the address to copy, the guide read again.
  const stand = { eingerichtet: true, benutzer: 'admin', adresse: 'https://203.0.113.10/panel/' };
  antwort = json(stand);
  u.panel = stand;
  aufrufe.length = 0;
  await einrichten.click();
  await rueckfrage(page).getByRole('button', { name: 'OK' }).click();
  await page.locator('#panel-adresse').waitFor();
  await ruhe(page);
  assert.ok((await meldungen(page)).includes(text('bots.panel_fertig')));
  assert.ok(namen(aufrufe).includes('einrichtung_stand'));
  assert.equal(await page.locator('#panel-adresse').innerText(), stand.adresse);
  assert.equal(await einrichten.innerText(), text('bots.panel_aktualisieren'));
  assert.equal(await eins.getAttribute('placeholder'), text('bots.panel_pw_behalten'));
  assert.equal(await eins.getAttribute('type'), 'password');
  assert.match(await page.locator('#karte-panel .pills').innerText(), /✓ eingerichtet/);

  // Set up, passwords empty: the update runs with passwort null.
  gesendet.length = 0;
  await einrichten.click();
  await rueckfrage(page).getByRole('button', { name: 'OK' }).click();
  await ruhe(page);
  await page.waitForFunction(() => !document.querySelector('[data-action="panel-einrichten"]').disabled);
  assert.deepEqual(gesendet, [{ benutzer: 'admin', passwort: null }]);
});

test('guide badges and pills of the set-up cards, from a list or a record with steps', async (t) => {
  const schritte = [
    { id: 'server', nr: 4, erledigt: true, empfohlen: false },
    { id: 'geheimnisse', nr: 5, erledigt: false, empfohlen: false },
    { id: 'panel', nr: 6, erledigt: false, empfohlen: true },
  ];
  const u = await botsSeite(t, { panel: { eingerichtet: false, benutzer: '', adresse: null } });
  const { page } = u;
  await rufe(page, 'save_server_zugang', { host: '203.0.113.10', user: 'root' });
  for (const weg of [schritte, { schritte }]) {
    u.weg = weg;
    await wieder(page);
    const kopf = (id) => page.locator(`#${id}`).evaluate((k) => ({
      badge: k.querySelector('.weg-badge')?.textContent ?? null,
      titel: k.querySelector('.weg-badge')?.title ?? null,
      pills: [...k.querySelectorAll('.card-kopf .pill')].map((p) => p.textContent),
      erledigt: k.classList.contains('card-erledigt'),
    }));
    assert.deepEqual(await kopf('karte-server'), { badge: '✓', titel: 'Schritt 4', pills: [text('optuna.erledigt')], erledigt: true });
    assert.deepEqual(await kopf('karte-vps'), { badge: '5', titel: 'Schritt 5', pills: ['✓ VPS verbunden', text('weg.noch_einrichten')], erledigt: false });
    assert.deepEqual(await kopf('karte-panel'), { badge: '6', titel: 'Schritt 6', pills: [text('weg.noch_einrichten')], erledigt: false });
  }
  // Without the guide: neither badge nor pill.
  u.weg = null;
  await page.route('**/ipc/einrichtung_stand', (route) => route.fulfill({ status: 400, contentType: 'application/json', body: '"unbekannt"' }));
  await page.evaluate(async () => { (await import('/js/ansichten/bots/index.js')).botsZustand.weg = null; });
  await wieder(page);
  assert.equal(await page.locator('#karte-vps .weg-badge').count(), 0);
  assert.deepEqual(await page.locator('#karte-vps .card-kopf .pill').allInnerTexts(), ['✓ VPS verbunden']);
});
