// The devices card in chromium with two computers on one server: A (the
// server root's key) publishes a pairing code, B (its own data folder and
// keyring) redeems it through the form, both against the real korvex-core,
// sshd on 22 and nginx on 443 of the throw-away server root. Started outside
// the root, the file runs itself again inside it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { chmod, copyFile, mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { oeffneSeite, ladeBridge, aufruf, privaterSchluesselbund } from './fixture.mjs';
import { gestarteteSeite, ladeNeu, warteAufRuhe, zeichneAufrufeAuf, setzeEinstellungen } from './page_hilfen.mjs';

const fuehreAus = promisify(execFile);
const DATEI = fileURLToPath(import.meta.url);
const WURZEL = path.resolve(path.dirname(DATEI), '..', '..');

if (!process.env.FAKEROOT_SSH_KEY) {
  test('the devices card runs inside the throw-away server root', async (t) => {
    // A run of its own, not a child reporting to this runner.
    const { NODE_TEST_CONTEXT: _kind, ...env } = process.env;
    const lauf = spawn(path.join(WURZEL, 'tests/server/fakeroot/run'), ['--', process.execPath, '--test', DATEI], {
      stdio: ['ignore', 'pipe', 'pipe'], env,
    });
    let ausgabe = '';
    lauf.stdout.setEncoding('utf8').on('data', (teil) => { ausgabe += teil; });
    lauf.stderr.setEncoding('utf8').on('data', (teil) => { ausgabe += teil; });
    const code = await new Promise((fertig) => lauf.on('exit', fertig));
    if (code === 77) {
      t.skip('needs root and unshare');
      return;
    }
    assert.equal(code, 0, ausgabe);
    assert.match(ausgabe, /^# pass 1$/m, ausgabe);
  });
} else {
  // korvex-core with a keyring of its own, past the gate, in German.
  async function rechner(t) {
    const schluesselbund = await privaterSchluesselbund(t);
    const seite = await oeffneSeite(t, { env: schluesselbund });
    await gestarteteSeite(seite.page);
    await setzeEinstellungen(seite.page, { language: 'de' });
    await ladeNeu(seite.page);
    await warteAufRuhe(seite.page);
    return { ...seite, schluesselbund };
  }

  function zeigeAnsicht(page, view) {
    return page.evaluate((view) => {
      document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view, anker: null } }));
    }, view);
  }

  async function oeffneSetup(page) {
    await zeigeAnsicht(page, 'setup');
    await page.locator('#karte-geraete').waitFor();
    await warteAufRuhe(page);
  }

  async function anderswoUndZurueck(page) {
    await zeigeAnsicht(page, 'uebersicht');
    await page.locator('#karte-geraete').waitFor({ state: 'detached' });
    await oeffneSetup(page);
  }

  const ohneStriche = (code) => code.replaceAll('-', '').toLowerCase();

  test('A shows a code, B redeems it through the form and reconciles', async (t) => {
    await fuehreAus(path.join(WURZEL, 'tests/server/fakeroot/kopplung_server'));

    // A reaches the server with the root's key, as after the server card.
    const a = await rechner(t);
    const ssh = path.join(a.korvex.datenOrdner, 'ssh');
    await mkdir(ssh, { recursive: true, mode: 0o700 });
    await copyFile(process.env.FAKEROOT_SSH_KEY, path.join(ssh, 'korvex_core_ed25519'));
    await chmod(path.join(ssh, 'korvex_core_ed25519'), 0o600);
    await copyFile(`${process.env.FAKEROOT_SSH_KEY}.pub`, path.join(ssh, 'korvex_core_ed25519.pub'));
    await copyFile(process.env.FAKEROOT_KNOWN_HOSTS, path.join(ssh, 'known_hosts'));
    await ladeBridge(a.page);
    const gespeichert = await aufruf(a.page, 'save_server_zugang', { host: '127.0.0.1', user: 'root' });
    assert.deepEqual(gespeichert, { wert: null });

    await oeffneSetup(a.page);
    const geschuetzt = a.page.waitForRequest((anfrage) => anfrage.url().endsWith('/ipc/bildschirm_schuetzen')
      && JSON.parse(anfrage.postData() ?? '{}').an === true);
    await a.page.locator('[data-geraete="koppeln"]').click();
    const wert = a.page.locator('#karte-geraete .geraete-code-wert');
    await wert.waitFor({ timeout: 60_000 });
    await geschuetzt;
    const code = (await wert.textContent()).trim();
    assert.match(code, /^[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}$/);
    // Publishing made A paired: the reconciliation button is there.
    await a.page.locator('[data-geraete="jetzt"]').waitFor();

    // Mounted again, the card no longer shows the code.
    await anderswoUndZurueck(a.page);
    assert.equal(await a.page.locator('.geraete-code-wert').count(), 0);

    const b = await rechner(t);
    const aufrufe = zeichneAufrufeAuf(b.page);
    await oeffneSetup(b.page);
    const warnung = b.page.locator('#karte-geraete .hint-warn');
    await b.page.locator('[data-geraete="einloesen"]').click();
    await warnung.waitFor();
    assert.equal(await warnung.textContent(), 'Bitte Adresse und Code eingeben.');
    assert.deepEqual(aufrufe.filter((a) => a.name === 'kopplung_einloesen'), []);
    // An error stays when the card is mounted again.
    await anderswoUndZurueck(b.page);
    assert.equal(await warnung.textContent(), 'Bitte Adresse und Code eingeben.');

    await b.page.locator('#geraete-adresse').fill('https://127.0.0.1:8443/x');
    await b.page.locator('#geraete-code').fill(ohneStriche(code));
    const antwort = b.page.waitForResponse((r) => r.url().endsWith('/ipc/kopplung_einloesen'), { timeout: 60_000 });
    await b.page.locator('[data-geraete="einloesen"]').click();
    const ergebnis = await (await antwort).json();
    assert.equal(typeof ergebnis.uebernommen, 'number', JSON.stringify(ergebnis));
    await b.page.locator('#toast-host .toast-ok', { hasText: `Verbunden. ${ergebnis.uebernommen} Einträge übernommen.` }).waitFor();
    assert.deepEqual(aufrufe.filter((a) => a.name === 'kopplung_einloesen').map((a) => a.args),
      [{ adresse: 'https://127.0.0.1:8443/x', code: ohneStriche(code) }]);
    await b.page.locator('[data-geraete="jetzt"]').waitFor();
    assert.equal(await b.page.locator('#geraete-adresse').count(), 0);
    assert.equal(await warnung.count(), 0);
    // B's page never shows the code.
    assert.equal(await b.page.locator('.geraete-code-wert').count(), 0);
    assert.ok(!(await b.page.content()).includes(code));
  });
}
