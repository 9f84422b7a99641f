// Page-test harness: starts the real korvex-core in browser mode on a fresh
// data folder, opens its printed address in Debian's chromium (headless, one
// per test file, a fresh context per test) and stops everything when the
// test ends.
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after } from 'node:test';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const EXE = process.env.KORVEX_CORE_EXE ?? path.resolve('build/korvex-core');
const FAKE_EXE = process.env.KORVEX_FAKE_EXE ?? path.resolve('build/tests/korvex-fake-service');
// Every outside service points at a closed local port unless a test gives it
// a fake, so no page test reaches the internet.
const DIENSTE = [
  'HYPERLIQUID', 'HYPERLIQUID_TEST', 'HYPERLIQUID_APP', 'BINANCE', 'BINGX', 'BITGET', 'BYBIT', 'CRYPTOCOM', 'GATE',
  'KUCOIN', 'MEXC', 'OKX', 'TELEGRAM', 'ANTHROPIC', 'UPDATES', 'SIGNAL_A', 'SIGNAL_B', 'SCAN',
  'YAHOO', 'FMP', 'FRED', 'DATABENTO',
];
const OHNE_NETZ = Object.fromEntries(DIENSTE.map((d) => [`KORVEX_URL_${d}`, 'http://127.0.0.1:9']));
// Debian's chromium, started through a script that merges the lists of
// features to switch off (chromium keeps only the last one given).
const CHROMIUM = fileURLToPath(new URL('./chromium_starten.sh', import.meta.url));
const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--no-first-run',
  // The address bar's popups as web pages of their own: every window of a
  // headless chromium loads them and keeps their renderer busy, about a third
  // of a core per open context, though no test ever shows the address bar.
  '--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup',
];
// Required, not imported: an import of the CommonJS package has node scan
// its large bundles for export names first, half a second of CPU for every
// test file.
const { chromium } = createRequire(import.meta.url)('playwright-core');
// Only guards against a hang: a loaded machine may take its time to start the program.
const WARTEZEIT = 60_000;
// The service attribute of korvex-core's entries in the Secret Service.
const KORVEX_DIENST = 'korvex-core-b';

// A fresh temporary folder; the caller removes it.
export function tempOrdner(name) {
  return mkdtemp(path.join(tmpdir(), `korvex-${name}-`));
}

export function entferne(ordner) {
  return rm(ordner, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
}

// A fresh folder, removed when the test ends.
export async function neuerOrdner(t, name) {
  const ordner = await tempOrdner(name);
  // Hooks run in the order registered: a program started later may still be
  // writing here; retry until it has let go.
  t.after(() => entferne(ordner));
  return ordner;
}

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

// A session bus that starts no service on demand: a daemon stopped by a
// test stays gone instead of coming back locked.
const BUS_OHNE_NACHSTART = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

// Starts the keyring session in `ordner`; {env, ende} where `ende()` closes
// the session and waits for it. `ohneNachstart`: the bus of BUS_OHNE_NACHSTART.
async function starteSchluesselbund(ordner, { ohneNachstart = false } = {}) {
  const home = path.join(ordner, 'home');
  const laufzeit = path.join(ordner, 'run');
  await mkdir(home);
  await mkdir(laufzeit, { mode: 0o700 });
  const bus = [];
  let skript = SCHLUESSELBUND_SKRIPT;
  if (ohneNachstart) {
    const konfig = path.join(ordner, 'bus.conf');
    await writeFile(konfig, BUS_OHNE_NACHSTART);
    bus.push(`--config-file=${konfig}`);
    // Nothing starts the service on the first call: wait for the daemon's name.
    skript = skript.replace('>/dev/null\n', '>/dev/null\ngdbus wait --session --timeout 30 org.freedesktop.secrets\n');
  }
  const sitzung = spawn('sh', ['-c', 'exec 2>>"$HOME/session.log"; exec dbus-run-session "$@" -- sh -c "$0"', skript, ...bus], {
    env: { ...process.env, HOME: home, XDG_RUNTIME_DIR: laufzeit, XDG_DATA_HOME: path.join(home, '.local', 'share') },
    stdio: ['pipe', 'pipe', 'ignore'],
    detached: true,
  });
  const beendet = new Promise((fertig) => sitzung.on('exit', fertig));
  const ende = async () => {
    sitzung.stdin.end();
    try { process.kill(-sitzung.pid, 'SIGTERM'); } catch { /* already gone */ }
    await beendet;
  };
  try {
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
    return { env: { DBUS_SESSION_BUS_ADDRESS: adresse }, ende };
  } catch (fehler) {
    await ende();
    throw fehler;
  }
}

// The environment that points korvex-core at a keyring of this test alone:
// for tests that plant entries of other programs or keep one across starts.
export async function privaterSchluesselbund(t, optionen = {}) {
  const { env, ende } = await starteSchluesselbund(await neuerOrdner(t, 'schluesselbund'), optionen);
  t.after(ende);
  return env;
}

// Stops the keyring daemon of that session by the process id the bus names
// for the Secret Service.
export async function stoppeSchluesselbundDienst(schluesselbund) {
  const stdout = await new Promise((fertig, fehler) => {
    execFile('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.GetConnectionUnixProcessID', 'string:org.freedesktop.secrets'],
    { env: { ...process.env, ...schluesselbund } }, (f, aus) => (f ? fehler(f) : fertig(aus)));
  });
  const pid = Number(/uint32 (\d+)/.exec(stdout)?.[1]);
  if (!pid) throw new Error(`Schlüsselbund-Dienst ohne Prozess: ${stdout}`);
  process.kill(pid, 'SIGTERM');
  // Gone once the bus no longer knows the name.
  for (;;) {
    const frei = await new Promise((fertig) => {
      execFile('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'],
      { env: { ...process.env, ...schluesselbund } }, (f, aus) => fertig(!f && /boolean false/.test(aus)));
    });
    if (frei) return;
    await new Promise((weiter) => setTimeout(weiter, 50));
  }
}

