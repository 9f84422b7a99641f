// The server card of the bots view in chromium against a real sshd on
// loopback (this machine is the server) and a private Secret Service: the
// key and its install line, saving the target, the connection check with the
// server's facts, the preparation, and the handheld layout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { oeffneSeite, ladeBridge, aufruf, neuerOrdner } from './fixture.mjs';
import { gestarteteSeite, ladeNeu, warteBis, zeichneAufrufeAuf } from './page_hilfen.mjs';
import { BENUTZER } from './ssh_fixture.mjs';
import {
  text, seiteMitServer, knopf, oeffneBots, klickeMitMeldung, faktenMuster, speichere,
} from './bots_server_hilfen.mjs';

const fuehreAus = promisify(execFile);

const installZeile = (schluessel) =>
  `mkdir -p ~/.ssh && echo "${schluessel}" >> ~/.ssh/authorized_keys && chmod 600 ~/.ssh/authorized_keys`;

// A folder of stand-ins put first on the login PATH: "python3" that prints
// nothing and fails, or "nginx" that exists.
async function ersatzProgramme(t, programme) {
  const ordner = await neuerOrdner(t, 'ersatz');
  await chmod(ordner, 0o755);
  for (const [name, skript] of Object.entries(programme)) {
    await writeFile(path.join(ordner, name), `#!/bin/sh\n${skript}\n`, { mode: 0o755 });
  }
  return `${ordner}:/usr/bin:/bin`;
}

// Holds the calls of a command until `gib()` lets them through; later calls
// pass. With `antwort` every call is answered with it instead of reaching the
// program.
async function halteAn(page, befehl, antwort = null) {
  let gib;
  const frei = new Promise((r) => { gib = r; });
  let angekommen;
  const da = new Promise((r) => { angekommen = r; });
  await page.route(`**/ipc/${befehl}`, async (route) => {
    angekommen();
    await frei;
    if (antwort) await route.fulfill(antwort);
    else await route.fallback();
  });
  return { da, gib };
}

// The facts of a check. The program gives the check 30 s over ssh, longer
// than Playwright's usual wait: on a loaded machine the facts may come late.
// A refusal shown instead is named in the failure, with what sshd and the
// program logged.
const PRUEFUNG_WARTEN = 45_000;
async function warteAufFakten(page, { server, korvex }) {
  try {
    await page.locator('#server-info').waitFor({ timeout: PRUEFUNG_WARTEN });
  } catch (fehler) {
    const gezeigt = await page.locator('#server-fehler').allInnerTexts();
    // The refused login is the log's last; a summary keeps only a failure's first lines.
    const sshdEnde = (await server.protokoll()).trimEnd().split('\n').slice(-40).join('\n');
    throw new Error(`shown instead: ${gezeigt.join(' | ') || 'nothing'}`
      + `\nauthorised: ${await server.autorisierteAbdruecke()}\nend of the sshd log:\n${sshdEnde}`
      + `\n${fehler.message}\nkorvex-core stderr:\n${korvex.fehlerausgabe}`);
  }
}

const karte = (page) => page.locator('#karte-server');
const namen = (aufrufe) => aufrufe.map((a) => a.name);

// What opening the bots view reads, in its order.
const LADE_AUFRUFE = [
  'get_vps_credentials', 'einrichtung_stand', 'get_server_zugang', 'web_panel_stand', 'hl_account_list',
  'get_bot_configs', 'credential_exists',
];

// The bots' address suggestion as the view holds it.
function vorschlag(page) {
  return page.evaluate(async () => {
    const { botsZustand } = await import('/js/ansichten/bots/index.js');
    return [botsZustand.vorschlag, botsZustand.vorschlagQuelle];
  });
}

async function zwischenablage(page) {
  return page.evaluate(() => navigator.clipboard.readText());
}

function adressText(info) {
  if (info.adresse_ipv6) return text('bots.server_ipv6_adresse');
  if (info.ipv4.length) return `✓ ${text('bots.server_ipv4_ok', { ip: info.ipv4.join(', ') })}`;
  return text('bots.server_ipv4_fehlt');
}

