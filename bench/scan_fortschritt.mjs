// A scan run's progress as the trader sees it, from one run of korvex-core in
// browser mode against the fake scan service, in headless Chromium:
//   the scan service's /stand reply  to  the new percentage in the page
//     (a MutationObserver in the page; p95, goal well within one poll: ≤ 300 ms)
//   process start  to  the progress card shown again after a restart
//
//     node bench/scan_fortschritt.mjs [polls]   (30 polls by default, one every 3 s)
//
// A small relay between korvex-core and the fake notes when each /stand reply
// leaves for korvex-core; the relay and the page both read the wall clock
// (time origin plus the monotonic clock), so their times compare. Every other
// outside service points at a closed local port; not run by the tests.
import { spawn } from 'node:child_process';
import http from 'node:http';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { OHNE_NETZ } from './support/programm.mjs';

const POLLS = Number(process.argv[2] ?? 30);
const EXE = path.resolve(process.env.KORVEX_CORE_EXE ?? 'build/korvex-core');
const FAKE_EXE = path.resolve(process.env.KORVEX_FAKE_EXE ?? 'build/tests/korvex-fake-service');
const ANSICHT = 'section[data-ansicht="optuna"]';
const LAUF = `s${'1'.padStart(24, '0')}`;
const uhr = () => performance.timeOrigin + performance.now();

const prozesse = [];
function starte(exe, args, env = {}) {
  // stdin stays open: the fake ends when it closes.
  const prozess = spawn(exe, args, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'ignore'] });
  prozesse.push(prozess);
  return prozess;
}
// The first line of the program's output that `passt`.
function ersteZeile(prozess, passt) {
  return new Promise((fertig, fehler) => {
    let text = '';
    prozess.on('exit', () => fehler(new Error(`ended early: ${text}`)));
    prozess.stdout.setEncoding('utf8').on('data', (teil) => {
      text += teil;
      const zeile = text.split('\n').slice(0, -1).find(passt);
      if (zeile !== undefined) fertig(zeile.trim());
    });
  });
}
const beende = (prozess) => new Promise((fertig) => {
  if (prozess.exitCode !== null || prozess.signalCode !== null) return fertig();
  prozess.on('exit', () => fertig());
  prozess.kill('SIGTERM');
});

// The relay: every request passed on unchanged; /stand replies noted with
// their percentage and the time they leave.
const gesendet = new Map(); // percentage → time the reply left
function relais(ziel) {
  const server = http.createServer((anfrage, antwort) => {
    const teile = [];
    anfrage.on('data', (t) => teile.push(t)).on('end', () => {
      const weiter = http.request(`${ziel}${anfrage.url}`, { method: anfrage.method, headers: anfrage.headers }, (von) => {
        const rueck = [];
        von.on('data', (t) => rueck.push(t)).on('end', () => {
          const body = Buffer.concat(rueck);
          if (anfrage.url === '/scan/v1/stand') {
            const prozent = JSON.parse(body.toString()).fortschritt?.percent;
            if (typeof prozent === 'number' && !gesendet.has(prozent)) gesendet.set(prozent, uhr());
          }
          antwort.writeHead(von.statusCode, von.headers);
          antwort.end(body);
        });
      });
      weiter.end(Buffer.concat(teile));
    });
  });
  return new Promise((fertig) => server.listen(0, '127.0.0.1', () => fertig(server)));
}