// One keyring for all tests of a file, since starting one costs most of a
// second; each test finds it without any entry of korvex-core.
let schluesselbundDerDatei = null;
after(async () => {
  if (!schluesselbundDerDatei) return;
  const { ordner, ende } = await schluesselbundDerDatei;
  await ende();
  await entferne(ordner);
});
export async function gemeinsamerSchluesselbund() {
  schluesselbundDerDatei ??= (async () => {
    const ordner = await tempOrdner('schluesselbund');
    return { ordner, ...(await starteSchluesselbund(ordner)) };
  })();
  const { env } = await schluesselbundDerDatei;
  // Most tests leave nothing behind: look first, clear only what is there.
  // (`clear` ends with 1 when there was nothing to clear; the search tells.)
  const suche = () => secretTool(env, ['search', '--all', 'service', KORVEX_DIENST]);
  if ((await suche()).stdout.trim() === '') return env;
  await secretTool(env, ['clear', 'service', KORVEX_DIENST]);
  const rest = await suche();
  if (rest.stdout.trim() !== '') throw new Error(`Schlüsselbund lässt sich nicht leeren: ${rest.stdout}`);
  return env;
}

// `secret-tool` on the private keyring of `schluesselbund`, the entries of
// korvex-core: {code, stdout}.
export function secretTool(schluesselbund, args) {
  return new Promise((fertig) => {
    execFile('secret-tool', args, { env: { ...process.env, ...schluesselbund } }, (fehler, stdout) => {
      fertig({ code: fehler ? fehler.code ?? 1 : 0, stdout });
    });
  });
}

// The stored value of a korvex-core credential, or null when there is none.
export async function gespeicherterWert(schluesselbund, key) {
  const { code, stdout } = await secretTool(schluesselbund, ['lookup', 'service', KORVEX_DIENST, 'key', key]);
  return code === 0 ? stdout : null;
}

// A running korvex-core; `env` is added to this process's environment.
export class Korvex {
  constructor(prozess, datenOrdner) {
    this.prozess = prozess;
    this.datenOrdner = datenOrdner;
    this.ausgabe = '';
    this.fehlerausgabe = '';
    this.beendet = new Promise((fertig) => prozess.on('exit', (code, signal) => fertig({ code, signal })));
    this.aenderung = () => {};
    prozess.stdout.setEncoding('utf8').on('data', (text) => { this.ausgabe += text; this.aenderung(); });
    prozess.stderr.setEncoding('utf8').on('data', (text) => { this.fehlerausgabe += text; this.aenderung(); });
  }