test('server card: loading, key and install line, copying, saving, checking, preparing, returning', async (t) => {
  const pfad = await ersatzProgramme(t, { python3: 'exit 1' });
  const { page, korvex, server, aufrufe } = await seiteMitServer(t, { sshd: { adressen: ['127.0.0.1', '::1'], pfad } });

  // First open: the card waits for its record, then the view draws once
  // after every load, in the view's order.
  const zugang = await halteAn(page, 'get_server_zugang');
  aufrufe.length = 0;
  await page.locator('#sidebar .nav-item[data-view="bots"]').click();
  await zugang.da;
  assert.equal((await karte(page).innerText()).trim(), 'Wird geladen …');
  await zugang.gib();
  await page.locator('#server-host').waitFor();
  assert.deepEqual(namen(aufrufe).filter((n) => LADE_AUFRUFE.includes(n)), LADE_AUFRUFE);
  assert.deepEqual(aufrufe.find((a) => a.name === 'credential_exists').args, { key: 'vps_control_secret' });

  // The key block shows the application's key and the line built from it.
  const schluessel = (await readFile(path.join(korvex.datenOrdner, 'ssh', 'korvex_core_ed25519.pub'), 'utf8')).trim();
  assert.equal(await page.locator('#server-key').innerText(), schluessel);
  assert.equal(await page.locator('#server-zeile').innerText(), installZeile(schluessel));
  assert.equal(await page.locator('#server-host').inputValue(), '');
  assert.equal(await page.locator('#server-user').inputValue(), 'root');
  assert.equal(await page.locator('#karte-server .server-hilfe').getAttribute('open'), '');
  assert.equal(await knopf(page, 'server-prepare').count(), 0);

  // Both copy buttons put their text on the clipboard.
  await klickeMitMeldung(page, knopf(page, 'server-copy-key'), 'Kopiert.');
  assert.equal(await zwischenablage(page), schluessel);
  await klickeMitMeldung(page, knopf(page, 'server-copy-line'), 'Kopiert.');
  const zeile = await zwischenablage(page);
  assert.equal(zeile, installZeile(schluessel));

  // Saving with an empty user stores and shows "root".
  await speichere(page, ' 127.0.0.1 ', '', text('bots.server_saved'));
  assert.equal(await page.locator('#server-user').inputValue(), 'root');
  assert.equal(await page.locator('#server-host').inputValue(), '127.0.0.1');
  assert.deepEqual((await aufruf(page, 'get_server_zugang', {})).wert.user, 'root');
  // No bots and no stored address: the address card's suggestion follows the host.
  assert.deepEqual(await vorschlag(page), ['https://127.0.0.1', 'server']);

  // A refused host: the refusal in the card, the stored address in the field.
  await speichere(page, ' my server ', BENUTZER);
  await page.locator('#server-fehler').waitFor();
  assert.equal(await page.locator('#server-fehler').innerText(), '„my server“ ist keine Server-Adresse (z. B. 203.0.113.10).');
  assert.equal(await page.locator('#server-host').inputValue(), '127.0.0.1');
  assert.equal(await page.locator('#server-user').inputValue(), 'root');

  await speichere(page, '127.0.0.1', BENUTZER, text('bots.server_saved'));
  await page.locator('#server-fehler').waitFor({ state: 'detached' });

  // The copied line, run in a shell, installs the key the server then accepts.
  const heim = await neuerOrdner(t, 'heim');
  await fuehreAus('sh', ['-c', zeile], { env: { ...process.env, HOME: heim } });
  await server.autorisiere((await readFile(path.join(heim, '.ssh', 'authorized_keys'), 'utf8')).trim());

  // While the check runs its button reads "Wird geladen …" and is disabled.
  const pruefung = await halteAn(page, 'server_pruefen');
  aufrufe.length = 0;
  await knopf(page, 'server-check').click();
  await pruefung.da;
  assert.equal(await knopf(page, 'server-check').innerText(), 'Wird geladen …');
  assert.equal(await knopf(page, 'server-check').isDisabled(), true);
  await pruefung.gib();
  await warteAufFakten(page, { server, korvex });
  assert.equal(await knopf(page, 'server-check').innerText(), text('bots.server_check'));

  // Facts: this machine, without Python and nginx on the login PATH.
  const info = (await aufruf(page, 'server_pruefen', {})).wert;
  assert.equal(info.hostname, os.hostname());
  const fakten = await page.locator('#server-info').innerText();
  assert.match(fakten, faktenMuster(info));
  assert.match(fakten, /· Python — · Nginx —$/);
  assert.equal(await page.locator('#server-adresse').innerText(), adressText(info));
  assert.match(await karte(page).locator('.card-kopf').innerText(), /✓ Server verbunden/);
  assert.equal(await page.locator('#karte-server .server-hilfe').getAttribute('open'), null);
  assert.equal(await knopf(page, 'server-prepare').isEnabled(), true);
  assert.ok(namen(aufrufe).includes('einrichtung_stand'), 'the checklist is read again after the check');

  // Preparing, cancelled: no server command, only the checklist again.
  aufrufe.length = 0;
  await knopf(page, 'server-prepare').click();
  const dialog = page.locator('[data-kvc-dialog]');
  await dialog.waitFor();
  assert.match(await dialog.innerText(), /Die App bereitet 127\.0\.0\.1 für Bots vor:/);
  const wegGelesen = page.waitForResponse((r) => r.url().endsWith('/ipc/einrichtung_stand'));
  await page.keyboard.press('Escape');
  await wegGelesen;
  assert.deepEqual(namen(aufrufe).filter((n) => n.startsWith('server_') || n === 'einrichtung_stand'), ['einrichtung_stand']);

  // Accepted: the busy text, then the command's refusal, busy cleared. The
  // preparation script never runs on this machine: the call is answered here
  // with a refusal in the command's own form (its runs are tested in the
  // throw-away server root).
  const vorbereitung = await halteAn(page, 'server_vorbereiten', {
    status: 400, contentType: 'application/json',
    body: JSON.stringify('Vorbereiten gescheitert (Code 100).\nFEHLER apt-get fehlt\nkeine Rechte'),
  });
  await knopf(page, 'server-prepare').click();
  await dialog.waitFor();
  await dialog.getByRole('button', { name: 'OK' }).click();
  await vorbereitung.da;
  assert.equal(await page.locator('#server-busy').innerText(), text('bots.server_prepare_busy'));
  assert.equal(await knopf(page, 'server-check').isDisabled(), true);
  assert.equal(await knopf(page, 'server-prepare').isDisabled(), true);
  // After the refusal the view reads the checklist again and redraws; a
  // redraw after the help below was opened would close it again.
  await page.evaluate(async () => {
    window.wegVorher = (await import('/js/ansichten/bots/index.js')).botsZustand.weg;
  });
  await vorbereitung.gib();
  const ablehnung = (await aufruf(page, 'server_vorbereiten', {})).fehler;
  assert.ok(ablehnung);
  await warteBis(page, async () => (await import('/js/ansichten/bots/index.js')).botsZustand.weg !== window.wegVorher);
  await page.locator('#server-fehler').waitFor();
  assert.equal(await page.locator('#server-fehler').innerText(), ablehnung);
  assert.equal(await page.locator('#server-busy').count(), 0);
  assert.equal(await knopf(page, 'server-check').isEnabled(), true);
  assert.equal(await page.locator('#server-info').innerText(), fakten, 'the earlier facts stay');

  // The assistant without a done claude step: the warning and the setup view.
  await page.evaluate(() => {
    window.ziele = [];
    document.addEventListener('korvex-navigate', (e) => window.ziele.push(e.detail));
  });
  await page.locator('#karte-server .server-hilfe > summary').click();
  await klickeMitMeldung(page, knopf(page, 'server-claude'), text('bots.server_claude_fehlt'));
  assert.deepEqual(await page.evaluate(() => window.ziele), [{ view: 'setup', anker: 'karte-claude' }]);
  assert.equal(await page.locator('#sidebar .nav-item[aria-current="page"]').getAttribute('data-view'), 'setup');

  // Returning shows the earlier facts; the load asks no server.
  aufrufe.length = 0;
  const geladen = page.waitForResponse((r) => r.url().endsWith('/ipc/credential_exists'));
  await oeffneBots(page);
  await geladen;
  assert.equal(await page.locator('#server-info').innerText(), fakten);
  assert.ok(namen(aufrufe).includes('get_server_zugang'));
  assert.ok(!namen(aufrufe).includes('server_pruefen'));

  // The IPv6 loopback as host: the IPv6 warning, whatever the server reports.
  await speichere(page, '::1', BENUTZER, text('bots.server_saved'));
  assert.deepEqual(await vorschlag(page), ['', null], 'no suggestion for an IPv6 host');
  assert.equal(await page.locator('#server-info').count(), 0, 'saving clears the facts');
  await knopf(page, 'server-check').click();
  await warteAufFakten(page, { server, korvex });
  assert.equal(await page.locator('#server-adresse').innerText(), text('bots.server_ipv6_adresse'));

  // sshd gone: the error, no facts, no prepare button.
  // The card shows the rejection text of its own call.
  await server.stoppe();
  const antwort = page.waitForResponse((r) => r.url().endsWith('/ipc/server_pruefen'));
  await knopf(page, 'server-check').click();
  const weg = JSON.parse(await (await antwort).text());
  assert.equal(typeof weg, 'string');
  await page.locator('#server-fehler').waitFor();
  assert.equal(await page.locator('#server-fehler').innerText(), weg);
  assert.equal(await page.locator('#server-info').count(), 0);
  assert.equal(await knopf(page, 'server-prepare').count(), 0);
  assert.doesNotMatch(await karte(page).locator('.card-kopf').innerText(), /Server verbunden/);
});

