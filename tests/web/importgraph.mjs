// The static import graph of the page's modules: who imports whom through
// `import … from`, `import '…'` and `export … from`. Dynamic `import()` is
// left out on purpose: it runs after every module has loaded, so it cannot
// take part in a load-order loop.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';

// Comments and string/template contents must not be read as imports; the
// strings are kept only where they follow `from` or a bare `import`.
function ohneKommentare(text) {
  let aus = '';
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    const n = text[i + 1];
    if (c === '/' && n === '/') {
      while (i < text.length && text[i] !== '\n') i += 1;
    } else if (c === '/' && n === '*') {
      const ende = text.indexOf('*/', i + 2);
      const bis = ende < 0 ? text.length : ende + 2;
      aus += text.slice(i, bis).replace(/[^\n]/g, ' ');
      i = bis;
    } else if (c === '"' || c === "'" || c === '`') {
      let j = i + 1;
      while (j < text.length && text[j] !== c) j += text[j] === '\\' ? 2 : 1;
      const inhalt = text.slice(i + 1, j);
      // Template texts may hold anything; only plain quotes can name a module.
      aus += c === '`' ? '``' : `${c}${inhalt}${c}`;
      i = j + 1;
    } else {
      aus += c;
      i += 1;
    }
  }
  return aus;
}

const STATISCH = /(?:^|[;}\s])(?:import|export)\s*(?:[\w*{}\s,$]*?\bfrom\s*)?(['"])([^'"\n]+)\1/g;

// The module specifiers a module's text imports statically, in order.
export function statischeImporte(text) {
  const bereinigt = ohneKommentare(text);
  return [...bereinigt.matchAll(STATISCH)].map((treffer) => treffer[2]);
}

function jsDateien(ordner) {
  const dateien = [];
  for (const eintrag of readdirSync(ordner, { withFileTypes: true })) {
    const pfad = join(ordner, eintrag.name);
    if (eintrag.isDirectory()) dateien.push(...jsDateien(pfad));
    else if (eintrag.name.endsWith('.js')) dateien.push(pfad);
  }
  return dateien.sort();
}

// Map of module (path relative to `wurzel`, with '/') to the modules it
// imports. Imports that leave the folder or name a missing file are listed in
// `fremd` so a typo cannot hide an edge.
export function importGraph(wurzel) {
  const dateien = jsDateien(wurzel);
  const name = (pfad) => relative(wurzel, pfad).split(sep).join('/');
  const bekannt = new Set(dateien.map(name));
  const graph = new Map();
  const fremd = [];
  for (const datei of dateien) {
    const ziele = [];
    for (const spez of statischeImporte(readFileSync(datei, 'utf8'))) {
      const ziel = name(resolve(dirname(datei), spez));
      if (spez.startsWith('.') && bekannt.has(ziel)) ziele.push(ziel);
      else fremd.push(`${name(datei)} -> ${spez}`);
    }
    graph.set(name(datei), ziele);
  }
  return { graph, fremd };
}

// One circle of the graph as a path that starts and ends on the same module,
// or null when the graph has none. Depth-first with the path on a stack.
export function findeKreis(graph) {
  const fertig = new Set();
  const aufPfad = new Map();
  const pfad = [];
  const besuche = (knoten) => {
    aufPfad.set(knoten, pfad.length);
    pfad.push(knoten);
    for (const ziel of graph.get(knoten) ?? []) {
      if (aufPfad.has(ziel)) return [...pfad.slice(aufPfad.get(ziel)), ziel];
      if (!fertig.has(ziel)) {
        const kreis = besuche(ziel);
        if (kreis) return kreis;
      }
    }
    pfad.pop();
    aufPfad.delete(knoten);
    fertig.add(knoten);
    return null;
  };
  for (const knoten of [...graph.keys()].sort()) {
    if (fertig.has(knoten)) continue;
    const kreis = besuche(knoten);
    if (kreis) return kreis;
  }
  return null;
}

// Every module that lies on some circle (strongly connected parts larger
// than one module, or a module importing itself), sorted.
export function moduleInKreisen(graph) {
  let zaehler = 0;
  const index = new Map();
  const tief = new Map();
  const stapel = [];
  const aufStapel = new Set();
  const ergebnis = [];
  const verbinde = (v) => {
    index.set(v, zaehler);
    tief.set(v, zaehler);
    zaehler += 1;
    stapel.push(v);
    aufStapel.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        verbinde(w);
        tief.set(v, Math.min(tief.get(v), tief.get(w)));
      } else if (aufStapel.has(w)) {
        tief.set(v, Math.min(tief.get(v), index.get(w)));
      }
    }
    if (tief.get(v) !== index.get(v)) return;
    const teil = [];
    let w;
    do {
      w = stapel.pop();
      aufStapel.delete(w);
      teil.push(w);
    } while (w !== v);
    if (teil.length > 1 || (graph.get(v) ?? []).includes(v)) ergebnis.push(...teil);
  };
  for (const v of graph.keys()) if (!index.has(v)) verbinde(v);
  return ergebnis.sort();
}
