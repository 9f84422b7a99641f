// Helpers of the speech page tests: the microphone as a WAV file and the
// speech model made by the tiny-model generator.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';

// Silence, 16 kHz mono 16 bit; `ms` 0 gives a file without any sample.
export function stilleWav(datei, ms = 1000) {
  const daten = Buffer.alloc(32 * ms);
  const kopf = Buffer.alloc(44);
  kopf.write('RIFF', 0);
  kopf.writeUInt32LE(36 + daten.length, 4);
  kopf.write('WAVEfmt ', 8);
  kopf.writeUInt32LE(16, 16);
  kopf.writeUInt16LE(1, 20);
  kopf.writeUInt16LE(1, 22);
  kopf.writeUInt32LE(16_000, 24);
  kopf.writeUInt32LE(32_000, 28);
  kopf.writeUInt16LE(2, 32);
  kopf.writeUInt16LE(16, 34);
  kopf.write('data', 36);
  kopf.writeUInt32LE(daten.length, 40);
  writeFileSync(datei, Buffer.concat([kopf, daten]));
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