test('without a usable SSH folder both copy buttons are disabled and the error shows', async (t) => {
  const { page, korvex } = await seiteMitServer(t);
  // A file where the folder belongs: the key can be neither read nor made.
  await writeFile(path.join(korvex.datenOrdner, 'ssh'), 'kein Ordner');
  await oeffneBots(page);
  await page.locator('#server-fehler').waitFor();
  const fehler = (await aufruf(page, 'get_server_zugang', {})).fehler;
  assert.ok(fehler);
  assert.equal(await page.locator('#server-fehler').innerText(), fehler);
  assert.equal(await page.locator('#server-key').count(), 0);
  assert.equal(await knopf(page, 'server-copy-key').isDisabled(), true);
  assert.equal(await knopf(page, 'server-copy-line').isDisabled(), true);
});

test('the install line appears only for a key line of the expected form', async (t) => {
  const { page, korvex } = await seiteMitServer(t);
  assert.ok((await aufruf(page, 'get_server_zugang', {})).wert, 'the key pair exists');
  const datei = path.join(korvex.datenOrdner, 'ssh', 'korvex_core_ed25519.pub');
  const b64 = 'AAAAC3NzaC1lZDI1NTE5AAAAIB3bI9pRj0p6UVWp2u0J6w5b2mX9VQ0g1n8b0Hq7N2cK';
  const faelle = [
    [`ssh-ed25519 ${b64} korvex-core`, true],
    [`ssh-rsa ${b64}== trader@laptop.home`, true],
    [`ecdsa-sha2-nistp384 ${b64}`, true],
    [`ssh-ed25519 ${b64} x"; touch /tmp/korvex-eingeschleust; echo "`, false],
    [`ssh-ed25519 ${b64} $(id)`, false],
    [`ssh-ed25519 ${b64} a\`id\``, false],
    [`ssh-dss ${b64} alt`, false],
    [`ssh-ed25519 ${b64}\nssh-ed25519 ${b64}`, false],
  ];
  for (const [zeile, mitZeile] of faelle) {
    await writeFile(datei, `${zeile}\n`);
    await page.locator('#sidebar .nav-item[data-view="controlpanel"]').click();
    await oeffneBots(page);
    // The view shows its earlier record until the load has read the file.
    await page.waitForFunction((z) => document.getElementById('server-key')?.textContent === z, zeile);
    assert.equal(await page.locator('#server-zeile').count(), mitZeile ? 1 : 0, zeile);
    assert.equal(await knopf(page, 'server-copy-line').isEnabled(), mitZeile, zeile);
    assert.equal(await knopf(page, 'server-copy-key').isEnabled(), true, zeile);
    if (mitZeile) assert.equal(await page.locator('#server-zeile').innerText(), installZeile(zeile));
  }
});