  // `wieder`: a korvex-core stopped before; the new one works on its data
  // folder (a restart of the application), which its first run removes.
  static async starte(t, { env = {}, wieder = null } = {}) {
    const basis = wieder ? null : await tempOrdner('daten');
    const datenOrdner = wieder ? wieder.datenOrdner : path.join(basis, 'com.korvex.core.b');
    const prozess = spawn(EXE, ['--browser', '--no-open', '--data-dir', datenOrdner], {
      env: { ...process.env, KORVEX_LOG_STYLE: 'never', KORVEX_TESTHOOKS: '1', ...OHNE_NETZ, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const korvex = new Korvex(prozess, datenOrdner);
    // The program ends before its folder goes.
    t.after(async () => {
      await korvex.beende();
      if (basis) await entferne(basis);
    });
    return korvex;
  }

  // Waits until `pruefe()` holds; fails with both outputs after the wait.
  async warte(pruefe, was) {
    if (pruefe()) return;
    await new Promise((fertig, fehler) => {
      const uhr = setTimeout(() => fehler(new Error(`${was}: nicht erreicht.\nstdout:\n${this.ausgabe}\nstderr:\n${this.fehlerausgabe}`)), WARTEZEIT);
      this.aenderung = () => {
        if (pruefe()) {
          clearTimeout(uhr);
          this.aenderung = () => {};
          fertig();
        }
      };
    });
  }

  // The n-th address printed (a restart prints it again).
  async adresse(n = 1) {
    const zeilen = () => this.ausgabe.split('\n').filter((z) => z.startsWith('http://'));
    await this.warte(() => zeilen().length >= n, `Adresse Nr. ${n}`);
    return zeilen()[n - 1];
  }

  async warteAufStderr(text) {
    await this.warte(() => this.fehlerausgabe.includes(text), `stderr "${text}"`);
  }

  async beende() {
    if (this.prozess.exitCode !== null || this.prozess.signalCode !== null) return this.beendet;
    this.prozess.kill('SIGTERM');
    const uhr = setTimeout(() => this.prozess.kill('SIGKILL'), 10_000);
    const ende = await this.beendet;
    clearTimeout(uhr);
    return ende;
  }
}

// A fake service (tests/fakes) by name, e.g. 'hyperliquid' or 'okx', stopped
// when the test ends; `status` makes it answer every request with that status;
// `tokens` are the bot tokens the Telegram fake accepts; `secret` is the bot
// fake's control password.
// Answers its base address.
export async function starteFake(t, name, { status, tokens = [], secret } = {}) {
  const args = [
    name, ...(status === undefined ? [] : ['--status', String(status)]), ...tokens.flatMap((k) => ['--token', k]),
    ...(secret === undefined ? [] : ['--secret', secret]),
  ];
  const prozess = spawn(FAKE_EXE, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const beendet = new Promise((fertig) => prozess.on('exit', fertig));
  t.after(async () => {
    prozess.kill('SIGTERM');
    await beendet;
  });
  const port = await new Promise((fertig, fehler) => {
    let text = '';
    prozess.stdout.setEncoding('utf8').on('data', (teil) => {
      text += teil;
      if (text.includes('\n')) fertig(Number(text.trim()));
    });
    prozess.on('exit', (code) => fehler(new Error(`fake ${name} ended with ${code}`)));
  });
  return `http://127.0.0.1:${port}`;
}

// A request of a test to one of its fakes (setting answers, reading the
// log; each may be sent twice). A connection that fails is tried up to three
// times: on a loaded machine a connect can fail now and then; the last
// failure names its cause.
export async function anFake(url, init = {}) {
  for (let versuch = 1; ; versuch += 1) {
    try {
      return await fetch(url, init);
    } catch (fehler) {
      if (versuch === 3) throw new Error(`${init.method ?? 'GET'} ${url}: ${fehler.cause?.message ?? fehler.message}`);
      await new Promise((weiter) => setTimeout(weiter, 250 * versuch));
    }
  }
}

// Every request a fake received so far: [{method, path, body}].
export async function fakeAnfragen(basis) {
  const antwort = await anFake(`${basis}/_log`);
  return antwort.json();
}

// One Chromium per test file (each file runs in a process of its own),
// started on first use and closed after the file's last test; every test
// gets a fresh context of its own in it.
let chromiumDerDatei = null;
after(async () => {
  if (chromiumDerDatei) await (await chromiumDerDatei).close();
});
export function gemeinsamesChromium() {
  chromiumDerDatei ??= chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
  return chromiumDerDatei;
}

// korvex-core plus a fresh browser context with the page opened at the printed address.
// `kontext`: further options of the browser context (user agent, time zone …).
export async function oeffneSeite(t, optionen = {}) {
  const korvex = await Korvex.starte(t, optionen);
  const adresse = await korvex.adresse();
  const browser = await (await gemeinsamesChromium()).newContext({
    // The browser's language, whatever LANG the test runs under.
    locale: 'en-US',
    // No endless pulsing while a test waits (the exchange dot pulses as long
    // as no exchange is reached): a running animation has chromium draw a
    // frame after frame, a fifth of a core per page. A test of an animation
    // asks for motion.
    reducedMotion: 'reduce',
    ...optionen.kontext,
  });
  t.after(() => browser.close());
  // Waits without a time of their own only guard against a hang: a small
  // loaded machine may take longer than Playwright's 30 s over a start.
  browser.setDefaultTimeout(WARTEZEIT);
  const page = browser.pages()[0] ?? (await browser.newPage());
  page.on('pageerror', (fehler) => t.diagnostic(`Seitenfehler: ${fehler.message}`));
  const antwort = await page.goto(adresse);
  return { korvex, browser, page, adresse, antwort };
}

// Makes the page's own bridge module reachable as window.bridge for page.evaluate.
export async function ladeBridge(page) {
  await page.evaluate(async () => {
    window.bridge = await import('/js/bridge.js');
  });
}

// invoke inside the page: {wert} when it resolves, {fehler} (the error text) when it rejects.
export function aufruf(page, name, args) {
  return page.evaluate(
    ({ name, args }) => window.bridge.invoke(name, args).then((wert) => ({ wert }), (fehler) => ({ fehler })),
    { name, args },
  );
}
