// The overview drawn in headless Chromium with 10 bots, a next bot and the
// diagram open: the view's render (state to markup, markup into the page,
// laid out) against assigning the same finished markup to innerHTML.
//   render, 10 bots  vs  innerHTML of its markup   (printed ratio; goal ≤ 3×)
//
//     node bench/uebersicht_seite.mjs
//
// Serves web/ from disk and answers the view's commands here; not run by the
// tests. Prints the median of 41 runs of each.
import { benchSeite } from './support/seite.mjs';

const LAEUFE = 41;
const BOTS = 10;
const MUENZEN = ['BTC', 'ETH', 'SOL', 'HYPE', 'XRP'];

const schritt = (nr, id, erledigt, teil) => ({
  nr, id, erledigt, fehlt: erledigt ? null : 'bot', empfohlen: false, teil, ruhend: false,
});
const EINMAL = ['claude', 'suche', 'server', 'geheimnisse', 'telegram', 'panel'];
const FUER_BOT = ['strategie', 'konto', 'bot', 'start', 'waechter', 'alarm'];
const STAND = {
  weg: {
    schritte: [...EINMAL.map((id, i) => schritt(i + 1, id, i < 5, 'einmal')), ...FUER_BOT.map((id, i) => schritt(i + 7, id, i < 2, 'bot'))],
    lage: 'weiterer', asset: 'ADA · 4h', quelle: 'bericht',
  },
  bots: Array.from({ length: BOTS }, (_, i) => ({
    id: i + 1, name: `Bot ${i + 1}`, coin: MUENZEN[i % MUENZEN.length], signal: `${MUENZEN[i % MUENZEN.length]} · 1h`,
    gestartet: true, ueberwacht: true, alarme: i % 3 !== 0,
  })),
  naechster: {
    schritte: FUER_BOT.map((id, i) => schritt(i + 7, id, i < 2, 'bot')), coin: 'ADA', asset: 'ADA · 4h', quelle: 'bericht', begonnen: true,
  },
};
const logo = (coin) => `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32"><circle cx="16" cy="16" r="15" fill="#f7931a"/><text x="16" y="20" font-size="9" text-anchor="middle">${coin}</text></svg>`;
const ANTWORTEN = {
  uebersicht_stand: () => STAND,
  einrichtung_stand: () => STAND.weg,
  get_setting: (args) => (args.key === 'uebersicht_schaubild' ? 'auf' : '1'),
  muenz_logo: (args) => logo(args.coin),
  vps_bot_status: (args) => ({ running: true, paused: args.botId % 4 === 0, position: args.botId % 2 ? 'LONG' : 'SHORT' }),
};

const { browser, page } = await benchSeite({
  body: '<head><link rel="stylesheet" href="/style.css"></head><body><main id="main" class="main"></main></body>',
  ipc: (name, anfrage) => {
    const antwort = ANTWORTEN[name];
    return antwort ? { json: antwort(anfrage.postDataJSON() ?? {}) } : { status: 400, json: 'bench' };
  },
});

const ergebnis = await page.evaluate(async (laeufe) => {
  const { starteUebersetzung } = await import('/js/uebersetzung.js');
  const codes = ['de', 'en', 'es', 'fr', 'it', 'pt', 'ru', 'tr', 'zh'];
  const woerterbuecher = Object.fromEntries(await Promise.all(codes.map(async (c) => [c, await (await fetch(`/i18n/${c}.json`)).json()])));
  await starteUebersetzung('de', { woerterbuecher, handheld: false });
  const { setzeAktuelleAnsicht } = await import('/js/ansichtsstand.js');
  await import('/js/ansichten/index.js');
  const modul = await import('/js/ansichten/uebersicht/index.js');
  const { offeneAufrufe } = await import('/js/arbeitet.js');
  const main = document.getElementById('main');
  setzeAktuelleAnsicht('uebersicht');
  main.innerHTML = modul.default.render({ anker: null });
  const stop = modul.default.mount(main);
  const ruhe = async () => { while (offeneAufrufe() > 0) await new Promise((weiter) => setTimeout(weiter, 5)); };
  for (let i = 0; i < 3; i++) {
    await ruhe();
    await new Promise((weiter) => setTimeout(weiter, 50));
  }
  const { renderGegenHtml } = await import('/bench/messung.js');
  const { render, nurHtml } = renderGegenHtml(main, laeufe, () => modul.default.render());
  const zaehlung = {
    bots: main.querySelectorAll('[data-karte="bots"] [data-waehle^="b:"]').length,
    logos: main.querySelectorAll('[data-karte="bots"] img').length,
    schaubild: main.querySelectorAll('[data-karte="schaubild"] svg').length,
    laedt: main.textContent.includes('wird abgefragt'),
  };
  stop();
  return { render, nurHtml, zaehlung };
}, LAEUFE);
await browser.close();

const { zaehlung } = ergebnis;
if (zaehlung.bots !== BOTS || zaehlung.logos !== BOTS + 1 || zaehlung.laedt) throw new Error(`nicht fertig geladen: ${JSON.stringify(zaehlung)}`);
if (zaehlung.schaubild !== 1) console.log('note: the diagram card holds no drawing');
console.log(`overview render, ${BOTS} bots, diagram open: ${ergebnis.render.toFixed(2)} ms (median of ${LAEUFE})`);
console.log(`innerHTML of the same markup:            ${ergebnis.nurHtml.toFixed(2)} ms (median of ${LAEUFE})`);
console.log(`ratio render / innerHTML: ${(ergebnis.render / ergebnis.nurHtml).toFixed(2)}x (goal ≤ 3x)`);
