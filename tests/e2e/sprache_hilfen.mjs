// Helpers of the speech page tests: a plain file server for the large
// downloads, a Windows web view's user agent with a scripted
// SpeechRecognition standing in for WebView2's speech service, the
// microphone as a WAV file and the speech model made by the tiny-model
// generator.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { ladeNeu, setzeEinstellungen, warteAufRuhe, zeichneAufrufeAuf } from './page_hilfen.mjs';
import { navigiere, seiteMitClaude } from './assistent_hilfen.mjs';
import { ladeBridge } from './fixture.mjs';

export const ANSICHT = 'section[data-ansicht="strategy"]';
export const KNOPF = `${ANSICHT} [data-chat="mikro"]`;
export const FELD = '#chat-text';

// Serves `inhalt` under `pfad` like a plain file server on a slow line: the
// first half trickles in (the program reports progress at most every
// 200 ms), the rest comes once released; `scheitert` answers 500 instead.
export async function dateiServer(t, pfad, inhalt) {
  const stand = { scheitert: false, freigeben: null, anfragen: 0 };
  const freigabe = new Promise((fertig) => { stand.freigeben = fertig; });
  const server = createServer((anfrage, antwort) => {
    if (anfrage.url !== pfad) return antwort.writeHead(404).end();
    stand.anfragen += 1;
    if (stand.scheitert) return antwort.writeHead(500).end();
    antwort.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': inhalt.length });
    const haelfte = Math.floor(inhalt.length / 2);
    const stueck = Math.ceil(haelfte / 8);
    let gesendet = 0;
    const takt = setInterval(() => {
      if (antwort.destroyed) return clearInterval(takt);
      const bis = Math.min(haelfte, gesendet + stueck);
      antwort.write(inhalt.subarray(gesendet, bis));
      gesendet = bis;
      if (gesendet < haelfte) return;
      clearInterval(takt);
      freigabe.then(() => antwort.end(inhalt.subarray(haelfte)));
    }, 100);
  });
  await new Promise((fertig) => server.listen(0, '127.0.0.1', fertig));
  t.after(() => {
    stand.freigeben();
    server.closeAllConnections();
    return new Promise((fertig) => server.close(fertig));
  });
  stand.basis = `http://127.0.0.1:${server.address().port}`;
  return stand;
}

export const windowsAgent = (edg) =>
  `Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/${edg}.0.0.0 Safari/537.36 Edg/${edg}.0.0.0`;

// Each recogniser the page makes is kept; the test fires its events.
export function sprachdienst() {
  window.__erkenner = [];
  window.SpeechRecognition = class {
    constructor() {
      this.starts = 0;
      this.stops = 0;
      this.aborts = 0;
      window.__erkenner.push(this);
    }
    start() {
      this.starts += 1;
    }
    stop() {
      this.stops += 1;
    }
    abort() {
      this.aborts += 1;
    }
  };
}

// The chat view under a Windows web view of version `edg` with the web engine
// stored; `env`: more of korvex-core's environment; `vorLaden(page)` runs
// before the page is loaded again with the scripted service.
export async function webSeite(t, { edg = 152, einstellungen = {}, env = {}, vorLaden = null } = {}) {
  const { page, korvex, schluesselbund } = await seiteMitClaude(t, { kontext: { userAgent: windowsAgent(edg) }, env });
  await page.addInitScript(sprachdienst);
  await setzeEinstellungen(page, { sprach_engine: 'web', ...einstellungen });
  if (vorLaden) await vorLaden(page);
  await ladeNeu(page);
  await warteAufRuhe(page);
  await ladeBridge(page);
  const aufrufe = zeichneAufrufeAuf(page);
  await navigiere(page, 'strategy');
  await page.locator(FELD).waitFor();
  const sprache = await page.evaluate(() => (document.documentElement.lang || 'de').slice(0, 2));
  const woerter = JSON.parse(readFileSync(new URL(`../../web/i18n/${sprache}.json`, import.meta.url), 'utf8'));
  const text = (pfad) => pfad.split('.').reduce((o, k) => o[k], woerter);
  return { page, korvex, schluesselbund, aufrufe, text };
}

// Fires `name` on the newest recogniser; results as [[transcript, final], …] from `index` on.
export function feuer(page, name, { fehler, ergebnisse, index = 0 } = {}) {
  return page.evaluate(({ name, fehler, ergebnisse, index }) => {
    const erkenner = window.__erkenner.at(-1);
    const ereignis = new Event(name);
    if (fehler) ereignis.error = fehler;
    if (ergebnisse) {
      ereignis.resultIndex = index;
      ereignis.results = ergebnisse.map(([transcript, isFinal]) => Object.assign([{ transcript }], { isFinal }));
    }
    erkenner[`on${name}`]?.(ereignis);
  }, { name, fehler, ergebnisse, index });
}

// A WAV file as a recorder writes it: RIFF header, "fmt " chunk (tag 1 for
// PCM, 3 for IEEE float), "data" chunk; mono.
export function wavInhalt({ tag, bits, rate, daten }) {
  const breite = bits / 8;
  const kopf = Buffer.alloc(44);
  kopf.write('RIFF', 0);
  kopf.writeUInt32LE(36 + daten.length, 4);
  kopf.write('WAVEfmt ', 8);
  kopf.writeUInt32LE(16, 16);
  kopf.writeUInt16LE(tag, 20);
  kopf.writeUInt16LE(1, 22);
  kopf.writeUInt32LE(rate, 24);
  kopf.writeUInt32LE(rate * breite, 28);
  kopf.writeUInt16LE(breite, 32);
  kopf.writeUInt16LE(bits, 34);
  kopf.write('data', 36);
  kopf.writeUInt32LE(daten.length, 40);
  return Buffer.concat([kopf, daten]);
}

// Silence, 16 kHz mono 16 bit; `ms` 0 gives a file without any sample.
export function stilleWav(datei, ms = 1000) {
  writeFileSync(datei, wavInhalt({ tag: 1, bits: 16, rate: 16_000, daten: Buffer.alloc(32 * ms) }));
}

// A small model in `ordner`: its bytes and the environment that makes the
// program take it for its speech model.
export function kleinesModell(ordner) {
  const datei = path.join(ordner, 'modell.bin');
  execFileSync('/usr/bin/python3', [path.resolve('tests/tools/gen_tiny_whisper.py'), '--short', datei]);
  const modell = readFileSync(datei);
  const sha = createHash('sha256').update(modell).digest('hex');
  return { modell, env: { KORVEX_TEST_SPRACHMODELL: `${modell.length}:${sha}` } };
}

// The model in its place in the program's data folder, as after a download.
export async function legeModellAb(korvex, modell) {
  await mkdir(path.join(korvex.datenOrdner, 'modelle'), { recursive: true });
  writeFileSync(path.join(korvex.datenOrdner, 'modelle', 'sprachmodell-1.bin'), modell);
}
