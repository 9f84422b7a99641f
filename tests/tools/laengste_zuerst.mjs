// Runs the test files of a folder with node's test runner, the longest first:
//   node tests/tools/laengste_zuerst.mjs --zeiten FILE --concurrency N [--fehler LIST] FOLDER
// FILE holds one line per test file, "<seconds> <file name>", from earlier
// runs; files it does not know yet start before all others. After the run
// the times just taken replace the old ones there. LIST, if given, receives
// one line per failed test, "<file name> › <test>", followed by the first
// lines of its failure, indented, for a summary at the end of a long report
// (a log cut to its tail still says why). `node --test` would start the files in the order of
// their names, and the longest one, started last on a small machine, would
// keep the run waiting alone at its end.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { run } from 'node:test';
import { spec, tap } from 'node:test/reporters';
import { parseArgs } from 'node:util';

const { values, positionals } = parseArgs({
  options: { zeiten: { type: 'string' }, concurrency: { type: 'string' }, fehler: { type: 'string' } },
  allowPositionals: true,
});
if (!values.zeiten || !values.concurrency || positionals.length !== 1 || !(Number(values.concurrency) >= 1)) {
  console.error('usage: laengste_zuerst.mjs --zeiten FILE --concurrency N [--fehler LIST] FOLDER');
  process.exit(2);
}
const ordner = path.resolve(positionals[0]);

function liesZeiten(datei) {
  let text = '';
  try {
    text = readFileSync(datei, 'utf8');
  } catch (fehler) {
    if (fehler.code !== 'ENOENT') throw fehler;
  }
  const zeiten = new Map();
  for (const zeile of text.split('\n')) {
    const treffer = /^(\d+(?:\.\d+)?) (\S+)$/.exec(zeile);
    if (treffer) zeiten.set(treffer[2], Number(treffer[1]));
  }
  return zeiten;
}

const zeiten = liesZeiten(values.zeiten);
const namen = readdirSync(ordner).filter((n) => n.endsWith('.test.mjs'));
// Unknown ones count as the longest; equal times keep the order of names.
const dauer = (name) => zeiten.get(name) ?? Infinity;
namen.sort((a, b) => dauer(b) - dauer(a) || (a < b ? -1 : a > b ? 1 : 0));

const lauf = run({ files: namen.map((n) => path.join(ordner, n)), concurrency: Number(values.concurrency) });
const fehlgeschlagen = [];
const GRUND_ZEILEN = 60;
// The test's own error (the runner wraps it), its first lines indented.
function grund(details) {
  const fehler = details?.error?.cause ?? details?.error;
  const zeilen = String(fehler?.message ?? fehler ?? '').split('\n').filter((z) => z.trim());
  const gekuerzt = zeilen.length > GRUND_ZEILEN ? [...zeilen.slice(0, GRUND_ZEILEN), '…'] : zeilen;
  return gekuerzt.map((z) => `    ${z}`).join('\n');
}
lauf.on('test:fail', (ereignis) => {
  process.exitCode = 1;
  // A file's own entry fails with its tests; it only counts when none of them did (the file broke).
  const datei = path.basename(ereignis.file ?? '?');
  const eintrag = (name) => [`${datei} › ${name}`, grund(ereignis.details)].filter(Boolean).join('\n');
  if (ereignis.name !== ereignis.file) fehlgeschlagen.push(eintrag(ereignis.name));
  else if (!fehlgeschlagen.some((z) => z.startsWith(`${datei} › `))) fehlgeschlagen.push(eintrag('(die Datei selbst)'));
});
lauf.on('test:complete', (ereignis) => {
  // A file's own entry carries the file as its name.
  if (ereignis.nesting === 0 && ereignis.name === ereignis.file && path.dirname(ereignis.file) === ordner)
    zeiten.set(path.basename(ereignis.file), ereignis.details.duration_ms / 1000);
});
lauf.on('end', () => {
  const zeilen = [...zeiten].filter(([name]) => namen.includes(name)).sort((a, b) => b[1] - a[1])
    .map(([name, sekunden]) => `${sekunden.toFixed(1)} ${name}\n`);
  writeFileSync(values.zeiten, zeilen.join(''));
  if (values.fehler) writeFileSync(values.fehler, fehlgeschlagen.map((z) => `${z}\n`).join(''));
});
lauf.compose(process.stdout.isTTY ? new spec() : tap).pipe(process.stdout);
