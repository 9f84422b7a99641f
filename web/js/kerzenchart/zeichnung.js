// One frame of the chart on its canvas: axes, grid, trade bands, entry
// lines, candles, arrows and the crosshair. Only the visible candles and the
// trades near them are touched, whatever the length of the history.
import {
  achsenStellenSchmal, preisStellen, zahl, preisText, tagText, uhrText, tagUhrText, utcVersatz, durchscheinend,
} from './format.js';
import { kerzeBei, tradesNahe, TAG_MS } from './suche.js';

export const SCHMAL_AB = 560;
export const ZEITACHSE = 26;
const ACHSE_BREIT = 72;
const ACHSE_SCHMAL = 42;
const STRICH = '\u2013';

// Plot geometry of a canvas `breite` × `hoehe` CSS pixels wide and high.
export function geometrie(breite, hoehe, anzahl) {
  const schmal = breite < SCHMAL_AB;
  const achse = schmal ? ACHSE_SCHMAL : ACHSE_BREIT;
  const pw = Math.max(0, breite - achse);
  const ph = Math.max(0, hoehe - ZEITACHSE);
  return { schmal, achse, pw, ph, b: pw / anzahl, breite, hoehe };
}

// Highest high and lowest low of the visible candles, widened, stretched
// about the centre and moved by the offset.
export function preisBereich(kerzen, i0, i1, skala) {
  let hoch = -Infinity;
  let tief = Infinity;
  for (let i = i0; i <= i1; i += 1) {
    if (kerzen[i][2] > hoch) hoch = kerzen[i][2];
    if (kerzen[i][3] < tief) tief = kerzen[i][3];
  }
  const spanne = hoch - tief;
  const rand = spanne > 0 ? spanne * 0.08 : Math.abs(hoch) * 0.01;
  let oben = hoch + rand;
  let unten = tief - rand;
  if (skala.streckung !== 1) {
    const mitte = (oben + unten) / 2;
    const halb = ((oben - unten) / 2) * skala.streckung;
    oben = mitte + halb;
    unten = mitte - halb;
  }
  if (skala.versatz !== 0) {
    const verschiebung = (oben - unten) * skala.versatz;
    oben += verschiebung;
    unten += verschiebung;
  }
  return { oben, unten };
}

// The price step of the grid: 1, 2 or 5 times a power of ten.
export function rasterSchritt(spanne) {
  const roh = spanne / 8;
  const k = 10 ** Math.floor(Math.log10(roh));
  return [1, 2, 5, 10].map((m) => m * k).find((s) => s >= roh) ?? 10 * k;
}

export function pfeilGroesse(b, schmal) {
  return schmal ? Math.min(12, Math.max(8, b * 0.6)) : Math.min(9, Math.max(5, b * 0.45));
}

function groesse(canvas) {
  const behaelter = canvas.parentElement ?? canvas;
  const breite = behaelter.clientWidth;
  const hoehe = behaelter.clientHeight;
  const dpr = globalThis.devicePixelRatio || 1;
  const w = Math.round(breite * dpr);
  const h = Math.round(hoehe * dpr);
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  // Writing the same size again would still dirty the layout every frame.
  if (canvas.style.width !== `${breite}px`) canvas.style.width = `${breite}px`;
  if (canvas.style.height !== `${hoehe}px`) canvas.style.height = `${hoehe}px`;
  const ctx = canvas.getContext('2d');
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, breite, hoehe);
  return { ctx, breite, hoehe };
}

function box(ctx, x, y, w, h, text, farben) {
  ctx.fillStyle = farben.kreuz;
  ctx.fillRect(x, y, w, h);
  ctx.fillStyle = farben.boxText;
  ctx.fillText(text, x + 4, y + h / 2);
}

