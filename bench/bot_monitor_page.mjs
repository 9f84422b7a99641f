// The Bot Monitor's redraw in headless Chromium: 20 bots (the table, the
// selected bot's four cards with a full log) against 1 bot, each the whole
// view's markup replaced, list positions kept.
//   redraw with 20 bots                       (goal < 16 ms, one frame)
//   redraw with 20 bots  vs  redraw with 1    (printed ratio)
//
//     node bench/bot_monitor_page.mjs
//
// Serves web/ from memory to the page (every native command fails, so the
// view keeps the state the script gives it); not run by the tests. Prints
// the median times of 21 runs and their ratio.
import { benchSeite } from './support/seite.mjs';

const { browser, page } = await benchSeite({ body: '<head><link rel="stylesheet" href="/style.css"></head><body><main id="main"></main></body>' });

const ergebnis = await page.evaluate(async () => {
  const { starteUebersetzung } = await import('/js/uebersetzung.js');
  const codes = ['de', 'en', 'es', 'fr', 'it', 'pt', 'ru', 'tr', 'zh'];
  const woerterbuecher = Object.fromEntries(await Promise.all(codes.map(async (c) => [c, await (await fetch(`/i18n/${c}.json`)).json()])));
  await starteUebersetzung('de', { woerterbuecher, handheld: false });
  const { setzeAktuelleAnsicht } = await import('/js/ansichtsstand.js');
  const ansicht = (await import('/js/ansichten/bot/index.js')).default;
  const { zeichne } = await import('/js/ansichten/bot/index.js');
  const { monitorZustand: z } = await import('/js/ansichten/bot/zustand.js');
  const { offeneAufrufe } = await import('/js/arbeitet.js');

  const main = document.getElementById('main');
  setzeAktuelleAnsicht('bot');
  main.innerHTML = ansicht.render();
  ansicht.mount(main);
  while (offeneAufrufe() > 0) await new Promise((weiter) => setTimeout(weiter, 5));

  const jetzt = Date.now();
  const bot = (i) => ({
    id: String(i + 1), name: `Bot ${i + 1}`, symbol: ['BTC', 'ETH', 'SOL'][i % 3], running: i % 4 !== 0, paused: i % 7 === 0,
    position: ['LONG', 'SHORT', null][i % 3], entry: String(64000.5 - i), balance: 1000 + i, waehrung: 'USDC',
    heartbeat: new Date(jetzt - i * 7000).toISOString(), log: Array.from({ length: 20 }, (_, k) => ({ time: `12:${String(k).padStart(2, '0')}:00`, msg: `Eintrag ${k} <x>`, type: k % 2 ? 'trade' : 'info' })),
    size: 0.015 * (i + 1), liq_price: String(60000 - i), pnl_usdt: i % 2 ? -3.5 * i : 2.25 * i, pnl_pct: 0.1 * i, leverage: 5, sl_pct: i % 3 ? 4 : 0,
    reserve_pct: 20, timeframe: ['240', '45', 'd'][i % 3], reachable: i % 5 !== 4, error: i % 5 === 4 ? 'Bot antwortet mit 401 Unauthorized' : null, last_checked: '',
  });
  const events = Array.from({ length: 8 }, (_, k) => ({ id: 100 - k, created_at: '2026-01-01 12:00:00', event_type: k % 2 ? 'offline' : 'online', details: k % 2 ? 'Bot nicht erreichbar: x' : null }));

  const median = (werte) => werte.sort((a, b) => a - b)[Math.floor(werte.length / 2)];
  const miss = (anzahl) => {
    z.statuses = Array.from({ length: anzahl }, (_, i) => bot(i));
    z.selected = '1';
    z.events = events;
    z.loading = false;
    z.lastUpdate = '12:00:00';
    zeichne();
    const zeiten = [];
    const skript = [];
    for (let i = 0; i < 21; i += 1) {
      const start = performance.now();
      zeichne();
      const gezeichnet = performance.now();
      document.body.offsetHeight; // layout included, as the reader sees it
      zeiten.push(performance.now() - start);
      skript.push(gezeichnet - start);
    }
    return { ms: median(zeiten), skriptMs: median(skript), kacheln: document.querySelectorAll('.bot-kachel, .bot-zeile').length };
  };
  // One round of each first: compiling the code and the style sheet is no redraw.
  miss(20);
  miss(1);
  const einer = miss(1);
  const zwanzig = miss(20);
  return { einer, zwanzig };
});
await browser.close();

const f = (ms) => `${ms.toFixed(2)} ms`;
console.log(`redraw, 1 bot:    ${f(ergebnis.einer.ms)} (markup ${f(ergebnis.einer.skriptMs)}, ${ergebnis.einer.kacheln} tile)`);
console.log(`redraw, 20 bots:  ${f(ergebnis.zwanzig.ms)} (markup ${f(ergebnis.zwanzig.skriptMs)}, ${ergebnis.zwanzig.kacheln} table rows)  goal < 16 ms: ${ergebnis.zwanzig.ms < 16 ? 'met' : 'MISSED'}`);
console.log(`ratio 20 : 1      ${(ergebnis.zwanzig.ms / ergebnis.einer.ms).toFixed(2)}×`);
