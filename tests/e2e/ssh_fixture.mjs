// The server side of the page tests: a real sshd on loopback (this machine
// is the server); the private Secret Service for the stored target comes from
// the shared fixture.
import { execFile, spawn } from 'node:child_process';
import { chmod, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after } from 'node:test';
import { neuerOrdner, tempOrdner, entferne } from './fixture.mjs';

export { privaterSchluesselbund } from './fixture.mjs';

const fuehreAus = promisify(execFile);

function freierPort() {
  return new Promise((fertig, fehler) => {
    const server = net.createServer();
    server.on('error', fehler);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => fertig(port));
    });
  });
}

function nimmtVerbindungAn(port) {
  return new Promise((fertig) => {
    const verbindung = net.connect(port, '127.0.0.1');
    verbindung.on('connect', () => { verbindung.destroy(); fertig(true); });
    verbindung.on('error', () => fertig(false));
  });
}

// The login user: scripts/setup makes a test user whose shell reads no slow
// dotfiles; a test run that is not root logs in as itself.
export const BENUTZER = process.getuid() === 0 ? 'korvex-ssh-test' : os.userInfo().username;

// sshd on loopback with its own host key in `ordner`; keys are authorised
// later, since the application makes its key only on the page's first call.
// `adressen`: the addresses it listens on (127.0.0.1 always first);
// `pfad`: the PATH of the login sessions, to leave programs out.
async function starteSshd(ordner, { adressen = ['127.0.0.1'], pfad = null } = {}) {
  await chmod(ordner, 0o755);  // sshd reads authorized_keys as the login user
  const hostSchluessel = path.join(ordner, 'host_ed25519');
  await fuehreAus('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', 'test', '-f', hostSchluessel]);
  const autorisiert = path.join(ordner, 'authorized_keys');
  await writeFile(autorisiert, '', { mode: 0o644 });
  if (process.getuid() === 0) await mkdir('/run/sshd', { recursive: true });
  const protokoll = path.join(ordner, 'sshd.log');
  const konfiguration = path.join(ordner, 'sshd_config');
  // Another program may take the port between our look and sshd's bind: then
  // sshd ends, and the next free port is tried.
  let port;
  let stoppe;
  for (let versuch = 1; ; versuch += 1) {
    port = await freierPort();
    await writeFile(konfiguration, [
      `Port ${port}`, ...adressen.map((a) => `ListenAddress ${a}`), `HostKey ${hostSchluessel}`, 'PidFile none',
      `AuthorizedKeysFile ${autorisiert}`, `AllowUsers ${BENUTZER}`, 'PubkeyAuthentication yes',
      'PasswordAuthentication no', 'KbdInteractiveAuthentication no', 'UsePAM no', 'StrictModes no',
      'PrintMotd no', 'PrintLastLog no', ...(pfad ? [`SetEnv PATH=${pfad}`] : []),
      // Why a login was refused (the key file it could not read, the user it
      // would not let in) is told at this level only; a failure shows the log.
      'LogLevel DEBUG1', '',
    ].join('\n'), { mode: 0o600 });
    await rm(protokoll, { force: true });
    const sshd = spawn('/usr/sbin/sshd', ['-D', '-f', konfiguration, '-E', protokoll], { stdio: 'ignore' });
    const beendet = new Promise((fertig) => sshd.on('exit', fertig));
    stoppe = async () => {
      if (sshd.exitCode === null && sshd.signalCode === null) sshd.kill('SIGTERM');
      await beendet;
    };
    // Ours once its log says it listens on every address (a connection alone
    // may reach the port's other taker; a port free on 127.0.0.1 may be taken
    // on ::1, and sshd then goes on without it).
    const lauscht = adressen.map((a) => `Server listening on ${a} port ${port}.`);
    const bis = Date.now() + 10_000;
    let bereit = false;
    while (sshd.exitCode === null && Date.now() <= bis) {
      const log = await readFile(protokoll, 'utf8').catch(() => '');
      if (new RegExp(`Bind to port ${port} on \\S+ failed:`).test(log)) break;  // taken on one of them: the next port
      if (lauscht.every((zeile) => log.includes(zeile)) && (await nimmtVerbindungAn(port))) {
        bereit = true;
        break;
      }
      await new Promise((r) => setTimeout(r, 20));
    }
    if (bereit) break;
    const log = await readFile(protokoll, 'utf8').catch(() => '');
    await stoppe();
    if (versuch === 5) throw new Error(`sshd startet nicht:\n${log}`);
  }
  const { stdout } = await fuehreAus('ssh-keygen', ['-l', '-f', `${hostSchluessel}.pub`]);
  return {
    port,
    abdruck: stdout.split(/\s+/)[1],
    autorisiere: (zeile) => writeFile(autorisiert, `${zeile}\n`),
    protokoll: () => readFile(protokoll, 'utf8').catch(() => ''),
    // The authorised keys as fingerprints, to hold against the one a refused login offered.
    autorisierteAbdruecke: () => fuehreAus('ssh-keygen', ['-l', '-f', autorisiert]).then(
      ({ stdout }) => stdout.trim(), (fehler) => `unlesbar: ${fehler.message.trim()}`),
    stoppe,
  };
}

// An sshd of this test alone: for tests that stop it.
export async function sshServer(t, optionen = {}) {
  const server = await starteSshd(await neuerOrdner(t, 'sshd'), optionen);
  t.after(server.stoppe);
  return server;
}

// One sshd with the default options for all tests of a file, since starting
// one costs a key generation; each test finds no key authorised. Tests that
// stop their server or need other options take `sshServer`.
let gemeinsamer = null;
after(async () => {
  if (!gemeinsamer) return;
  const { ordner, server } = await gemeinsamer;
  await server.stoppe();
  await entferne(ordner);
});

export async function gemeinsamerSshServer() {
  gemeinsamer ??= (async () => {
    const ordner = await tempOrdner('sshd');
    return { ordner, server: await starteSshd(ordner) };
  })();
  const { server } = await gemeinsamer;
  await server.autorisiere('');
  return server;
}
