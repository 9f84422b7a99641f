// The server access as the page sees it in chromium: the stored target, the
// application's public key and the recorded host-key fingerprint, against a
// real sshd on 127.0.0.1 (this machine is the server) and a private Secret
// Service for the stored target.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { oeffneSeite, ladeBridge, aufruf, privaterSchluesselbund } from './fixture.mjs';
import { einstellung } from './page_hilfen.mjs';
import { sshServer, BENUTZER } from './ssh_fixture.mjs';

test('get_server_zugang shows target, the app key and, once the host is known, its fingerprint', async (t) => {
  const schluesselbund = await privaterSchluesselbund(t);
  const server = await sshServer(t);
  const { page, korvex } = await oeffneSeite(t, { env: { ...schluesselbund, KORVEX_SSH_PORT: String(server.port) } });
  await ladeBridge(page);

  // Nothing stored: no host, user root, and the key pair is made on this first call.
  const erst = await aufruf(page, 'get_server_zugang', {});
  assert.ok(erst.wert, JSON.stringify(erst));
  const datei = await readFile(path.join(korvex.datenOrdner, 'ssh', 'korvex_core_ed25519.pub'), 'utf8');
  const schluessel = datei.trim();
  assert.match(schluessel, /^ssh-ed25519 \S+ korvex-core$/);
  assert.deepEqual(Object.entries(erst.wert), [['host', ''], ['user', 'root'], ['public_key', schluessel], ['abdruck', '']]);

  // Stored, but the server has never been contacted: no fingerprint yet.
  assert.deepEqual(await aufruf(page, 'save_server_zugang', { host: ' 127.0.0.1 ', user: BENUTZER }), { wert: null });
  assert.deepEqual(await aufruf(page, 'get_server_zugang', {}), {
    wert: { host: '127.0.0.1', user: BENUTZER, public_key: schluessel, abdruck: '' },
  });

  // The trader has not yet put the key on the server.
  assert.deepEqual(await aufruf(page, 'server_pruefen', {}), {
    fehler: '127.0.0.1 lässt den Schlüssel der App nicht herein. Er muss einmal auf dem Server eingetragen werden (Bots → Server-Zugang).',
  });
  assert.equal(await einstellung(page, 'server_verbunden'), 'nein');

  // Key installed: the check answers this machine's facts and records the host key.
  await server.autorisiere(schluessel);
  const pruefung = await aufruf(page, 'server_pruefen', {});
  assert.ok(pruefung.wert, `${JSON.stringify(pruefung)}\n${await server.protokoll()}`);
  assert.equal(pruefung.wert.hostname, os.hostname());
  assert.equal(pruefung.wert.adresse_ipv6, false);
  assert.equal(await einstellung(page, 'server_verbunden'), 'ja');

  assert.match(server.abdruck, /^SHA256:/);
  assert.deepEqual(await aufruf(page, 'get_server_zugang', {}), {
    wert: { host: '127.0.0.1', user: BENUTZER, public_key: schluessel, abdruck: server.abdruck },
  });
});