test('a clipboard that refuses shows its error in the banner', async (t) => {
  const { page, browser } = await seiteMitServer(t);
  await browser.clearPermissions();
  await oeffneBots(page);
  await page.locator('#server-key').waitFor();
  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('Schreiben verweigert', 'NotAllowedError'));
  });
  await knopf(page, 'server-copy-key').click();
  await page.locator('.error-banner', { hasText: 'Schreiben verweigert' }).waitFor();
  assert.equal(await page.locator('.toast', { hasText: 'Kopiert.' }).count(), 0);
});

test('handheld: the card in a collapsible step, the key folded away, left out once checked unless navigated to', async (t) => {
  const pfad = await ersatzProgramme(t, { nginx: 'exit 0' });
  const android = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Mobile Safari/537.36';
  const { page, server, korvex } = await seiteMitServer(t, {
    sshd: { pfad },
    vorStart: (seite) => seite.addInitScript((ua) => {
      Object.defineProperty(Navigator.prototype, 'userAgent', { get: () => ua });
      Object.defineProperty(Navigator.prototype, 'maxTouchPoints', { get: () => 5 });
    }, android),
  });
  // Without a readable checklist the server card is the view's only step.
  await page.route('**/ipc/einrichtung_stand', (route) =>
    route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('nicht lesbar') }));
  await ladeNeu(page);
  await ladeBridge(page);
  await page.waitForFunction(() => document.documentElement.classList.contains('android'));

  await page.locator('#sidebar .nav-item[data-view="bots"]').click();
  const schritt = page.locator('details.weg-schritt');
  await schritt.waitFor();
  assert.equal(await schritt.getAttribute('open'), null);
  assert.equal(await schritt.locator(':scope > summary').innerText(), text('bots.server_title'));
  await schritt.locator(':scope > summary').click();

  // The copy buttons sit with the key in its own collapsible part.
  assert.equal(await page.locator('.server-knoepfe [data-action^="server-copy"]').count(), 0);
  const klapp = page.locator('details.server-schluessel-klapp');
  assert.equal(await klapp.locator('summary').innerText(), text('bots.schluessel_anzeigen'));
  await klapp.locator('summary').click();
  assert.equal(await klapp.locator('.hint').first().innerText(), text('bots.schluessel_wohin'));
  const schluessel = (await aufruf(page, 'get_server_zugang', {})).wert.public_key;
  assert.equal(await klapp.locator('#server-key').innerText(), schluessel);
  await klickeMitMeldung(page, klapp.locator('[data-action="server-copy-line"]'), 'Kopiert.');
  assert.equal(await zwischenablage(page), installZeile(schluessel));

  // Both stay open across a redraw.
  await speichere(page, '127.0.0.1', BENUTZER, text('bots.server_saved'));
  assert.equal(await schritt.getAttribute('open'), '');
  assert.equal(await klapp.getAttribute('open'), '');

  // Checked: the step leaves the view, unless the page navigated to the card.
  await server.autorisiere(schluessel);
  await knopf(page, 'server-check').click();
  await schritt.waitFor({ state: 'detached', timeout: PRUEFUNG_WARTEN });
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view: 'bots', anker: 'karte-server' } })));
  await warteAufFakten(page, { server, korvex });
  assert.equal(await schritt.getAttribute('open'), '');
  assert.equal(await page.locator('details.server-schluessel-klapp').count(), 0, 'no key block once checked');
  const info = (await aufruf(page, 'server_pruefen', {})).wert;
  assert.match(await page.locator('#server-info').innerText(), faktenMuster(info));
  assert.match(await page.locator('#server-info').innerText(), /· Python \d+\.\d+\.\d+ · Nginx ✓$/);
});

