import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { importGraph, findeKreis, moduleInKreisen, statischeImporte } from './importgraph.mjs';

const SEITE = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web', 'js');

function erreichbar(graph, start) {
  const gesehen = new Set();
  const offen = [start];
  while (offen.length) {
    const modul = offen.pop();
    if (gesehen.has(modul)) continue;
    gesehen.add(modul);
    offen.push(...(graph.get(modul) ?? []));
  }
  return gesehen;
}

test('the page modules import each other in one direction only', () => {
  const { graph, fremd } = importGraph(SEITE);
  assert.ok(graph.size > 50, `only ${graph.size} modules found under ${SEITE}`);
  assert.deepEqual(fremd, [], 'every static import names a module of the page');
  assert.deepEqual(moduleInKreisen(graph), []);
  assert.equal(findeKreis(graph), null);
});

test('the shell helpers that views import reach no view and no navigation', () => {
  const { graph } = importGraph(SEITE);
  for (const helfer of ['seite.js', 'haken.js', 'ansichtsstand.js', 'einrichtungsmarke.js', 'diktat.js']) {
    assert.ok(graph.has(helfer), helfer);
    const zuHoch = [...erreichbar(graph, helfer)].filter((m) => m.startsWith('ansichten/') || m === 'navigation.js');
    assert.deepEqual(zuHoch, [], `${helfer} reaches ${zuHoch.join(', ')}`);
  }
});

test('reading static imports', () => {
  const faelle = [
    ["import { a } from './a.js';", ['./a.js']],
    ['import b from "./b.js"', ['./b.js']],
    ["import './nur.js';", ['./nur.js']],
    ["import * as alles from './alles.js';", ['./alles.js']],
    ["export { x as y } from './x.js';", ['./x.js']],
    ["export * from './stern.js';", ['./stern.js']],
    ["import {\n  eins,\n  zwei,\n} from '../mehr.js';\nexport {\n  drei,\n} from './drei.js';", ['../mehr.js', './drei.js']],
    ["import { a } from './a.js'; export function f() { return 1; }", ['./a.js']],
    ["const m = await import('./spaeter.js');", []],
    ["// import { a } from './kommentar.js';\n/* export { b } from './block.js'; */", []],
    ["const t = `import { a } from './vorlage.js'`;", []],
    ["const s = \"export { b } from './text.js'\";", []],
    ["export const X = 'import';\nimport { q } from './q.js';", ['./q.js']],
    ["export function importiere() {}", []],
  ];
  for (const [text, erwartet] of faelle) assert.deepEqual(statischeImporte(text), erwartet, text);
});

test('a loop among modules is found and named', (t) => {
  const wurzel = mkdtempSync(join(tmpdir(), 'korvex-importe-'));
  t.after(() => rmSync(wurzel, { recursive: true, force: true }));
  mkdirSync(join(wurzel, 'ansichten'));
  const schreibe = (name, text) => writeFileSync(join(wurzel, name), text);
  schreibe('seite.js', "export { hilfe } from './hilfe.js';\n");
  schreibe('hilfe.js', 'export const hilfe = 1;\n');
  schreibe('ansichten/eine.js', "import { hilfe } from '../seite.js';\nexport default hilfe;\n");
  schreibe('ansichten/andere.js', "const spaeter = () => import('../seite.js');\nexport default spaeter;\n");
  let { graph, fremd } = importGraph(wurzel);
  assert.deepEqual(fremd, []);
  assert.equal(findeKreis(graph), null);
  assert.deepEqual(moduleInKreisen(graph), []);

  // The shell helper takes something back from a view.
  schreibe('hilfe.js', "import eine from './ansichten/eine.js';\nexport const hilfe = eine;\n");
  ({ graph } = importGraph(wurzel));
  assert.deepEqual(findeKreis(graph), ['ansichten/eine.js', 'seite.js', 'hilfe.js', 'ansichten/eine.js']);
  assert.deepEqual(moduleInKreisen(graph), ['ansichten/eine.js', 'hilfe.js', 'seite.js']);

  // A module importing itself is a loop too; a missing module is reported.
  schreibe('hilfe.js', "import { hilfe as h } from './hilfe.js';\nimport './fehlt.js';\nexport const hilfe = 1;\n");
  ({ graph, fremd } = importGraph(wurzel));
  assert.deepEqual(findeKreis(graph), ['hilfe.js', 'hilfe.js']);
  assert.deepEqual(moduleInKreisen(graph), ['hilfe.js']);
  assert.deepEqual(fremd, ['hilfe.js -> ./fehlt.js']);
});

// The page names every module of its first draw (the shell and the overview,
// the home view) up front, so the browser fetches them all at once instead of
// one import level after another. Other views load when first shown.
test('the page preloads exactly the modules of its first draw', () => {
  const { graph } = importGraph(SEITE);
  const erstesBild = new Set([...erreichbar(graph, 'main.js'), ...erreichbar(graph, 'ansichten/uebersicht/index.js')]);
  erstesBild.delete('main.js');
  const html = readFileSync(join(SEITE, '..', 'index.html'), 'utf8');
  const vorab = [...html.matchAll(/<link rel="modulepreload" href="js\/([^"]+)">/g)].map((m) => m[1]);
  assert.equal(new Set(vorab).size, vorab.length, 'each module once');
  const fehlen = [...erstesBild].filter((m) => !vorab.includes(m)).sort();
  const zuviel = vorab.filter((m) => !erstesBild.has(m)).sort();
  assert.deepEqual({ fehlen, zuviel }, { fehlen: [], zuviel: [] });
  for (const ansicht of ['bots/index.js', 'setup/index.js', 'history/index.js', 'bot/index.js', 'strategy.js', 'einrichtung/index.js']) {
    assert.ok(!erstesBild.has(`ansichten/${ansicht}`), `${ansicht} is not part of the first draw`);
  }
});

// The nine dictionaries are fetched with the page document, each once and in
// the form the translation module asks for them (same credentials mode), so
// the start-up takes them instead of asking again.
test('the page fetches the nine dictionaries up front', async () => {
  const { SPRACHEN } = await import('../../web/js/uebersetzung.js');
  const html = readFileSync(join(SEITE, '..', 'index.html'), 'utf8');
  const vorab = [...html.matchAll(/<link rel="preload" href="i18n\/([^"]+)\.json" as="fetch" crossorigin>/g)].map((m) => m[1]);
  assert.deepEqual(vorab, SPRACHEN.map((s) => s.code));
  assert.equal([...html.matchAll(/rel="preload"/g)].length, vorab.length, 'no other preload form');
});
