// The briefing view drawn in headless Chromium with a full briefing on
// screen (17 quotes, 12 earnings dates, 6 headlines, two macro figures) and
// five history entries: the view's render (state to markup) against
// assigning the produced markup to innerHTML, alternated in one run.
//   render  vs  innerHTML of its markup   (printed ratio; goal ≤ 3×)
//
//     node bench/briefing_seite.mjs [rounds]
//
// Serves web/ from disk; the view's commands are not answered (its state is
// set here). Not run by the tests.
import { benchSeite } from './support/seite.mjs';

const RUNDEN = Number(process.argv[2] ?? 400);

const quotes = Array.from({ length: 17 }, (_, i) => ({
  symbol: `SYM${i}`, label: `Markt ${i}`, price: i % 2 ? 9.5 + i : 1234.5 * (i + 1), change_pct: i % 5 === 0 ? null : (i - 8) * 0.37, currency: 'USD',
}));
const earnings = Array.from({ length: 12 }, (_, i) => ({ symbol: `AK${i}`, time: i % 3 ? 'amc' : null, eps_estimate: i % 4 ? 1.25 * i : null }));
const news = Array.from({ length: 6 }, (_, i) => ({
  title: `Schlagzeile ${i}: Märkte <warten> auf die Notenbank & die Zahlen`, site: i % 2 ? 'reuters.com' : null, published: '2026-12-17 06:45:00',
}));
const briefing = (id) => ({
  id,
  summary: `Einordnung ${id}: ruhiger Start.\nDie Futures liegen leicht im Plus, der Dollar gibt nach.\nAuf die Zahlen achten.`.repeat(3),
  raw_data: {
    quotes: { status: 'ok', message: null, items: quotes },
    earnings: { status: 'ok', message: null, items: earnings },
    news: { status: 'ok', message: null, items: news },
    macro_data: { status: 'ok', message: null, items: [
      { series: 'CPIAUCSL', label: 'CPI', value: '321.465', date: '2026-11-01' },
      { series: 'DFF', label: 'Leitzins', value: '3.83', date: '2026-12-16' },
    ] },
    futures: { status: 'pending', message: 'ok', items: [] },
  },
  generated_at: `2026-12-1${7 - id} 06:5${id}`,
});

const { browser, page } = await benchSeite({ body: '<head><link rel="stylesheet" href="/style.css"></head><body><main id="main"></main></body>' });
try {
  const ergebnis = await page.evaluate(async ({ runden, history }) => {
    const { starteUebersetzung } = await import('/js/uebersetzung.js');
    const { zustand } = await import('/js/ansichten/briefing/zustand.js');
    const { default: ansicht } = await import('/js/ansichten/briefing/index.js');
    await starteUebersetzung('de', { handheld: false });
    Object.assign(zustand, {
      briefing: history[0],
      history,
      markets: { markets: { indices: { enabled: true, symbols: ['SPY', 'QQQ'] }, stocks: { enabled: true, symbols: ['AAPL'] } } },
    });
    const halter = document.getElementById('main');
    let html = ansicht.render();
    let zeichnen = 0;
    let zuweisen = 0;
    for (let i = 0; i < runden; i += 1) {
      let t = performance.now();
      html = ansicht.render();
      zeichnen += performance.now() - t;
      halter.replaceChildren();
      void halter.offsetHeight;
      t = performance.now();
      halter.innerHTML = html;
      zuweisen += performance.now() - t;
    }
    return {
      zeichnen: zeichnen / runden, zuweisen: zuweisen / runden, laenge: html.length,
      kacheln: halter.querySelectorAll('.briefing-kachel').length, eintraege: halter.querySelectorAll('.briefing-eintrag').length,
    };
  }, { runden: RUNDEN, history: [1, 2, 3, 4, 5].map(briefing) });
  if (ergebnis.kacheln !== 17 || ergebnis.eintraege !== 5) throw new Error(`drawn: ${JSON.stringify(ergebnis)}`);
  const verhaeltnis = ergebnis.zeichnen / ergebnis.zuweisen;
  console.log(`render ${ergebnis.zeichnen.toFixed(3)} ms, innerHTML ${ergebnis.zuweisen.toFixed(3)} ms, ` +
    `${ergebnis.laenge} characters, ${RUNDEN} rounds`);
  console.log(`ratio ${verhaeltnis.toFixed(2)} (goal ≤ 3.00) ${verhaeltnis <= 3 ? 'met' : 'MISSED'}`);
} finally {
  await browser.close();
}
