// The page tests' waits: Playwright's waitForFunction takes the promise an
// async condition returns for a truthy answer and goes on at once, so such a
// "wait" waits for nothing and the test races the page. warteBis
// (tests/e2e/page_hilfen.mjs) waits for an async condition.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';

const ORDNER = ['tests/e2e', 'bench', 'bench/support'].map((o) => new URL(`../../${o}/`, import.meta.url));
const ASYNC_BEDINGUNG = /\.waitForFunction\(\s*async\b/g;

test('no page test or benchmark hands waitForFunction an async condition', async () => {
  const funde = [];
  for (const ordner of ORDNER) {
    for (const name of await readdir(ordner)) {
      if (!name.endsWith('.mjs')) continue;
      const text = await readFile(new URL(name, ordner), 'utf8');
      for (const treffer of text.matchAll(ASYNC_BEDINGUNG))
        funde.push(`${new URL(name, ordner).pathname}:${text.slice(0, treffer.index).split('\n').length}`);
    }
  }
  assert.deepEqual(funde, []);
});
