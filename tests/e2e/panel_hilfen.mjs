// Harness of the control panel's page tests. A test file calls
// `imServerraum()`: outside the throw-away server root it registers one test
// that runs the file again inside it (tests/server/fakeroot/run); inside,
// `panelServer()` sets up nginx with the panel under /panel/ behind a
// test-made basic login, two real bots (webhook.py under uvicorn on the fake
// Hyperliquid, tests/server/fakes/panel_bots.py) and a small fake bot for the
// replies a real bot does not give on demand.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { chmod, copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { gemeinsamesChromium } from './fixture.mjs';

const fuehreAus = promisify(execFile);
export const WURZEL = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const RUN = path.join(WURZEL, 'tests/server/fakeroot/run');
const SKRIPTE = path.join(WURZEL, process.env.BUILD_DIR ?? 'build', 'korvex-server-scripts');
const MERKER = 'KORVEX_PANEL_SERVERRAUM';

export const STEUERPASSWORT = 'geheim';
export const PANEL_LOGIN = { username: 'trader', password: 'panel-login' };
export const HL_HAUPT = 'https://api.hyperliquid.xyz/info';
export const HL_TEST = 'https://api.hyperliquid-testnet.xyz/info';

function warte(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

export async function bis(pruefe, was, ms = 60_000) {
  const ende = Date.now() + ms;
  for (;;) {
    const wert = await pruefe();
    if (wert) return wert;
    if (Date.now() > ende) throw new Error(`${was}: nicht erreicht`);
    await warte(50);
  }
}

// For one test file: inside the server root one panel server for the whole
// file (`datei.server`) and `pruefe` declares tests; outside it declares none.
export function panelDatei(dateiUrl) {
  const innen = imServerraum(dateiUrl);
  const datei = { server: null, pruefe: innen ? test : () => {} };
  if (innen) {
    before(async () => { datei.server = await panelServer(); });
    after(() => datei.server?.schliessen());
  }
  return datei;
}

// False outside the server root, where the file's one test runs it inside.
export function imServerraum(dateiUrl) {
  if (process.env[MERKER] === '1') return true;
  const datei = fileURLToPath(dateiUrl);
  // The whole file counts as one test to the inner runner: room for all its cases on a busy machine.
  test(`im Serverraum: ${path.basename(datei)}`, async (t) => {
    const env = { ...process.env, [MERKER]: '1' };
    delete env.NODE_TEST_CONTEXT;
    const kind = spawn(RUN, ['--', process.execPath, '--test', '--test-timeout=600000', '--test-reporter=spec', datei],
      { cwd: WURZEL, env, stdio: ['ignore', 'pipe', 'pipe'] });
    let ausgabe = '';
    kind.stdout.setEncoding('utf8').on('data', (teil) => { ausgabe += teil; });
    kind.stderr.setEncoding('utf8').on('data', (teil) => { ausgabe += teil; });
    // A hang inside ends the server root (its entry kills everything in it) and fails here.
    const uhr = setTimeout(() => {
      ausgabe += '\n[server root stopped after 600 s]\n';
      kind.kill('SIGTERM');
    }, 600_000);
    const code = await new Promise((r) => kind.on('exit', (c, s) => r(c ?? s)));
    clearTimeout(uhr);
    if (code === 77) {
      t.skip('the server root needs root');
      return;
    }
    assert.equal(code, 0, ausgabe);
    for (const zeile of ausgabe.split('\n')) if (/^\s*[✔﹣]/.test(zeile)) t.diagnostic(zeile.trim());
  });
  return false;
}

// A fake bot for any slug starting with "fake": per slug a status reply (a
// value or a function) and a control handler; every request is recorded.
function fakeBot() {
  const bots = new Map();
  const anfragen = [];
  const server = http.createServer((req, res) => {
    let roh = '';
    req.setEncoding('utf8').on('data', (teil) => { roh += teil; });
    req.on('end', async () => {
      const [, slug, route] = req.url.split('?')[0].split('/');
      let body = null;
      try { body = roh ? JSON.parse(roh) : null; } catch (_) { body = roh; }
      anfragen.push({ slug, route, method: req.method, headers: req.headers, body });
      const bot = bots.get(slug) ?? {};
      let antwort;
      if (route === 'status') {
        antwort = typeof bot.status === 'function' ? await bot.status() : { code: 200, json: bot.status ?? fakeStatus() };
      } else if (route === 'control') {
        antwort = bot.control ? await bot.control(body, req) : { code: 200, json: { status: 'ok' } };
      } else {
        antwort = { code: 404, json: { detail: 'Not Found' } };
      }
      if (antwort === 'trennen') {
        req.socket.destroy();
        return;
      }
      res.writeHead(antwort.code ?? 200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(antwort.json));
    });
  });
  return new Promise((fertig) => server.listen(0, '127.0.0.1', () => fertig({
    port: server.address().port,
    anfragen,
    setze(slug, verhalten) { bots.set(slug, verhalten); },
    schliessen() { server.closeAllConnections(); return new Promise((r) => server.close(r)); },
  })));
}

// A status reply of a running, flat bot with a fresh heartbeat.
export function fakeStatus(mehr = {}) {
  return {
    running: true, paused: false, position: 'KEIN TRADE', entry: null, size: null, liq_price: null,
    pnl_usdt: 0, pnl_pct: 0, balance: 1000, heartbeat: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
    leverage: 5, sl_pct: null, reserve_pct: 20, max_usdt: null, margin_mode: 'isolated', timeframe: '60',
    testnet: false, log: [], ...mehr,
  };
}

function nginxSeite(ordner, ports, fakePort) {
  return `server {
    listen 443 ssl;
    server_name _;
    ssl_certificate ${ordner}/zert.pem;
    ssl_certificate_key ${ordner}/schluessel.pem;
    location /panel/ {
        alias ${ordner}/panel/;
        auth_basic "Korvex·Core Control";
        auth_basic_user_file ${ordner}/htpasswd;
    }
    include /etc/nginx/korvex-bots.d/*.conf;
    location ~ ^/fake[a-z0-9]*/ {
        proxy_pass http://127.0.0.1:${fakePort};
        proxy_set_header X-Real-IP $remote_addr;
    }
}
`;
}

const konfigJs = (wert) => `window.KORVEX_PANEL = ${JSON.stringify(wert, null, 2)};\n`;

export const ECHTE_BOTS = [
  { slug: 'btcbot', symbol: 'BTC', signal_symbol: 'BTCUSDT', timeframe: '60', boerse: 'hyperliquid' },
  { slug: 'ethbot', symbol: 'ETH', signal_symbol: 'ETHUSDT', timeframe: '240', boerse: 'hyperliquid' },
];

// nginx, the two real bots and the fake bot; `schliessen()` ends them.
export async function panelServer() {
  const ordner = await mkdtemp(path.join(tmpdir(), 'korvex-panel-'));
  await chmod(ordner, 0o755);
  const botOrdner = path.join(ordner, 'bots');
  await mkdir(botOrdner);
  const fake = await fakeBot();
  const python = spawn('/usr/bin/python3', [path.join(WURZEL, 'tests/server/fakes/panel_bots.py'), botOrdner],
    { stdio: ['ignore', 'inherit', 'inherit'] });
  const pythonEnde = new Promise((r) => python.on('exit', r));
  const dienste = JSON.parse(await bis(async () => {
    if (python.exitCode !== null) throw new Error('panel_bots.py ended');
    return existsSync(path.join(botOrdner, 'dienste.json')) && readFile(path.join(botOrdner, 'dienste.json'), 'utf8');
  }, 'bots', 60_000));

  await fuehreAus('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
    '-days', '1', '-subj', '/CN=127.0.0.1', '-keyout', path.join(ordner, 'schluessel.pem'),
    '-out', path.join(ordner, 'zert.pem')]);
  const hash = await new Promise((fertig, fehler) => {
    const p = execFile('openssl', ['passwd', '-apr1', '-stdin'], (f, aus) => (f ? fehler(f) : fertig(aus.trim())));
    p.stdin.end(PANEL_LOGIN.password + '\n');
  });
  await writeFile(path.join(ordner, 'htpasswd'), `${PANEL_LOGIN.username}:${hash}\n`, { mode: 0o644 });
  await mkdir(path.join(ordner, 'panel'), { mode: 0o755 });
  await copyFile(path.join(WURZEL, 'server/panel/index.html'), path.join(ordner, 'panel/index.html'));
  await chmod(path.join(ordner, 'panel/index.html'), 0o644);
  await writeFile(path.join(ordner, 'panel/config.js'), konfigJs({ bots: ECHTE_BOTS, lang: 'de' }), { mode: 0o644 });

  await mkdir('/etc/nginx/korvex-bots.d', { recursive: true });
  for (const [slug, port] of Object.entries(dienste.bots)) {
    const { stdout } = await fuehreAus(SKRIPTE, ['snippet', slug, String(port)]);
    await writeFile(`/etc/nginx/korvex-bots.d/${slug}.conf`, stdout);
  }
  await writeFile('/etc/nginx/conf.d/korvex-bremse.conf', (await fuehreAus(SKRIPTE, ['bremse'])).stdout);
  await writeFile('/etc/nginx/sites-enabled/korvex-panel', nginxSeite(ordner, dienste.bots, fake.port));
  await fuehreAus('nginx', ['-t', '-q']);
  await fuehreAus('nginx', ['-s', 'reload']);
  // A refused connection while nginx reloads is "not yet" (curl answers 000).
  const code = (...args) => fuehreAus('curl', ['-sk', '-o', '/dev/null', '-w', '%{http_code}', ...args])
    .then((r) => r.stdout, (f) => f.stdout ?? '000');
  await bis(async () => (await code('https://127.0.0.1/panel/')) === '401'
    && (await code('-H', `X-Control-Secret: ${STEUERPASSWORT}`, 'https://127.0.0.1/btcbot/status')) === '200', 'nginx');

  return {
    adresse: 'https://127.0.0.1/panel/',
    fake,
    hyperliquid: dienste.hyperliquid,
    // Orders at the fake exchange wait while held.
    async halten() { await writeFile(path.join(botOrdner, 'halten'), ''); },
    async freigeben() { await rm(path.join(botOrdner, 'halten'), { force: true }); },
    auftragAngekommen: () => existsSync(path.join(botOrdner, 'auftrag')),
    async schliessen() {
      await rm(path.join(botOrdner, 'halten'), { force: true });
      python.kill('SIGTERM');
      const uhr = setTimeout(() => python.kill('SIGKILL'), 15_000);
      await pythonEnde;
      clearTimeout(uhr);
      await fake.schliessen();
      await rm(ordner, { recursive: true, force: true });
    },
  };
}

