// The chart's pan frame in headless Chromium: one drag step on the canvas
// and the drawing it triggers (pixels read back, so the frame is really
// drawn), at 1,500 visible "30m" candles.
//   52,000 candles and 1,000 trades loaded   vs  a blank-canvas frame (p95 under 16 ms)
//   52,000 candles loaded  vs  2,000 loaded, the same visible window   (ratio at most 1.3)
//
//     node bench/chart_page.mjs
//
// Serves web/ from memory; not run by the tests. Prints the median and the
// 95th percentile of 300 steps per case.
import { benchSeite } from './support/seite.mjs';

const SCHRITTE = 300;

const { browser, page } = await benchSeite({
  body: `<head><link rel="stylesheet" href="/style.css"></head><body>
    <div class="chart-flaeche" style="width:1200px;height:600px"><canvas id="c"></canvas><div class="chart-puls" id="p" hidden></div><div class="chart-hinweis" id="h" hidden></div></div>
  </body>`,
});

// `kerzen` candles, a trade every 52 of them; `leer`: a frame that only clears
// the canvas and reads it back.
async function miss({ kerzen, leer = false }) {
  return page.evaluate(async ({ anzahl, schritte, leer }) => {
    const { kerzenChart, neuesFenster, neueSkala } = await import('/js/kerzenchart/index.js');
    const t0 = 1_640_995_200;
    const reihe = [];
    let preis = 40_000;
    for (let i = 0; i < anzahl; i++) {
      const o = preis;
      preis += Math.sin(i / 37) * 60 + Math.cos(i / 5) * 25;
      reihe.push([t0 + i * 1800, o, Math.max(o, preis) + 30, Math.min(o, preis) - 30, preis]);
    }
    const trades = [];
    for (let i = 10; i + 20 < anzahl; i += 52) {
      trades.push({
        richtung: i % 104 === 10 ? 'Long' : 'Short', eingestiegen: (t0 + i * 1800) * 1000, ausgestiegen: (t0 + (i + 20) * 1800) * 1000,
        einstieg_preis: reihe[i][4], ausstieg_preis: reihe[i + 20][4], rendite: 0.01,
      });
    }
    const canvas = document.getElementById('c');
    const fenster = neuesFenster();
    const skala = neueSkala();
    fenster.anzahl = 1500;
    fenster.start = anzahl - 1750;
    const chart = kerzenChart({ canvas, puls: document.getElementById('p'), hinweis: document.getElementById('h'), auslesung: null }, { fenster, skala });
    chart.setzeDaten({ kerzen: reihe, trades, offen: null }, 1800);
    chart.neu();
    const ctx = canvas.getContext('2d');
    const lies = () => ctx.getImageData(600, 300, 1, 1).data[3];
    const rect = canvas.getBoundingClientRect();
    const bei = (dx) => ({ pointerId: 1, pointerType: 'mouse', button: 0, buttons: 1, bubbles: true, clientX: rect.left + 500 + dx, clientY: rect.top + 300 });
    if (!leer) canvas.dispatchEvent(new PointerEvent('pointerdown', bei(0)));
    const zeiten = [];
    for (let i = 0; i < schritte + 20; i++) {
      const dx = (i % 40) * 3;
      const beginn = performance.now();
      if (leer) ctx.clearRect(0, 0, canvas.width, canvas.height);
      else canvas.dispatchEvent(new PointerEvent('pointermove', bei(dx)));
      lies();
      if (i >= 20) zeiten.push(performance.now() - beginn);
    }
    if (!leer) canvas.dispatchEvent(new PointerEvent('pointerup', bei(0)));
    const sichtbar = Number(canvas.dataset.anzahl);
    chart.loesen();
    zeiten.sort((a, b) => a - b);
    return { median: zeiten[Math.floor(zeiten.length / 2)], p95: zeiten[Math.floor(zeiten.length * 0.95)], sichtbar, trades: trades.length };
  }, { anzahl: kerzen, schritte: SCHRITTE, leer });
}

await miss({ kerzen: 2000 });
const leer = await miss({ kerzen: 52_000, leer: true });
const gross = await miss({ kerzen: 52_000 });
const klein = await miss({ kerzen: 2000 });
await browser.close();
if (gross.sichtbar !== 1500 || klein.sichtbar !== 1500) throw new Error(`visible: ${gross.sichtbar}, ${klein.sichtbar}`);
const zeile = (name, m) => `${name.padEnd(40)} median ${m.median.toFixed(2)} ms  p95 ${m.p95.toFixed(2)} ms`;
console.log(zeile('blank-canvas frame', leer));
console.log(zeile(`pan frame, 52,000 candles, ${gross.trades} trades`, gross));
console.log(zeile(`pan frame, 2,000 candles, ${klein.trades} trades`, klein));
console.log(`p95 52,000 under 16 ms: ${gross.p95 < 16 ? 'yes' : 'NO'}`);
console.log(`ratio p95 52,000 / 2,000: ${(gross.p95 / klein.p95).toFixed(2)}x (at most 1.3: ${gross.p95 / klein.p95 <= 1.3 ? 'yes' : 'NO'})`);
