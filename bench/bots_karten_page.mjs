// The bots view's full refresh in headless Chromium: 20 bot cards against 1,
// timed from the last status answer reaching the page to the view drawn
// (markup replaced and laid out).
//   full refresh, 20 cards  vs  1 card      (printed ratio; one redraw at the end)
//
//     node bench/bots_karten_page.mjs
//
// Serves web/ from memory and answers the view's commands here (every status
// at once, each a bot with an open trade, a liquidation warning and a weekly
// verdict); not run by the tests. Prints the median of 21 runs per size.
import { benchSeite } from './support/seite.mjs';

const LAEUFE = 21;

let anzahl = 1;
const zeile = (i) => ({
  id: i + 1, name: `Bot ${i + 1}`, symbol: 'BTC', active: true, account_id: 'konto-1', signal_symbol: 'BTCUSDT', signal_timeframe: '60',
});
const status = (i) => ({
  symbol: 'BTC', running: true, paused: false, position: i % 2 ? 'SHORT' : 'LONG', entry_px: 64000.5, size: 0.01,
  pnl: -8 - i / 10, leverage: 5, reserve_pct: 20, sl_pct: 4, timeframe: '60', margin_mode: 'isolated', boerse: 'hyperliquid',
  balance: 1234.5, waehrung: 'USDC', heartbeat: new Date().toISOString().replace(/\.\d{3}Z$/, 'Z'),
  liq_price: i % 2 ? 65000 : 63000, pnl_pct: -3.2, pruefung: { stufe: 'beobachten', geprueft: '2026-12-13T07:00:00Z', tage: 90, trades: 41, pf: 1.4 },
  timestamp: new Date().toISOString(),
});
const ANTWORTEN = {
  get_vps_credentials: () => true,
  get_bot_configs: () => Array.from({ length: anzahl }, (_, i) => zeile(i)),
  hl_account_list: () => [{ id: 'konto-1', name: 'Haupt', api_ablauf: { days_remaining: 40, color: 'ok', expires_at: '2027-01-25' } }],
  credential_exists: () => true,
  get_server_zugang: () => ({ host: '203.0.113.10', user: 'root', public_key: '', abdruck: '' }),
  web_panel_stand: () => ({ eingerichtet: true, benutzer: 'admin', adresse: 'https://203.0.113.10/panel/' }),
  einrichtung_stand: () => [],
};

const { browser, page } = await benchSeite({
  body: '<head><link rel="stylesheet" href="/style.css"></head><body><main id="main"></main></body>',
  ipc: (name, anfrage) => {
    if (name === 'vps_bot_status') return { json: status(anfrage.postDataJSON().botId - 1) };
    const antwort = ANTWORTEN[name];
    return antwort ? { json: antwort() } : { status: 400, json: 'bench' };
  },
});

// Opens the view with `n` bots and answers the median of the timed refreshes.
async function miss(n) {
  anzahl = n;
  return page.evaluate(async (laeufe) => {
    const { starteUebersetzung } = await import('/js/uebersetzung.js');
    const codes = ['de', 'en', 'es', 'fr', 'it', 'pt', 'ru', 'tr', 'zh'];
    const woerterbuecher = Object.fromEntries(await Promise.all(codes.map(async (c) => [c, await (await fetch(`/i18n/${c}.json`)).json()])));
    await starteUebersetzung('de', { woerterbuecher, handheld: false });
    // The moment each status answer's body is read by the page.
    if (!window.letzteAntwort) {
      const original = window.fetch.bind(window);
      window.letzteAntwort = 0;
      window.fetch = async (...args) => {
        const antwort = await original(...args);
        if (String(args[0]).includes('/ipc/vps_bot_status')) {
          const text = antwort.text.bind(antwort);
          const json = antwort.json.bind(antwort);
          antwort.text = async () => { const w = await text(); window.letzteAntwort = performance.now(); return w; };
          antwort.json = async () => { const w = await json(); window.letzteAntwort = performance.now(); return w; };
        }
        return antwort;
      };
    }
    const { setzeAktuelleAnsicht } = await import('/js/ansichtsstand.js');
    // The registry first, as the page shell loads it.
    await import('/js/ansichten/index.js');
    const modul = await import('/js/ansichten/bots/index.js');
    const { offeneAufrufe } = await import('/js/arbeitet.js');
    const main = document.getElementById('main');
    setzeAktuelleAnsicht('bots');
    main.innerHTML = modul.default.render({ anker: null });
    const stop = modul.default.mount(main);
    const ruhe = async () => { while (offeneAufrufe() > 0) await new Promise((weiter) => setTimeout(weiter, 5)); };
    await ruhe();
    await new Promise((weiter) => setTimeout(weiter, 50));
    await ruhe();
    const zeiten = [];
    for (let i = 0; i < laeufe; i++) {
      await modul.auffrischen();
      main.getBoundingClientRect();
      void main.offsetHeight;
      zeiten.push(performance.now() - window.letzteAntwort);
    }
    const karten = main.querySelectorAll('.bot-karte').length;
    stop();
    zeiten.sort((a, b) => a - b);
    return { median: zeiten[Math.floor(zeiten.length / 2)], karten };
  }, LAEUFE);
}

await miss(1);
const eins = await miss(1);
const zwanzig = await miss(20);
await browser.close();
if (eins.karten !== 1 || zwanzig.karten !== 20) throw new Error(`Karten gezählt: ${eins.karten}, ${zwanzig.karten}`);
console.log(`full refresh, 1 card:    last answer → drawn ${eins.median.toFixed(2)} ms (median of ${LAEUFE})`);
console.log(`full refresh, 20 cards:  last answer → drawn ${zwanzig.median.toFixed(2)} ms (median of ${LAEUFE})`);
console.log(`ratio 20 cards / 1 card: ${(zwanzig.median / eins.median).toFixed(2)}x`);
