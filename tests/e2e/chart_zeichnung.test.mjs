// The chart's canvas in Chromium: pixels and hit points of a small fixture
// (five candles, a closed and an open trade) answered for the view's data
// call, and the window under wheel, double click and a pinch of two touch
// points. Positions follow the layout: the price axis 72 px wide on the
// right, the time axis 26 px high below, slots of plot width / slot count.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ANSICHT, ZWOELF, letzterBericht, chartSeite, ladeChart, fenster,
} from './chart_hilfen.mjs';

const HOCH = [0xff, 0xeb, 0x3b];
const TIEF = [0xb2, 0xb5, 0xbe];
const T0 = Date.UTC(2026, 0, 5) / 1000;
const H = 3600;
const KERZEN = [
  [T0, 100, 104, 99, 103],
  [T0 + H, 103, 104, 100, 101],
  [T0 + 2 * H, 101, 102, 97, 98],
  [T0 + 3 * H, 98, 101, 97, 100],
  [T0 + 4 * H, 100, 103, 99, 102],
];
const ms = (s) => s * 1000;
const LONG = {
  richtung: 'Long', eingestiegen: ms(T0 + H), ausgestiegen: ms(T0 + 3 * H), einstieg_preis: 103, ausstieg_preis: 104.27, rendite: 0.0123,
};
const daten = (trades, offen, kerzen = KERZEN) => ({
  symbol: 'NEUUSDT', timeframe: '1h', kerzen, trades, offen, anfang_der_historie: true,
});

// The view with its data call answered by `antwort()` at each load, the
// direction colours set to the two tested ones and the plot zoomed in fully.
async function zeichnungsSeite(t, antwort) {
  const umgebung = await chartSeite(t, {
    kontext: { timezoneId: 'UTC', viewport: { width: 1280, height: 900 }, hasTouch: true },
    einstellungen: { optuna_last_report: letzterBericht(ZWOELF) },
    vorher: async (page) => {
      await page.route('**/ipc/chart_b_daten', (route) => route.fulfill({
        status: 200, contentType: 'application/json', body: JSON.stringify(antwort()),
      }));
      await page.evaluate(async () => (await import('/js/richtungsfarben.js')).wendeRichtungsfarbenAn({
        schema: 'custom', up: '#ffeb3b', down: '#b2b5be',
      }));
    },
  });
  return umgebung;
}

async function geometrie(page) {
  const box = await page.locator('#chart-canvas').boundingBox();
  const w = await fenster(page);
  const pw = box.width - 72;
  const ph = box.height - 26;
  const b = pw / w.anzahl;
  return { ...box, ...w, pw, ph, b, mitte: (i) => (i - w.start + 0.5) * b };
}

// [r, g, b, a] of the canvas at CSS pixel (x, y).
function pixel(page, x, y) {
  return page.locator('#chart-canvas').evaluate((c, [px, py]) => {
    const d = devicePixelRatio;
    return [...c.getContext('2d').getImageData(Math.round(px * d), Math.round(py * d), 1, 1).data];
  }, [x, y]);
}

// Every distinct opaque colour down the column at x.
function spalte(page, x) {
  return page.locator('#chart-canvas').evaluate((c, px) => {
    const d = devicePixelRatio;
    const daten = c.getContext('2d').getImageData(Math.round(px * d), 0, 1, c.height).data;
    const farben = new Set();
    for (let i = 0; i < daten.length; i += 4) if (daten[i + 3] === 255) farben.add(`${daten[i]},${daten[i + 1]},${daten[i + 2]}`);
    return [...farben];
  }, x);
}

const rgb = (f) => f.join(',');
const nahe = (a, b, toleranz = 3) => a.every((wert, i) => Math.abs(wert - b[i]) <= toleranz);

// Wheel and move events reach the page after Playwright returns; these wait
// for what they must bring about, polled from outside the page.
const WARTEN = { polling: 20, timeout: 10_000 };

// Until the window's `feld` reads `wert`.
function warteFenster(page, feld, wert) {
  return page.waitForFunction(([f, w]) => Math.abs(Number(document.getElementById('chart-canvas').dataset[f]) - w) < 1e-9, [feld, wert], WARTEN);
}

// Until the window differs from `vorher`.
function warteAenderung(page, vorher) {
  return page.waitForFunction((v) => {
    const d = document.getElementById('chart-canvas').dataset;
    return Number(d.start) !== v.start || Number(d.anzahl) !== v.anzahl || Number(d.streckung) !== v.streckung;
  }, vorher, WARTEN);
}

