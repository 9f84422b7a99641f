// The overview's first draw against a blank page, both from the same
// korvex-core in browser mode and the same headless Chromium: from the
// navigation until the set-up card stands, against loading the program's
// logo as a page of its own. Alternated in pairs; prints the smallest and the
// median ratio (goal < 3×), and where the overview's time went (medians, page
// clock from the navigation: the last module in, the last dictionary in, the
// calls made before the card and when the last of them answered).
//
//     node bench/uebersicht_erstes_bild.mjs [build/korvex-core]
//
// Every outside service points at a closed local port; not run by the tests.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { beendeKorvex, starteChromium, starteKorvex } from './support/programm.mjs';

const PAARE = 15;
const EXE = path.resolve(process.argv[2] ?? process.env.KORVEX_CORE_EXE ?? 'build/korvex-core');
const KARTE = '[data-karte="einmal"]';

const ordner = await mkdtemp(path.join(tmpdir(), 'korvex-bench-'));
const { programm, adresse } = await starteKorvex(EXE, path.join(ordner, 'daten'));
const browser = await starteChromium();
try {
  const ursprung = new URL(adresse).origin;
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
  // The page itself reports the card: a locator would first inject the test
  // driver's own script into every new document, on the page's main thread
  // and inside the measured time, which the blank page never pays.
  let karteDa = () => {};
  await page.exposeBinding('__karteDa', () => karteDa());
  await page.addInitScript((auswahl) => {
    const beobachter = new MutationObserver(() => {
      if (!document.querySelector(auswahl)) return;
      beobachter.disconnect();
      window.__karteZeit = performance.now();
      window.__karteDa();
    });
    beobachter.observe(document, { childList: true, subtree: true });
  }, KARTE);
  // Consent once, so every later load goes straight to the overview.
  await page.goto(adresse);
  const tor = page.locator('#legal-gate');
  await tor.waitFor();
  await tor.locator('#legal-zustimmung').check();
  await tor.locator('#legal-accept').click();
  await page.locator(KARTE).waitFor();

  const miss = async (arbeit) => {
    const start = performance.now();
    await arbeit();
    return performance.now() - start;
  };
  const leer = () => page.goto(`${ursprung}/img/logo.svg`);
  const uebersicht = async () => {
    const gezeichnet = new Promise((fertig) => { karteDa = fertig; });
    await page.goto(`${ursprung}/`, { waitUntil: 'commit' });
    await gezeichnet;
  };
  // Read after the measured time: Resource Timing up to the card.
  const aufteilung = () => page.evaluate(() => {
    const karte = window.__karteZeit;
    const vorher = performance.getEntriesByType('resource').filter((e) => e.startTime < karte);
    const ende = (teil) => Math.max(0, ...vorher.filter((e) => e.name.includes(teil)).map((e) => e.responseEnd));
    return {
      karte,
      module: ende('/js/'),
      woerterbuecher: ende('/i18n/'),
      anfragen: vorher.length,
      aufrufe: vorher.filter((e) => e.name.includes('/ipc/')).length,
      letzterAufruf: ende('/ipc/'),
    };
  });
  await leer();
  await uebersicht();
  const paare = [];
  const teile = [];
  for (let i = 0; i < PAARE; i++) {
    const produkt = await miss(uebersicht);
    teile.push(await aufteilung());
    const basis = await miss(leer);
    paare.push({ produkt, basis, verhaeltnis: produkt / basis });
  }
  const median = (werte) => [...werte].sort((a, b) => a - b)[Math.floor(werte.length / 2)];
  const min = (werte) => Math.min(...werte);
  const feld = (name) => paare.map((p) => p[name]);
  console.log(`overview to the set-up card: min ${min(feld('produkt')).toFixed(1)} ms, median ${median(feld('produkt')).toFixed(1)} ms`);
  console.log(`blank page (the logo):       min ${min(feld('basis')).toFixed(1)} ms, median ${median(feld('basis')).toFixed(1)} ms`);
  const teil = (name) => median(teile.map((t) => t[name])).toFixed(0);
  console.log(`where the overview's time goes (medians, page clock): last module in ${teil('module')} ms, last dictionary in ${teil('woerterbuecher')} ms, `
    + `${teil('anfragen')} requests and ${teil('aufrufe')} calls before the card, the last call answered at ${teil('letzterAufruf')} ms, the card at ${teil('karte')} ms`);
  console.log(`ratio of ${PAARE} alternated pairs: min ${min(feld('verhaeltnis')).toFixed(2)}x, median ${median(feld('verhaeltnis')).toFixed(2)}x (goal < 3x)`);
} finally {
  await browser.close();
  await beendeKorvex(programm);
  await rm(ordner, { recursive: true, force: true });
}
