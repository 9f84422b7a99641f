// Building the closing report against showing it: `baueBericht` for a large
// report (60 months, 12 leverage levels, 40 distribution buckets, 6 gates)
// and assigning the produced HTML to innerHTML, alternated in one Chromium
// run. Goal: building costs at most 3× the assignment.
//
//     node bench/bericht_seite.mjs [rounds]
//
// Not run by the tests. Serves web/ from 127.0.0.1 for the page's modules.
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'web');
const RUNDEN = Number(process.argv[2] ?? 200);
const ARTEN = { '.js': 'text/javascript', '.json': 'application/json', '.css': 'text/css', '.html': 'text/html' };

const server = http.createServer(async (anfrage, antwort) => {
  const pfad = new URL(anfrage.url, 'http://x').pathname;
  if (pfad === '/') {
    antwort.writeHead(200, { 'Content-Type': 'text/html' });
    antwort.end('<!doctype html><html lang="de"><head><link rel="stylesheet" href="/style.css"><link rel="stylesheet" href="/bericht.css"></head><body><main id="main"></main></body></html>');
    return;
  }
  const datei = path.join(WEB, path.normalize(pfad));
  if (!datei.startsWith(WEB)) return antwort.writeHead(404).end();
  try {
    const inhalt = await readFile(datei);
    antwort.writeHead(200, { 'Content-Type': ARTEN[path.extname(datei)] ?? 'application/octet-stream' });
    antwort.end(inhalt);
  } catch {
    antwort.writeHead(404).end();
  }
});
await new Promise((fertig) => server.listen(0, '127.0.0.1', fertig));
const adresse = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(adresse);
  const ergebnis = await page.evaluate(async (runden) => {
    const { starteUebersetzung } = await import('/js/uebersetzung.js');
    const { baueBericht } = await import('/js/bericht.js');
    await starteUebersetzung('de', { handheld: false });
    const monate = Array.from({ length: 60 }, (_, i) => {
      const start = 1000 * 1.03 ** i;
      const rendite = ((i * 37) % 23) - 8;
      return { monat: `${2021 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}`, start, ende: start * (1 + rendite / 100), rendite, trades: 20 + (i % 7) };
    });
    const stufen = Array.from({ length: 12 }, (_, i) => ({ hebel: i + 1, endkapital: 1000 * (1 + i), rendite: 100 * i, faktor: 1 + i, liquidiert: i >= 10, liquidiert_am: null }));
    const bericht = {
      symbol: 'BINANCE:BTCUSDT.P', timeframe: '60', waehrung: 'USDT', quelle: 'scan', indikator: 'Korvex·Signal Auto', strategie: 'Korvex·Scan Auto',
      erstellt: '2026-06-14', startkapital: 1000, empfohlener_hebel: 5, laufender_trade_exkursion: null,
      kennzahlen: { trades: 1400, gewinner: 800, verlierer: 600, trefferquote: 57.1, profit_factor: 2.4, mittel_je_trade: 0.31, avg_gewinn: 1.5, avg_verlust: -0.9,
        bester: 9, schlechtester: -4, schlechteste_exkursion: 9.5, zweitschlechteste_exkursion: 8, median_exkursion: 1.9, max_hebel: 10.5, long: 700, short: 700,
        von_ms: Date.UTC(2021, 0, 4), bis_ms: Date.UTC(2025, 11, 28) },
      verteilung: Array.from({ length: 40 }, (_, i) => ({ von: -10 + i * 0.5, bis: -9.5 + i * 0.5, anzahl: 1 + ((i * 13) % 60) })),
      monate, hebelstufen: stufen, ohne_hebel: stufen[0], mit_hebel: stufen[4],
      verlustserie: { trades: 7, von_ms: Date.UTC(2023, 2, 1), bis_ms: Date.UTC(2023, 2, 9), ohne_hebel: -5, mit_hebel: -22 },
      rueckgang: { ohne_hebel: -9, mit_hebel: -35, von_ms: Date.UTC(2023, 2, 1), bis_ms: Date.UTC(2023, 4, 1) },
      parameter: { laenge: 14, faktor: 2.5, adx_min: 20, adx_max: 45, exhaust_len: 3 },
      gates: ['min_trades', 'pf_train', 'pf_holdout', 'holdout_ratio', 'win_rate', 'reproducible'].map((id, i) => ({ id, label: i === 4 ? 'WR > 45 % (PF 2.0)' : `${id} ≥ 1.${i}`, value: 1.2 + i, passed: i % 2 === 0 })),
      zeitraum_text: '04.01.2021 – 28.12.2025', kerzen: 43_000, scan_versuche: 4000, feinschliff_versuche: 300, versuche: 4300, vorgabe_versuche: 5000, dauer_s: 245,
    };
    const halter = document.getElementById('main');
    let html = baueBericht(bericht);
    let bauen = 0;
    let zuweisen = 0;
    let zeigen = 0;
    // Alternated, so all sides see the same machine load: the assignment
    // alone, then the assignment with the layout it causes.
    for (let i = 0; i < runden; i += 1) {
      let t = performance.now();
      html = baueBericht(bericht);
      bauen += performance.now() - t;
      halter.replaceChildren();
      void halter.offsetHeight;
      t = performance.now();
      halter.innerHTML = html;
      zuweisen += performance.now() - t;
      void halter.offsetHeight;
      zeigen += performance.now() - t;
    }
    return { bauen: bauen / runden, zuweisen: zuweisen / runden, zeigen: zeigen / runden, laenge: html.length };
  }, RUNDEN);
  const verhaeltnis = ergebnis.bauen / ergebnis.zuweisen;
  console.log(`baueBericht ${ergebnis.bauen.toFixed(3)} ms, innerHTML ${ergebnis.zuweisen.toFixed(3)} ms ` +
    `(${ergebnis.zeigen.toFixed(3)} ms with layout), ${ergebnis.laenge} characters, ${RUNDEN} rounds`);
  console.log(`ratio ${verhaeltnis.toFixed(2)} (goal ≤ 3.00) ${verhaeltnis <= 3 ? 'met' : 'MISSED'}; ` +
    `against assignment with layout ${(ergebnis.bauen / ergebnis.zeigen).toFixed(2)}`);
} finally {
  await browser.close();
  server.close();
}