// Draws one frame. `kreuz` is the pointer in CSS pixels or null. Answers the
// arrow points with their trades, the pulse place (or null), the plot
// geometry and the readout of the candle under the crosshair ('' without).
export function zeichne(canvas, { kerzen, index, intervall, fenster, skala, kreuz, farben }) {
  const { ctx, breite, hoehe } = groesse(canvas);
  const leer = { pfeile: [], puls: null, geo: null, auslesung: '' };
  const n = kerzen?.length ?? 0;
  if (n === 0 || breite <= 0 || hoehe <= 0) return leer;

  const geo = geometrie(breite, hoehe, fenster.anzahl);
  const { schmal, pw, ph, b } = geo;
  const { start } = fenster;
  const i0 = Math.max(0, Math.floor(start));
  const i1 = Math.min(n - 1, Math.ceil(start + fenster.anzahl));
  if (i0 > i1) return { ...leer, geo };
  const { oben, unten } = preisBereich(kerzen, i0, i1, skala);
  const spanne = oben - unten;
  const y = (preis) => ((oben - preis) / spanne) * ph;
  const x = (i) => (i - start + 0.5) * b;

  ctx.font = `${schmal ? 10 : 11}px monospace`;
  ctx.textBaseline = 'middle';
  ctx.lineWidth = 1;

  // Price grid with its labels beside the plot.
  const schritt = rasterSchritt(spanne);
  ctx.strokeStyle = farben.raster;
  ctx.fillStyle = farben.achse;
  ctx.beginPath();
  const beschriftungen = [];
  for (let p = Math.ceil(unten / schritt) * schritt; p <= oben; p += schritt) {
    const py = Math.round(y(p)) + 0.5;
    ctx.moveTo(0, py);
    ctx.lineTo(pw, py);
    beschriftungen.push([p, py]);
  }
  ctx.stroke();
  for (const [p, py] of beschriftungen) {
    ctx.fillText(zahl(p, schmal ? achsenStellenSchmal(p) : preisStellen(p)), pw + (schmal ? 4 : 6), py);
  }

  // Time grid every G candles, the date below.
  const g = Math.max(1, Math.round(110 / b));
  ctx.beginPath();
  const tage = [];
  for (let i = Math.ceil(i0 / g) * g; i <= i1; i += g) {
    const px = Math.round(x(i)) + 0.5;
    ctx.moveTo(px, 0);
    ctx.lineTo(px, ph);
    tage.push([i, px]);
  }
  ctx.stroke();
  for (const [i, px] of tage) ctx.fillText(tagText(kerzen[i][0] * 1000), px - 30, ph + ZEITACHSE / 2);

  ctx.save();
  ctx.beginPath();
  ctx.rect(0, 0, pw, ph);
  ctx.clip();

  // Trades near the window, then the open one.
  const vonMs = kerzen[i0][0] * 1000;
  const bisMs = (kerzen[i1][0] + intervall) * 1000 + TAG_MS;
  const nahe = tradesNahe(index, vonMs, bisMs);
  if (index.offen) nahe.push(index.offen);
  const idx = (tMs) => kerzeBei(kerzen, tMs / 1000);
  const lang = (e) => e.trade.richtung === 'Long';
  const farbe = (e) => (lang(e) ? farben.hoch : farben.tief);

  for (const e of nahe) {
    const ein = idx(e.ein);
    const aus = e.offen ? null : idx(e.aus);
    if (ein > i1 || (aus !== null && aus < i0)) continue;
    const links = Math.max(0, x(ein) - b / 2);
    const rechts = aus === null ? pw : Math.min(pw, x(aus) - b / 2);
    if (rechts <= links) continue;
    ctx.fillStyle = durchscheinend(farbe(e), lang(e) ? 0.13 : 0.16);
    ctx.fillRect(links, 0, rechts - links, ph);
  }

  ctx.lineWidth = 1.5;
  for (const e of nahe) {
    const ein = idx(e.ein);
    if (ein < i0 || ein > i1) continue;
    ctx.strokeStyle = durchscheinend(farbe(e), 0.8);
    ctx.beginPath();
    ctx.moveTo(x(ein), 0);
    ctx.lineTo(x(ein), ph);
    ctx.stroke();
  }

  // Candles: one path per colour, wick and body as rectangles.
  const koerper = Math.max(1, b * 0.7);
  const breiterKoerper = Math.round(koerper) > 1;
  for (const steigt of [true, false]) {
    ctx.beginPath();
    for (let i = i0; i <= i1; i += 1) {
      const k = kerzen[i];
      const o = k[1];
      const c = k[4];
      if ((c >= o) !== steigt) continue;
      const h = k[2];
      const l = k[3];
      // Whole pixels: sharper, and far cheaper to fill than fractional edges.
      const mx = Math.round(x(i));
      const yh = Math.round(y(h));
      ctx.rect(mx, yh, 1, Math.max(1, Math.round(y(l)) - yh));
      // A body one pixel wide lies inside its wick's column.
      if (!breiterKoerper) continue;
      const yo = Math.round(y(Math.max(o, c)));
      ctx.rect(Math.round(mx + 0.5 - koerper / 2), yo, Math.round(koerper), Math.max(1, Math.round(y(Math.min(o, c))) - yo));
    }
    ctx.fillStyle = steigt ? farben.hoch : farben.tief;
    ctx.fill();
  }

  // Arrows, with the point a hit is measured from.
  const s = pfeilGroesse(b, schmal);
  const pfeile = [];
  const ersteZeit = kerzen[i0][0] * 1000 - TAG_MS;
  const letzteZeit = kerzen[i1][0] * 1000 + TAG_MS;
  ctx.lineWidth = schmal ? 3 : 2;
  ctx.strokeStyle = '#111';
  for (const e of nahe) {
    if (e.ein < ersteZeit || e.ein > letzteZeit) continue;
    const ein = idx(e.ein);
    if (ein < i0 || ein > i1) continue;
    const px = x(ein);
    const hoch = lang(e);
    const spitze = hoch ? y(kerzen[ein][3]) + 6 : y(kerzen[ein][2]) - 6;
    const richtung = hoch ? 1 : -1;
    const basis = spitze + richtung * 1.6 * s;
    ctx.beginPath();
    ctx.moveTo(px, spitze);
    ctx.lineTo(px - s, basis);
    ctx.lineTo(px + s, basis);
    ctx.closePath();
    ctx.fillStyle = farbe(e);
    ctx.fill();
    ctx.stroke();
    pfeile.push({ x: px, y: spitze + richtung * s, trade: e.trade, offen: e.offen, lang: hoch });
  }
  ctx.restore();

  const letzter = pfeile.at(-1);
  const puls = letzter && letzter.trade === index.neuester ? { x: letzter.x, y: letzter.y, kurz: !letzter.lang } : null;

  let auslesung = '';
  if (kreuz && kreuz.x >= 0 && kreuz.x < pw && kreuz.y >= 0 && kreuz.y < ph) {
    ctx.save();
    ctx.strokeStyle = farben.kreuz;
    ctx.lineWidth = 1;
    ctx.setLineDash([3, 3]);
    ctx.beginPath();
    ctx.moveTo(0, kreuz.y);
    ctx.lineTo(pw, kreuz.y);
    ctx.moveTo(kreuz.x, 0);
    ctx.lineTo(kreuz.x, ph);
    ctx.stroke();
    ctx.restore();

    box(ctx, pw, kreuz.y - 9, geo.achse, 18, preisText(oben - (kreuz.y / ph) * spanne), farben);

    const k = Math.min(n - 1, Math.max(0, Math.floor(start + kreuz.x / b)));
    const [t, o, h, l, c] = kerzen[k];
    const text = `${tagText(t * 1000)} ${uhrText(t * 1000)}${STRICH}${uhrText((t + intervall) * 1000)} (${utcVersatz(t * 1000)})`;
    const w = ctx.measureText(text).width + 8;
    const bx = Math.max(0, Math.min(pw - w, kreuz.x - w / 2));
    box(ctx, bx, ph + 1, w, 24, text, farben);
    auslesung = [tagUhrText(t * 1000), `O ${preisText(o)}`, `H ${preisText(h)}`, `L ${preisText(l)}`, `C ${preisText(c)}`].join('  ');
  }
  return { pfeile, puls, geo, auslesung };
}