const ordner = await mkdtemp(path.join(tmpdir(), 'korvex-bench-'));
const daten = path.join(ordner, 'daten');
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
});
let server = null;
try {
  const fake = starte(FAKE_EXE, ['scan']);
  const scan = `http://127.0.0.1:${await ersteZeile(fake, (z) => /^\d+$/.test(z.trim()))}`;
  server = await relais(scan);
  const env = {
    SPDLOG_LEVEL: 'error',
    ...OHNE_NETZ,
    KORVEX_URL_SCAN: `http://127.0.0.1:${server.address().port}`,
  };
  const korvex = () => starte(EXE, ['--browser', '--no-open', '--data-dir', daten], env);
  // The fake names its port as it starts listening: a first connect may fail.
  const steuere = async (pfad, body) => {
    for (let versuch = 1; ; versuch += 1) {
      try {
        const antwort = await fetch(`${scan}${pfad}`, { method: 'PUT', body: JSON.stringify(body) });
        if (antwort.ok) return;
        throw new Error(`PUT ${pfad}: ${antwort.status}`);
      } catch (fehler) {
        if (versuch === 5) throw fehler;
        await new Promise((weiter) => setTimeout(weiter, 100 * versuch));
      }
    }
  };
  const zumScan = (page) => page.waitForFunction((sel) => {
    if (!document.querySelector(sel)) document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view: 'optuna' } }));
    return document.querySelector(sel) !== null;
  }, ANSICHT, { polling: 50, timeout: 60_000 });

  // Every percentage of the progress line as it appears, with its time.
  const beobachte = (page) => page.addInitScript(() => {
    window.__prozente = [];
    new MutationObserver(() => {
      const text = document.querySelector('#scan-fortschritt .prozent')?.textContent;
      if (text && window.__prozente.at(-1)?.text !== text) window.__prozente.push({ text, zeit: performance.timeOrigin + performance.now() });
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });

  // Percentages 0.5, 1.0, …: each poll's reply is one the page has not shown.
  const schritte = Array.from({ length: POLLS }, (_, i) => ({
    ok: true, status: 'laeuft', fortschritt: { stage: 'start', current: i + 1, total: 20000, percent: (i + 1) / 2 },
  }));
  await steuere('/_stand', { lauf: LAUF, schritte });

  let programm = korvex();
  const adresse = await ersteZeile(programm, (z) => z.startsWith('http://'));
  const page = await (await browser.newContext({ locale: 'en-US' })).newPage();
  await beobachte(page);
  await page.goto(adresse);
  const tor = page.locator('#legal-gate');
  await tor.waitFor();
  await tor.locator('#legal-zustimmung').check();
  await tor.locator('#legal-accept').click();
  await zumScan(page);
  await page.locator('#scan-engine .pill:text-matches("bereit")').waitFor();
  await page.fill('#optuna-symbol', 'SOLUSDT');
  await page.locator('#optuna-symbol').dispatchEvent('change');
  await page.click('[data-action="load-candles"]');
  await page.locator('.kerzen-zeile').first().waitFor();
  await page.click('[data-action="start"]');
  const letzter = `${((POLLS / 2).toFixed(1)).replace('.', ',')} %`;
  await page.locator(`.fortschritt-zeile .prozent:text-is("${letzter}")`).waitFor({ timeout: POLLS * 3000 + 60_000 });

  const gezeigt = await page.evaluate(() => window.__prozente);
  const dauern = [];
  for (const { text, zeit } of gezeigt) {
    const prozent = Number(text.replace(/\s*%$/, '').replace(',', '.'));
    if (gesendet.has(prozent)) dauern.push(zeit - gesendet.get(prozent));
  }
  dauern.sort((a, b) => a - b);
  const quantil = (q) => dauern[Math.min(dauern.length - 1, Math.ceil(q * dauern.length) - 1)];
  console.log(`/stand reply to the percentage shown, ${dauern.length} polls: min ${dauern[0].toFixed(1)} ms, median ${quantil(0.5).toFixed(1)} ms, p95 ${quantil(0.95).toFixed(1)} ms, max ${dauern.at(-1).toFixed(1)} ms (goal p95 <= 300 ms)`);

  // A restart on the same data folder: the remembered run's card again.
  await page.close();
  await beende(programm);
  const start = performance.now();
  programm = korvex();
  const zweite = await ersteZeile(programm, (z) => z.startsWith('http://'));
  const wieder = await (await browser.newContext({ locale: 'en-US' })).newPage();
  await wieder.goto(zweite);
  await zumScan(wieder);
  await wieder.locator('#scan-fortschritt .prozent').waitFor({ timeout: 60_000 });
  console.log(`process start to the progress card after a restart: ${(performance.now() - start).toFixed(0)} ms`);
} finally {
  await browser.close();
  server?.close();
  for (const prozess of prozesse) await beende(prozess);
  await rm(ordner, { recursive: true, force: true });
}