// Until the hint's first line reads `erste`, or the hint is hidden for null.
function warteHinweis(page, erste) {
  return page.waitForFunction((e) => {
    const h = document.getElementById('chart-hinweis');
    return e === null ? h.hidden : !h.hidden && h.firstElementChild?.textContent === e;
  }, erste, WARTEN);
}

function warteAuslesung(page, text) {
  return page.waitForFunction((t) => document.getElementById('chart-auslesung').textContent === t, text, WARTEN);
}

async function ganzHinein(page, g) {
  await page.mouse.move(g.x + g.pw / 2, g.y + g.ph / 2);
  for (let i = 0; i < 30; i += 1) await page.mouse.wheel(0, -100);
  await warteFenster(page, 'anzahl', 20);
}

async function hinweis(page) {
  const el = page.locator('#chart-hinweis');
  if (await el.isHidden()) return null;
  return (await el.locator('div').allTextContents());
}

// Moves down the column of candle i until the hint shows.
async function sucheHinweis(page, g, i) {
  for (let y = 2; y < g.ph; y += 3) {
    await page.mouse.move(g.x + g.mitte(i), g.y + y);
    const text = await hinweis(page);
    if (text) return { text, y };
  }
  return { text: null, y: null };
}

test('candles, bands, arrows, the pulse and the hint of a small fixture', async (t) => {
  let antwort = daten([LONG], { richtung: 'Short', eingestiegen: ms(T0 + 3 * H), einstieg_preis: 100 });
  const { page } = await zeichnungsSeite(t, () => antwort);
  await ladeChart(page);
  let g = await geometrie(page);
  await ganzHinein(page, g);
  await page.mouse.move(g.x + 1, g.y + g.height - 1);
  g = await geometrie(page);
  assert.equal(g.anzahl, 20);

  // Bodies in the direction colours, columns without arrows or entry lines.
  for (const [i, farbe] of [[0, HOCH], [2, TIEF], [4, HOCH]]) {
    const farben = await spalte(page, g.mitte(i));
    assert.ok(farben.includes(rgb(farbe)), `candle ${i}: ${farben}`);
    assert.ok(!farben.includes(rgb(farbe === HOCH ? TIEF : HOCH)), `candle ${i} in one colour: ${farben}`);
  }

  // The open trade's band reaches the plot's right edge; nothing before the closed one.
  const zeile = 8;
  const leer = await pixel(page, 2, zeile);
  const rechts = await pixel(page, g.pw - 2, zeile);
  // The canvas is transparent where nothing is drawn: the band is the short colour at 16 %.
  assert.deepEqual(leer, [0, 0, 0, 0]);
  const erwartet = [...TIEF, Math.round(0.16 * 255)];
  assert.ok(nahe(rechts, erwartet), `right edge ${rechts} against ${erwartet}`);
  assert.deepEqual(await pixel(page, g.mitte(1) - g.b / 2 - 3, zeile), leer, 'no band before the entry');

  // The pulse sits on the open trade's arrow, drawn short.
  const puls = page.locator('#chart-puls');
  assert.equal(await puls.isVisible(), true);
  assert.equal(await puls.evaluate((p) => p.classList.contains('kurz')), true);
  const ort = await puls.evaluate((p) => ({ x: parseFloat(p.style.left), y: parseFloat(p.style.top) }));
  assert.ok(Math.abs(ort.x - g.mitte(3)) < 0.01, 'on the entry candle');
  assert.deepEqual((await pixel(page, ort.x, ort.y)).slice(0, 3), TIEF);
  await page.mouse.move(g.x + ort.x, g.y + ort.y);
  await warteHinweis(page, '▼ Short');
  assert.deepEqual(await hinweis(page), ['▼ Short', 'Einstieg: 05.01.2026 03:00, 100,00', 'Position noch offen']);

  // The crosshair: the candle readout in the info line, a box under the plot.
  await page.mouse.move(g.x + g.mitte(2), g.y + 5);
  await warteAuslesung(page, '05.01.2026 02:00  O 101,00  H 102,00  L 97,00  C 98,00');
  const dunkel = await page.locator('#chart-canvas').evaluate((c) => getComputedStyle(c).getPropertyValue('--text-dim').trim());
  const box = (await pixel(page, g.mitte(2), g.ph + 3)).slice(0, 3).map((w) => w.toString(16).padStart(2, '0')).join('');
  assert.equal(`#${box}`, dunkel.toLowerCase());
  await page.mouse.move(g.x + 1, g.y + g.height - 1);
  await warteAuslesung(page, '');

  const lang = await sucheHinweis(page, g, 1);
  await warteHinweis(page, '▲ Long');
  lang.text = await hinweis(page);
  assert.deepEqual(lang.text, ['▲ Long', 'Einstieg: 05.01.2026 01:00, 103,00', 'Ausstieg: 05.01.2026 03:00, 104,27', 'Ergebnis: +1.23 %']);
  assert.ok(lang.y > g.ph / 2, 'a long arrow sits below its candle');

  // Without an open trade the pulse goes to the last trade; any direction but Long is short.
  antwort = daten([LONG, { ...LONG, richtung: 'flach', eingestiegen: ms(T0 + 4 * H), ausgestiegen: ms(T0 + 4 * H), rendite: -0.005 }], null);
  await ladeChart(page);
  await ganzHinein(page, g);
  g = await geometrie(page);
  const neu = await puls.evaluate((p) => ({ x: parseFloat(p.style.left), y: parseFloat(p.style.top), kurz: p.classList.contains('kurz') }));
  assert.ok(Math.abs(neu.x - g.mitte(4)) < 0.01);
  assert.equal(neu.kurz, true);
  assert.deepEqual((await pixel(page, neu.x, neu.y)).slice(0, 3), TIEF);
  await page.mouse.move(g.x + neu.x, g.y + neu.y);
  await warteHinweis(page, '▼ Short');
  const kurz = await hinweis(page);
  assert.equal(kurz[0], '▼ Short');
  assert.equal(kurz[3], 'Ergebnis: -0.5 %');
  assert.ok(neu.y < g.ph / 2, 'a short arrow sits above its candle');

  // An open trade entered more than a day after the last candle has no arrow:
  // the last arrow drawn is not the newest trade's, and no pulse shows.
  antwort = daten([LONG], { richtung: 'Long', eingestiegen: ms(T0 + 4 * H + 2 * 86_400), einstieg_preis: 100 });
  await ladeChart(page);
  g = await geometrie(page);
  assert.equal(await puls.isHidden(), true);
  assert.equal((await sucheHinweis(page, g, 1)).text?.[0], '▲ Long', 'the closed trade keeps its arrow');

  // No candles: a cleared canvas, no axis, no pulse.
  antwort = daten([LONG], null, []);
  await ladeChart(page);
  const gemalt = await page.locator('#chart-canvas').evaluate((c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    return d.some((wert) => wert !== 0);
  });
  assert.equal(gemalt, false);
  assert.equal(await puls.isHidden(), true);
  assert.ok((await page.locator('#chart-canvas').evaluate((c) => c.width)) > 0);
});