// Alerts and confirms of a page: every text recorded; a confirm takes the next
// answer of `antworten` (yes when none is left).
export function dialoge(page) {
  const erlebt = { texte: [], antworten: [] };
  page.on('dialog', async (dialog) => {
    erlebt.texte.push({ art: dialog.type(), text: dialog.message() });
    if (dialog.type() === 'confirm' && erlebt.antworten.length && !erlebt.antworten.shift()) await dialog.dismiss();
    else await dialog.accept();
  });
  return erlebt;
}

// A fresh context on the panel. `config`: the served config.js as a value
// (null: none); `passwort`: kept in the tab before the page loads; `preise`:
// (url, body) → mids or null for a failed request.
export async function oeffnePanel(t, server, { config, passwort, preise, viewport, vorLaden } = {}) {
  const context = await (await gemeinsamesChromium()).newContext({
    ignoreHTTPSErrors: true, httpCredentials: PANEL_LOGIN, locale: 'en-US', viewport: viewport ?? { width: 1280, height: 900 },
  });
  t.after(() => context.close());
  const page = await context.newPage();
  const fehler = [];
  page.on('pageerror', (f) => fehler.push(f.message));
  t.after(() => assert.deepEqual(fehler, [], 'errors in the page'));
  // The font service is out of reach.
  await context.route(/fonts\.(googleapis|gstatic)\.com/, (route) => route.abort('internetdisconnected'));
  const preisAnfragen = [];
  const preisFuer = preise ?? (() => ({ BTC: '50000.5', ETH: '3000.25' }));
  await context.route(/api\.hyperliquid(-testnet)?\.xyz\/info/, async (route) => {
    const anfrage = route.request();
    const cors = {
      'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'content-type',
      'Access-Control-Allow-Methods': 'POST',
    };
    if (anfrage.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    const body = JSON.parse(anfrage.postData() ?? 'null');
    preisAnfragen.push({ url: anfrage.url(), body });
    const mitten = await preisFuer(anfrage.url(), body);
    if (mitten === null) return route.fulfill({ status: 500, headers: cors, body: 'boom' });
    return route.fulfill({ status: 200, headers: cors, contentType: 'application/json', body: JSON.stringify(mitten) });
  });
  if (config !== undefined) {
    await context.route('**/panel/config.js', (route) => (config === null
      ? route.fulfill({ status: 404, contentType: 'text/html', body: '<h1>404 Not Found</h1>' })
      : route.fulfill({ status: 200, contentType: 'application/javascript', body: konfigJs(config) })));
  }
  if (passwort) {
    await context.addInitScript((pw) => {
      if (!sessionStorage.getItem('korvexSteuerPasswort')) sessionStorage.setItem('korvexSteuerPasswort', pw);
    }, passwort);
  }
  const erlebt = dialoge(page);
  if (vorLaden) await vorLaden(page);
  await page.goto(server.adresse);
  return { page, context, preisAnfragen, dialoge: erlebt };
}

// Types the control password into the page's request.
export async function anmelden(page, passwort = STEUERPASSWORT) {
  await page.locator('#pw-feld').fill(passwort);
  await page.locator('#pw-weiter').click();
}

export const panel = (page, slug) => page.locator(`#bot-${slug}`);
export const feld = (page, slug, name) => page.locator(`#bot-${slug} [data-feld="${name}"], #ue-${slug} [data-feld="${name}"]`).first();
export const knopf = (page, slug, aktion) => page.locator(`#bot-${slug} [data-aktion="${aktion}"]`);
export const logTexte = (page, slug) => page.locator(`#bot-${slug} [data-feld="log"] li`).allTextContents();