test('drawing from the record: step badge and state, pills, address hints, step lines, escaping', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  const gesehen = await page.evaluate(async () => {
    const { serverKarte } = await import('/js/ansichten/bots/server_karte.js');
    const zeichne = (zustand, optionen) => {
      const div = document.createElement('div');
      div.innerHTML = serverKarte(zustand, optionen);
      document.body.append(div);
      const karte = div.querySelector('#karte-server');
      const wert = {
        leer: div.innerHTML.trim() === '',
        klassen: karte?.className ?? null,
        badge: karte?.querySelector('.weg-badge')?.textContent ?? null,
        badgeTitel: karte?.querySelector('.weg-badge')?.title ?? null,
        pills: [...(karte?.querySelectorAll('.pill') ?? [])].map((p) => p.textContent),
        vorbereiten: karte?.querySelector('[data-action="server-prepare"]') ? 'knopf' : null,
        adresse: karte?.querySelector('#server-adresse')?.textContent ?? null,
        fakten: karte?.querySelector('#server-info')?.textContent ?? null,
        schritte: karte?.querySelector('#server-schritte')?.textContent ?? null,
        fehler: karte?.querySelector('#server-fehler')?.innerText ?? null,
        abdruck: karte?.querySelector('.hint.quiet')?.textContent ?? null,
        fremdeElemente: div.querySelectorAll('b, img').length,
        schritt: div.querySelector('details.weg-schritt > summary')?.textContent ?? null,
        schrittOffen: div.querySelector('details.weg-schritt')?.open ?? null,
      };
      div.remove();
      return wert;
    };
    const info = {
      hostname: '<b>h</b>', system: 'Ubuntu 26.04 LTS', ram_mb: 1987, ram_frei_mb: 1200, platte_frei: '18G', python: '3.12.3',
      venv: true, nginx: true, systemd: true, root: true, bots: [], vorbereitet: true, waechter: true,
      ipv4: [], adresse_ipv6: false, ipv4_ok: false,
    };
    const server = {
      host: 'h', user: 'root', publicKey: `ssh-ed25519 AAAA x`, abdruck: 'SHA256:<img src=x>', error: 'Zeile 1\nZeile 2',
      info, busy: false, busyText: null, schritte: ['SCHRITT pakete', '<b>FERTIG</b>'],
    };
    const weg = (erledigt, empfohlen = false) => ({ schritte: [{ id: 'claude', nr: 1, erledigt: true }, { id: 'server', nr: 2, erledigt, empfohlen }] });
    return {
      erledigt: zeichne({ server, weg: weg(true) }),
      offen: zeichne({ server: { ...server, info: { ...info, vorbereitet: false, ipv4: ['203.0.113.10', '198.51.100.7'] } }, weg: weg(false) }),
      ohneSchritt: zeichne({ server: { ...server, info: null, schritte: [] }, weg: null }),
      handheldErledigt: zeichne({ server, weg: weg(true) }, { handheld: true }),
      handheldAngesteuert: zeichne({ server, weg: weg(true) }, { handheld: true, anker: 'karte-server' }),
      handheldFreiwillig: zeichne({ server: { ...server, info: null }, weg: weg(false, true) }, { handheld: true }),
    };
  });
  const fakten = 'h · Ubuntu 26.04 LTS · 1987 MB RAM (1200 frei) · Platte frei: 18G · Python 3.12.3 · Nginx ✓';
  assert.deepEqual(gesehen.erledigt, {
    leer: false, klassen: 'card card-erledigt', badge: '✓', badgeTitel: 'Schritt 2',
    pills: ['✓ Server verbunden', 'Erledigt', '✓ vorbereitet'], vorbereiten: null,
    adresse: text('bots.server_ipv4_fehlt'), fakten: fakten.replace('h ·', '<b>h</b> ·'),
    schritte: 'SCHRITT pakete\n<b>FERTIG</b>', fehler: 'Zeile 1\nZeile 2',
    abdruck: text('bots.server_abdruck', { abdruck: 'SHA256:<img src=x>' }), fremdeElemente: 0, schritt: null, schrittOffen: null,
  });
  assert.equal(gesehen.offen.klassen, 'card');
  assert.equal(gesehen.offen.badge, '2');
  assert.deepEqual(gesehen.offen.pills, ['✓ Server verbunden', 'Noch einrichten']);
  assert.equal(gesehen.offen.vorbereiten, 'knopf');
  assert.equal(gesehen.offen.adresse, `✓ ${text('bots.server_ipv4_ok', { ip: '203.0.113.10, 198.51.100.7' })}`);
  assert.deepEqual([gesehen.ohneSchritt.badge, gesehen.ohneSchritt.pills, gesehen.ohneSchritt.schritte], [null, [], null]);
  assert.equal(gesehen.handheldErledigt.leer, true, 'a done step is left out');
  assert.equal(gesehen.handheldAngesteuert.schrittOffen, true, 'unless the page navigated to the card');
  assert.equal(gesehen.handheldAngesteuert.schritt, '✓Server-ZugangErledigt');
  assert.equal(gesehen.handheldFreiwillig.schritt, '2Server-ZugangFreiwillig');
  assert.equal(gesehen.handheldFreiwillig.schrittOffen, false);
});