test('a finger drag pans and a small move taps; zoom and stretch stop at their bounds; a double click and two quick presses reset; a pinch zooms', async (t) => {
  const viele = Array.from({ length: 400 }, (_, i) => [T0 + i * H, 100, 101 + (i % 7), 99 - (i % 5), 100.5]);
  const { page } = await zeichnungsSeite(t, () => daten([LONG], null, viele));
  await ladeChart(page);
  const g = await geometrie(page);
  const plot = { x: g.x + g.pw / 2, y: g.y + g.ph / 2 };
  const achse = { x: g.x + g.pw + 30, y: g.y + g.ph / 2 };
  const cdp = await page.context().newCDPSession(page);
  const beruehre = (type, punkte) => cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: punkte.map(([x, y], id) => ({ x, y, id })),
  });

  // A finger dragged 60 px to the left pans by 60 px worth of slots and is
  // no tap; a finger moved 5 px is a tap and sets the crosshair.
  assert.equal(g.start, 0);
  await beruehre('touchStart', [[plot.x, plot.y]]);
  await beruehre('touchMove', [[plot.x - 30, plot.y]]);
  await beruehre('touchMove', [[plot.x - 60, plot.y]]);
  await beruehre('touchEnd', []);
  await warteFenster(page, 'start', (60 / g.pw) * 160);
  assert.equal(await page.locator('#chart-auslesung').textContent(), '');
  await beruehre('touchStart', [[plot.x, plot.y]]);
  await beruehre('touchMove', [[plot.x + 3, plot.y + 2]]);
  await beruehre('touchEnd', []);
  await page.waitForFunction(() => document.getElementById('chart-auslesung').textContent !== '', null, WARTEN);
  assert.match(await page.locator('#chart-auslesung').textContent(), /^\d\d\.\d\d\.2026 \d\d:\d\d {2}O /);
  // Turns the wheel and waits for the window to reach `feld` = `wert`.
  const drehe = async (wo, delta, mal, feld, wert) => {
    await page.mouse.move(wo.x, wo.y);
    for (let i = 0; i < mal; i += 1) await page.mouse.wheel(0, delta);
    await warteFenster(page, feld, wert);
    return fenster(page);
  };
  assert.equal((await drehe(plot, 100, 40, 'anzahl', 1500)).anzahl, 1500);
  assert.equal((await drehe(plot, -100, 60, 'anzahl', 20)).anzahl, 20);
  assert.equal((await drehe(achse, 100, 60, 'streckung', 20)).streckung, 20);
  assert.equal((await drehe(achse, -100, 80, 'streckung', 0.05)).streckung, 0.05);
  await page.mouse.dblclick(plot.x, plot.y);
  assert.equal((await fenster(page)).streckung, 1);
  assert.match(await page.locator('.chart-bedienung').textContent(), /^Mit zwei Fingern zoomen/, 'a touch screen gets the finger hint');

  // Two pen presses within 300 ms reset the stretch (a pen's single presses
  // make no double click); further apart they do not. The page's clock
  // stands still between them.
  const stift = async (type) => cdp.send('Input.dispatchMouseEvent', {
    type, x: plot.x, y: plot.y, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount: 1, pointerType: 'pen',
  });
  const druecke = async () => {
    await stift('mousePressed');
    await stift('mouseReleased');
  };
  // A press on the page's own clock just before it is replaced: the replaced
  // clock starts lower, and that step back is no quick second press.
  await druecke();
  await page.clock.install();
  await page.clock.pauseAt(Math.ceil(((await page.evaluate(() => Date.now())) + 1000) / 1000) * 1000);
  await drehe(achse, 100, 5, 'streckung', 1.1 ** 5);
  const gestreckt = (await fenster(page)).streckung;
  assert.ok(gestreckt > 1);
  await druecke();
  await page.clock.runFor(301);
  await druecke();
  assert.equal((await fenster(page)).streckung, gestreckt, 'more than 300 ms apart');
  await page.clock.runFor(300);
  await druecke();
  assert.equal((await fenster(page)).streckung, 1, 'within 300 ms');

  // Two points moving apart horizontally zoom the time axis in.
  await drehe(plot, 100, 10, 'anzahl', 20 * 1.15 ** 10);
  const vorher = await fenster(page);
  await beruehre('touchStart', [[plot.x - 20, plot.y], [plot.x + 20, plot.y]]);
  for (const halb of [40, 60, 80]) await beruehre('touchMove', [[plot.x - halb, plot.y], [plot.x + halb, plot.y]]);
  await beruehre('touchEnd', []);
  await warteAenderung(page, vorher);
  const nachher = await fenster(page);
  assert.ok(Math.abs(nachher.anzahl - Math.max(20, vorher.anzahl * 40 / 160)) < 1e-6, `${vorher.anzahl} → ${nachher.anzahl}`);
  assert.equal(nachher.streckung, 1);
});

