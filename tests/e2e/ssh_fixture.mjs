// The server side of the page tests: a private Secret Service for the stored
// target, and a real sshd on loopback (this machine is the server).
import { execFile, spawn } from 'node:child_process';
import { chmod, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { neuerOrdner } from './fixture.mjs';

const fuehreAus = promisify(execFile);

// A session bus of its own with gnome-keyring unlocked (a newline is the
// password: an empty one makes the daemon look for a graphical prompt). It
// lives until its stdin closes; bus and daemon end with it.
const SCHLUESSELBUND_SKRIPT = `
set -e
echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
printf probe | secret-tool store --label=probe service korvex-test-harness key probe
secret-tool clear service korvex-test-harness key probe
printf '%s\\n' "$DBUS_SESSION_BUS_ADDRESS"
exec cat >/dev/null
`;

// The environment that points korvex-core at the private keyring.
export async function privaterSchluesselbund(t) {
  const ordner = await neuerOrdner(t, 'schluesselbund');
  const home = path.join(ordner, 'home');
  const laufzeit = path.join(ordner, 'run');
  await mkdir(home);
  await mkdir(laufzeit, { mode: 0o700 });
  const sitzung = spawn('sh', ['-c', 'exec 2>>"$HOME/session.log"; exec dbus-run-session -- sh -c "$1"', 'sh', SCHLUESSELBUND_SKRIPT], {
    env: { ...process.env, HOME: home, XDG_RUNTIME_DIR: laufzeit, XDG_DATA_HOME: path.join(home, '.local', 'share') },
    stdio: ['pipe', 'pipe', 'ignore'],
    detached: true,
  });
  const beendet = new Promise((fertig) => sitzung.on('exit', fertig));
  t.after(async () => {
    sitzung.stdin.end();
    try { process.kill(-sitzung.pid, 'SIGTERM'); } catch { /* already gone */ }
    await beendet;
  });
  const adresse = await new Promise((fertig, fehler) => {
    let text = '';
    const uhr = setTimeout(() => fehler(new Error(`Schlüsselbund startet nicht: ${text}`)), 30_000);
    sitzung.stdout.setEncoding('utf8').on('data', (teil) => {
      text += teil;
      if (text.includes('\n')) {
        clearTimeout(uhr);
        fertig(text.split('\n')[0]);
      }
    });
    sitzung.on('exit', async () => {
      clearTimeout(uhr);
      fehler(new Error(`Schlüsselbund beendet: ${await readFile(path.join(home, 'session.log'), 'utf8').catch(() => '')}`));
    });
  });
  return { DBUS_SESSION_BUS_ADDRESS: adresse };
}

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

// sshd on loopback with its own host key; keys are authorised later, since
// the application makes its key only on the page's first call.
// `adressen`: the addresses it listens on (127.0.0.1 always first);
// `pfad`: the PATH of the login sessions, to leave programs out.
export async function sshServer(t, { adressen = ['127.0.0.1'], pfad = null } = {}) {
  const ordner = await neuerOrdner(t, 'sshd');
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
      'PrintMotd no', 'PrintLastLog no', ...(pfad ? [`SetEnv PATH=${pfad}`] : []), '',
    ].join('\n'), { mode: 0o600 });
    await rm(protokoll, { force: true });
    const sshd = spawn('/usr/sbin/sshd', ['-D', '-f', konfiguration, '-E', protokoll], { stdio: 'ignore' });
    const beendet = new Promise((fertig) => sshd.on('exit', fertig));
    stoppe = async () => {
      if (sshd.exitCode === null && sshd.signalCode === null) sshd.kill('SIGTERM');
      await beendet;
    };
    t.after(stoppe);
    // Ours once its log says it listens there (a connection alone may reach the port's other taker).
    const lauscht = `Server listening on 127.0.0.1 port ${port}.`;
    const bis = Date.now() + 10_000;
    let bereit = false;
    while (sshd.exitCode === null && Date.now() <= bis) {
      if ((await readFile(protokoll, 'utf8').catch(() => '')).includes(lauscht) && (await nimmtVerbindungAn(port))) {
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
    stoppe,
  };
}
