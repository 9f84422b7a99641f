// The report's inline charts, each drawn twice: wide with 900 units and
// narrow with 420 (the style sheet shows one of the two).
import { endlich, geld, kurzerMonat, zahl } from './werte.js';

export const BREIT = { breite: 900, schrift: 10, klasse: 'bild-breit' };
export const SCHMAL = { breite: 420, schrift: 13, klasse: 'bild-schmal' };

const HOCH = 'var(--up, #3fae74)';
const TIEF = 'var(--down, #d05a52)';
const r = (wert) => Math.round(wert * 100) / 100;

function svg(klasse, breite, hoehe, inhalt, extra = '') {
  return `<svg class="bericht-bild ${klasse}" viewBox="0 0 ${r(breite)} ${hoehe}" role="img"${extra}>${inhalt}</svg>`;
}

export function zweifach(zeichne) {
  return zeichne(BREIT) + zeichne(SCHMAL);
}

// Where the mean lies, in bars: inside the bar that holds it, else after
// every bar that ends at or below it.
function mittelPosition(verteilung, mittel) {
  const i = verteilung.findIndex((b) => b.von <= mittel && mittel < b.bis);
  if (i >= 0) {
    const b = verteilung[i];
    return i + (b.bis > b.von ? (mittel - b.von) / (b.bis - b.von) : 0);
  }
  return verteilung.filter((b) => b.bis <= mittel).length;
}

export function verteilungsBild(verteilung, mittel, { breite, schrift, klasse }) {
  const n = verteilung.length;
  const slot = Math.max(breite === 900 ? 24 : 14, Math.floor(breite / n));
  const gesamt = slot * n;
  const groesste = Math.max(...verteilung.map((b) => b.anzahl), 1);
  const jederZweite = slot < 2.2 * schrift;
  let teile = '';
  verteilung.forEach((b, i) => {
    const h = (b.anzahl / groesste) * 130;
    const x = i * slot + 3;
    const farbe = b.von < 0 ? TIEF : HOCH;
    teile += `<rect x="${r(x)}" y="${r(150 - h)}" width="${r(slot - 6)}" height="${r(h)}" rx="2" style="fill:${farbe}"/>`;
    teile += `<text x="${r(i * slot + slot / 2)}" y="${r(150 - h - 5)}" font-size="${schrift}" text-anchor="middle" opacity="0.6">${b.anzahl}</text>`;
    if (!jederZweite || i % 2 === 0)
      teile += `<text x="${r(i * slot + slot / 2)}" y="168" font-size="${schrift}" text-anchor="middle" opacity="0.45">${zahl(b.von, 0)}</text>`;
  });
  if (endlich(mittel)) {
    const x = Math.min(Math.max(mittelPosition(verteilung, mittel) * slot, 2), gesamt - 2);
    teile += `<line class="bericht-mittel" x1="${r(x)}" y1="6" x2="${r(x)}" y2="150" style="stroke:var(--gold, #deb800)" stroke-width="1.5" stroke-dasharray="4 3"/>`;
    const links = x > gesamt - 6 * schrift;
    teile += `<text x="${r(links ? x - 4 : x + 4)}" y="14" font-size="${schrift + 0.5}" text-anchor="${links ? 'end' : 'start'}" style="fill:var(--gold, #deb800)">Ø ${zahl(mittel, 2)}</text>`;
  }
  return svg(klasse, gesamt, 180, teile);
}

export function kurvenBild(monate, { breite, schrift, klasse }) {
  const werte = [monate[0].start, ...monate.map((m) => m.ende)].map((w) => Math.log10(Math.max(endlich(w) ? w : 1, 1)));
  const min = Math.min(...werte);
  const max = Math.max(...werte);
  const spanne = max - min || 1;
  const schritt = breite / (werte.length - 1);
  const y = (w) => 170 - ((w - min) / spanne) * 150;
  let teile = '';
  for (let k = Math.ceil(min); k <= Math.floor(max); k += 1) {
    teile += `<line x1="0" y1="${r(y(k))}" x2="${breite}" y2="${r(y(k))}" stroke="currentColor" stroke-dasharray="3 6" opacity="0.18"/>`;
    teile += `<text x="2" y="${r(y(k) - 3)}" font-size="${schrift}" opacity="0.5">${geld(10 ** k)}</text>`;
  }
  const punkte = werte.map((w, i) => `${r(i * schritt)},${r(y(w))}`).join(' ');
  teile += `<polyline points="${punkte}" fill="none" style="stroke:${HOCH}" stroke-width="2.5"/>`;
  return svg(klasse, breite, 180, teile, ' preserveAspectRatio="none"');
}

export function monatsBild(monate, { breite, klasse }) {
  const n = monate.length;
  const schrift = breite === 900 ? 9.5 : 12.5;
  const slot = Math.max(breite === 900 ? 30 : 26, Math.floor(breite / n));
  const skala = Math.max(...monate.map((m) => Math.abs(endlich(m.rendite) ? m.rendite : 0)), 1);
  const jederZweite = slot < 2.4 * schrift;
  let teile = '';
  monate.forEach((m, i) => {
    const wert = endlich(m.rendite) ? m.rendite : 0;
    const h = Math.max((Math.abs(wert) / skala) * 78, 1);
    const y = wert >= 0 ? 100 - h : 100;
    teile += `<rect x="${r(i * slot + 3)}" y="${r(y)}" width="${r(slot - 6)}" height="${r(h)}" rx="2" style="fill:${wert >= 0 ? HOCH : TIEF}"/>`;
    if (!jederZweite || i % 2 === 0)
      teile += `<text x="${r(i * slot + slot / 2)}" y="118" font-size="${schrift}" text-anchor="middle" opacity="0.6">${kurzerMonat(m.monat)}</text>`;
  });
  return svg(klasse, slot * n, 126, teile);
}