test('a narrower window redraws at the next frame; below 560 px the price axis is 42 px wide', async (t) => {
  const { page } = await zeichnungsSeite(t, () => daten([LONG], null));
  await ladeChart(page);
  // `abstand` px from the canvas's right edge: on the price axis or in the plot?
  const drehe = async (abstand) => {
    const box = await page.locator('#chart-canvas').boundingBox();
    const vorher = await fenster(page);
    await page.mouse.move(box.x + box.width - abstand, box.y + 100);
    await page.mouse.wheel(0, 100);
    await warteAenderung(page, vorher);
    const nachher = await fenster(page);
    if (nachher.streckung !== vorher.streckung && nachher.anzahl === vorher.anzahl) return 'achse';
    if (nachher.anzahl !== vorher.anzahl && nachher.streckung === vorher.streckung) return 'plot';
    return `${JSON.stringify(vorher)} → ${JSON.stringify(nachher)}`;
  };
  const breit = await page.locator('#chart-canvas').boundingBox();
  assert.ok(breit.width >= 560, `${breit.width} px`);
  assert.equal(await drehe(60), 'achse');
  assert.equal(await drehe(80), 'plot');

  await page.setViewportSize({ width: 990, height: 900 });
  await page.waitForFunction((vorher) => {
    const c = document.getElementById('chart-canvas');
    return c.width !== vorher && c.width === Math.round(c.parentElement.clientWidth * devicePixelRatio);
  }, Math.round(breit.width));
  const schmal = await page.locator('#chart-canvas').boundingBox();
  assert.ok(schmal.width < 560 && schmal.width > 450, `${schmal.width} px`);
  assert.equal(await drehe(60), 'plot');
  assert.equal(await drehe(30), 'achse');
});
