// A recognised text's way into the chat field, in headless Chromium against
// korvex-core in browser mode: from the program sending `diktat-text` until
// the field holds the text, against a bare listener of the same event in the
// same page. Each event is sent by the program's test hooks; both times run
// from the page's send to the moment each side has it. Prints the medians of
// 41 events and their ratio (goal ≤ 2×).
//
//     node bench/diktat_seite.mjs [build/korvex-core]
//
// A tiny generated speech model and a silent WAV file let the local engine
// start for real; every outside service points at a closed local port; not
// run by the tests.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { beendeKorvex, starteChromium, starteKorvex } from './support/programm.mjs';

const EREIGNISSE = 41;
const EXE = path.resolve(process.argv[2] ?? process.env.KORVEX_CORE_EXE ?? 'build/korvex-core');

const ordner = await mkdtemp(path.join(tmpdir(), 'korvex-bench-'));
const daten = path.join(ordner, 'daten');
const modell = path.join(daten, 'modelle', 'sprachmodell-1.bin');
await mkdir(path.dirname(modell), { recursive: true });
execFileSync('/usr/bin/python3', [path.resolve('tests/tools/gen_tiny_whisper.py'), '--short', modell]);
const bytes = await readFile(modell);
const wav = path.join(ordner, 'stille.wav');
const kopf = Buffer.alloc(44);
kopf.write('RIFF', 0); kopf.writeUInt32LE(36 + 32_000, 4); kopf.write('WAVEfmt ', 8); kopf.writeUInt32LE(16, 16);
kopf.writeUInt16LE(1, 20); kopf.writeUInt16LE(1, 22); kopf.writeUInt32LE(16_000, 24); kopf.writeUInt32LE(32_000, 28);
kopf.writeUInt16LE(2, 32); kopf.writeUInt16LE(16, 34); kopf.write('data', 36); kopf.writeUInt32LE(32_000, 40);
await writeFile(wav, Buffer.concat([kopf, Buffer.alloc(32_000)]));

const { programm, adresse } = await starteKorvex(EXE, daten, {
  KORVEX_TESTHOOKS: '1', KORVEX_AUDIO_WAV: wav,
  KORVEX_TEST_SPRACHMODELL: `${bytes.length}:${createHash('sha256').update(bytes).digest('hex')}`,
});
const browser = await starteChromium();
try {
  const page = await (await browser.newContext()).newPage();
  await page.goto(adresse);
  // The dictation starts as the field's button would start it; the page's
  // start request names its session.
  const start = page.waitForRequest((anfrage) => anfrage.url().endsWith('/ipc/diktat_start'));
  await page.evaluate(async () => {
    const { diktiere } = await import('/js/diktat.js');
    const feld = document.createElement('textarea');
    feld.id = 'bench-feld';
    document.body.append(feld);
    diktiere({ ziel: 'bench', holeFeld: () => feld, aktiv: () => true });
  });
  const { sitzung } = JSON.parse((await start).postData());
  const ergebnis = await page.evaluate(async ({ anzahl, sitzung }) => {
    const bridge = await import('/js/bridge.js');
    const feld = document.getElementById('bench-feld');
    let bare = () => {};
    bridge.listen('diktat-text', () => bare(performance.now()));
    let inFeld = () => {};
    feld.addEventListener('input', () => inFeld(performance.now()));
    // Events sent before the stream is open would be lost.
    await bridge.verbunden();
    const zeiten = [];
    for (let i = 0; i < anzahl; i += 1) {
      const beiBare = new Promise((fertig) => { bare = fertig; });
      const beiFeld = new Promise((fertig) => { inFeld = fertig; });
      const los = performance.now();
      await bridge.invoke('test_ereignis', { name: 'diktat-text', payload: { sitzung, text: `wort${i}`, ton_ms: 1, rechen_ms: 1 } });
      const [b, f] = await Promise.all([beiBare, beiFeld]);
      zeiten.push({ bare: b - los, feld: f - los });
    }
    return { zeiten, ende: feld.value.split(' ').length };
  }, { anzahl: EREIGNISSE, sitzung });
  const median = (werte) => werte.sort((a, b) => a - b)[Math.floor(werte.length / 2)];
  const bare = median(ergebnis.zeiten.map((z) => z.bare));
  const feld = median(ergebnis.zeiten.map((z) => z.feld));
  if (ergebnis.ende !== EREIGNISSE) throw new Error(`field holds ${ergebnis.ende} words, not ${EREIGNISSE}`);
  console.log(`diktat-text to the updated field: ${feld.toFixed(2)} ms vs a bare listener ${bare.toFixed(2)} ms = ${(feld / bare).toFixed(2)}× (goal ≤ 2×)`);
} finally {
  await browser.close();
  await beendeKorvex(programm);
  await rm(ordner, { recursive: true, force: true });
}