test('a view left during its loads stops loading; the next opening loads everything', async (t) => {
  const { page } = await oeffneSeite(t);
  const aufrufe = zeichneAufrufeAuf(page);
  await gestarteteSeite(page);
  const geladen = () => namen(aufrufe).filter((n) => LADE_AUFRUFE.includes(n));
  const alleFertig = () => page.evaluate(async () => {
    const { offeneAufrufe } = await import('/js/arbeitet.js');
    while (offeneAufrufe() > 0) await new Promise((weiter) => setTimeout(weiter, 20));
  });

  aufrufe.length = 0;
  await page.evaluate(async () => {
    const nav = await import('/js/navigation.js');
    // Its module in first, so both openings start their loads at once.
    await (await import('/js/ansichten/index.js')).ladeAnsicht('bots');
    nav.zeigeAnsicht('bots');
    nav.zeigeAnsicht('bots');
    nav.zeigeAnsicht('controlpanel');
  });
  await alleFertig();
  assert.deepEqual(geladen(), ['get_vps_credentials', 'get_vps_credentials']);

  aufrufe.length = 0;
  await page.locator('#sidebar .nav-item[data-view="bots"]').click();
  await page.locator('#server-host').waitFor();
  await alleFertig();
  assert.deepEqual(geladen(), LADE_AUFRUFE);
});
