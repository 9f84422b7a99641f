// The card "Auf einen Blick": three tiles, the result curve with its
// tooltip and the bars per day, week or month, drawn as SVG at the view's
// chart width.
import { maskiere } from '../../maskiere.js';
import { uebersetze, datumsLocale } from '../../uebersetzung.js';
import {
  schoeneSkala, zeitTicks, kurvenPunkte, gruppiereTage,
} from './skala.js';
import { betrag, zahl } from './betraege.js';
import { liste, kontoName } from './zustand.js';

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));
const STRICH = '—';
const LINKS = 64;
const RECHTS = 12;
const KURVE = { hoehe: 190, oben: 14, unten: 158 };
const BALKEN = { hoehe: 172, oben: 20, unten: 124 };
const RADIUS = 46;
const UMFANG = 2 * Math.PI * RADIUS;

const r1 = (n) => Math.round(n * 10) / 10;
const vorzeichenKlasse = (wert) => (wert >= 0 ? 'is-up' : 'is-down');

// ---------- tiles ----------

function ring(anteil, mitte, unter) {
  const bogen = anteil === null
    ? ''
    : `<circle class="blick-bogen is-up" cx="60" cy="60" r="${RADIUS}" stroke-dasharray="${r1(anteil * UMFANG)} ${r1(UMFANG)}" transform="rotate(-90 60 60)"/>`;
  const texte = unter
    ? `<text class="blick-kreis-zahl" x="60" y="63" text-anchor="middle">${maskiere(mitte)}</text>
       <text class="blick-kreis-unter" x="60" y="81" text-anchor="middle">${maskiere(unter)}</text>`
    : `<text class="blick-kreis-zahl" x="60" y="68" text-anchor="middle">${maskiere(mitte)}</text>`;
  return `<svg class="blick-kreis" viewBox="0 0 120 120" width="120" height="120" aria-hidden="true">
      <circle class="blick-bogen ${anteil === null ? 'is-leer' : 'is-down'}" cx="60" cy="60" r="${RADIUS}"/>
      ${bogen}${texte}
    </svg>`;
}

function legende(eintraege) {
  return `<div class="blick-legende">${eintraege.map(([klasse, name, wert]) => `<div class="blick-zeile">
      <span class="blick-punkt ${klasse}"></span><span>${maskiere(name)}</span><span class="mono">${maskiere(wert)}</span>
    </div>`).join('')}</div>`;
}

export function profitFaktor(a) {
  const verluste = Math.abs(a.summe_verluste ?? 0);
  const gewinne = a.summe_gewinne ?? 0;
  if (verluste > 0) return zahl(gewinne / verluste);
  return gewinne > 0 ? '∞' : STRICH;
}

function kacheln(a, waehrung) {
  const trefferAnteil = a.trades > 0 ? a.gewinner / a.trades : null;
  const quote = trefferAnteil === null ? STRICH : `${zahl(trefferAnteil * 100, { stellen: 0 })} %`;
  const summe = (a.summe_gewinne ?? 0) + Math.abs(a.summe_verluste ?? 0);
  const gvAnteil = summe > 0 ? (a.summe_gewinne ?? 0) / summe : null;
  const ohne = (wert) => betrag(wert);
  const jeTrade = (name, anzahl, wert, klasse) => `<div class="blick-zeile">
      <span>${t(name)}</span><span class="mono ${anzahl > 0 ? klasse : ''}">${maskiere(anzahl > 0 ? ohne(wert) : STRICH)}</span>
    </div>`;
  return `<div class="blick-grid">
      <div class="blick-kachel">
        <h3>${t('history.blick_quote')}</h3>
        ${ring(trefferAnteil, quote)}
        ${legende([['is-up', uebersetze('history.blick_winners'), String(a.gewinner)], ['is-down', uebersetze('history.blick_losers'), String(a.verlierer)]])}
      </div>
      <div class="blick-kachel">
        <h3>${t('history.blick_gains_losses')}</h3>
        ${ring(gvAnteil, profitFaktor(a), uebersetze('history.blick_pf'))}
        ${legende([['is-up', uebersetze('history.blick_gains'), ohne(a.summe_gewinne)], ['is-down', uebersetze('history.blick_losses'), ohne(a.summe_verluste)]])}
      </div>
      <div class="blick-kachel blick-je-trade">
        <h3>${t('history.blick_per_trade', { waehrung })}</h3>
        ${jeTrade('history.blick_avg_win', a.gewinner, a.summe_gewinne / a.gewinner, 'text-up')}
        ${jeTrade('history.blick_avg_loss', a.verlierer, a.summe_verluste / a.verlierer, 'text-down')}
        ${jeTrade('history.blick_max_win', a.gewinner, a.groesster_gewinn, 'text-up')}
        ${jeTrade('history.blick_max_loss', a.verlierer, a.groesster_verlust, 'text-down')}
      </div>
    </div>`;
}

// ---------- shared drawing ----------

function skalaZeichnung(skala, y, breite) {
  const stellen = skala.schritt < 1 ? 2 : 0;
  return skala.linien.map((wert) => `<line class="blick-gitter" x1="${LINKS}" x2="${breite - RECHTS}" y1="${r1(y(wert))}" y2="${r1(y(wert))}"/>
      <text class="blick-achse" x="${LINKS - 6}" y="${r1(y(wert) + 4)}" text-anchor="end">${maskiere(zahl(wert, { stellen, vorzeichen: true }))}</text>`).join('');
}

const zwei = (n) => String(n).padStart(2, '0');
const tagMonat = (d) => `${zwei(d.getDate())}.${zwei(d.getMonth() + 1)}.`;

function tickText(art, zeit) {
  const d = new Date(zeit);
  if (art === 'monat') return d.toLocaleDateString(datumsLocale(), { month: 'short', year: '2-digit' });
  if (art === 'tag') return tagMonat(d);
  return `${zwei(d.getHours())}:${zwei(d.getMinutes())}`;
}

// ---------- the curve ----------

function kurve(a, z, waehrung) {
  const punkte = kurvenPunkte(liste(a.verlauf));
  z.punkte = [];
  if (punkte.length < 2) return '';
  const breite = z.breite;
  const t0 = punkte[0].zeit;
  const t1 = Math.max(punkte[punkte.length - 1].zeit, t0 + 1);
  const werte = punkte.map((p) => p.wert);
  const skala = schoeneSkala(Math.min(0, ...werte), Math.max(0, ...werte));
  const x = (zeit) => LINKS + ((zeit - t0) / (t1 - t0)) * (breite - RECHTS - LINKS);
  const y = (wert) => KURVE.unten - ((wert - skala.unten) / (skala.oben - skala.unten)) * (KURVE.unten - KURVE.oben);
  z.punkte = punkte.map((p) => ({ x: x(p.zeit), y: y(p.wert), zeit: p.zeit, wert: p.wert }));
  const nullY = r1(y(0));
  const linie = z.punkte.map((p, i) => `${i ? 'L' : 'M'}${r1(p.x)},${r1(p.y)}`).join('');
  const erster = z.punkte[0];
  const letzter = z.punkte[z.punkte.length - 1];
  const flaeche = `${linie}L${r1(letzter.x)},${nullY}L${r1(erster.x)},${nullY}Z`;

  const { art, ticks } = zeitTicks(t0, t1);
  const unterY = KURVE.unten + 16;
  const zeitachse = [`<text class="blick-achse" x="${LINKS}" y="${unterY}" text-anchor="start">${maskiere(tagMonat(new Date(t0)))}</text>`];
  for (const zeit of ticks) {
    const tx = x(zeit);
    if (tx <= LINKS + 56 || tx >= breite - RECHTS - 18) continue;
    zeitachse.push(`<line class="blick-gitter is-senkrecht" x1="${r1(tx)}" x2="${r1(tx)}" y1="${KURVE.oben}" y2="${KURVE.unten}"/>
      <text class="blick-achse" x="${r1(tx)}" y="${unterY}" text-anchor="middle">${maskiere(tickText(art, zeit))}</text>`);
  }

  const vorletzter = z.punkte[z.punkte.length - 2];
  const endY = vorletzter.y < letzter.y
    ? Math.min(letzter.y + 18, KURVE.unten - 4)
    : Math.max(letzter.y - 10, KURVE.oben + 10);
  const endText = betrag(letzter.wert, { einheit: waehrung });
  const titel = uebersetze('history.blick_curve');
  return `<div class="blick-diagramm" data-diagramm="kurve">
      <h3>${maskiere(titel)}</h3>
      <svg class="blick-kurve" viewBox="0 0 ${breite} ${KURVE.hoehe}" width="100%" role="img" aria-label="${maskiere(`${titel}: ${endText}`)}">
        <defs>
          <clipPath id="blick-ueber"><rect x="0" y="0" width="${breite}" height="${nullY}"/></clipPath>
          <clipPath id="blick-unter"><rect x="0" y="${nullY}" width="${breite}" height="${r1(KURVE.hoehe - nullY)}"/></clipPath>
        </defs>
        ${skalaZeichnung(skala, y, breite)}
        ${zeitachse.join('')}
        <path class="blick-flaeche is-up" clip-path="url(#blick-ueber)" d="${flaeche}"/>
        <path class="blick-flaeche is-down" clip-path="url(#blick-unter)" d="${flaeche}"/>
        <line class="blick-null" x1="${LINKS}" x2="${breite - RECHTS}" y1="${nullY}" y2="${nullY}"/>
        <path class="blick-linie is-up" clip-path="url(#blick-ueber)" d="${linie}"/>
        <path class="blick-linie is-down" clip-path="url(#blick-unter)" d="${linie}"/>
        <circle class="blick-ende ${vorzeichenKlasse(letzter.wert)}" cx="${r1(letzter.x)}" cy="${r1(letzter.y)}" r="3.5"/>
        <text class="blick-endwert ${vorzeichenKlasse(letzter.wert)}" x="${r1(letzter.x - 8)}" y="${r1(endY)}" text-anchor="end">${maskiere(endText)}</text>
        <g class="blick-tipp" aria-hidden="true">
          <rect rx="4" ry="4"/><circle r="3.5"/><text text-anchor="middle"></text>
        </g>
        <rect class="blick-fang" x="${LINKS}" y="${KURVE.oben}" width="${breite - RECHTS - LINKS}" height="${KURVE.unten - KURVE.oben}" fill="transparent"/>
      </svg>
    </div>`;
}

// The tooltip follows the pointer to the drawn point nearest in x.
export function zeigeTipp(svg, punkte, clientX, waehrung) {
  const tipp = svg.querySelector('.blick-tipp');
  if (!tipp || !punkte.length) return;
  const box = svg.getBoundingClientRect();
  const breite = svg.viewBox.baseVal.width;
  const sx = ((clientX - box.left) / (box.width || 1)) * breite;
  let naechster = punkte[0];
  for (const p of punkte) if (Math.abs(p.x - sx) < Math.abs(naechster.x - sx)) naechster = p;
  const d = new Date(naechster.zeit);
  const text = `${tagMonat(d).slice(0, -1)} ${zwei(d.getHours())}:${zwei(d.getMinutes())} · ${betrag(naechster.wert, { einheit: waehrung })}`;
  const tx = Math.min(Math.max(naechster.x, LINKS + 110), breite - RECHTS - 110);
  const ty = naechster.y < KURVE.oben + 40 ? naechster.y + 28 : naechster.y - 16;
  const [rahmen, punkt, schrift] = [tipp.querySelector('rect'), tipp.querySelector('circle'), tipp.querySelector('text')];
  punkt.setAttribute('cx', r1(naechster.x));
  punkt.setAttribute('cy', r1(naechster.y));
  schrift.setAttribute('x', r1(tx));
  schrift.setAttribute('y', r1(ty));
  schrift.textContent = text;
  let maß = { x: tx - 60, y: ty - 12, width: 120, height: 14 };
  try {
    maß = schrift.getBBox();
  } catch { /* not laid out */ }
  rahmen.setAttribute('x', r1(maß.x - 8));
  rahmen.setAttribute('y', r1(maß.y - 4));
  rahmen.setAttribute('width', r1(maß.width + 16));
  rahmen.setAttribute('height', r1(maß.height + 8));
  tipp.classList.add('is-an');
}

export function versteckeTipp(svg) {
  svg.querySelector('.blick-tipp')?.classList.remove('is-an');
}

// ---------- the bars ----------

function gruppenTexte(art, start) {
  const locale = datumsLocale();
  const voll = start.toLocaleDateString(locale, { day: '2-digit', month: '2-digit', year: 'numeric' });
  if (art === 'tag') return { label: tagMonat(start), titel: voll };
  if (art === 'woche') return { label: tagMonat(start), titel: uebersetze('history.blick_week_of', { datum: voll }) };
  return {
    label: start.toLocaleDateString(locale, { month: 'short', year: '2-digit' }),
    titel: start.toLocaleDateString(locale, { month: 'long', year: 'numeric' }),
  };
}

const BALKEN_TITEL = { tag: 'history.blick_per_day', woche: 'history.blick_per_week', monat: 'history.blick_per_month' };

function balken(a, z, waehrung) {
  const { art, gruppen } = gruppiereTage(liste(a.je_tag));
  if (!gruppen.length) return '';
  const breite = z.breite;
  const werte = gruppen.map((g) => g.wert);
  const skala = schoeneSkala(Math.min(0, ...werte), Math.max(0, ...werte));
  const y = (wert) => BALKEN.unten - ((wert - skala.unten) / (skala.oben - skala.unten)) * (BALKEN.unten - BALKEN.oben);
  const nullY = y(0);
  const platz = (breite - RECHTS - LINKS) / gruppen.length;
  const balkenBreite = Math.min(46, Math.max(2, platz * 0.6));
  const mitWerten = gruppen.length <= 16;
  const jedes = Math.ceil(gruppen.length / 12);
  const teile = gruppen.map((g, i) => {
    const mitte = LINKS + platz * (i + 0.5);
    const hoehe = Math.max(1.5, Math.abs(y(g.wert) - nullY));
    const oben = g.wert >= 0 ? nullY - hoehe : nullY;
    const { label, titel } = gruppenTexte(art, g.start);
    const klasse = vorzeichenKlasse(g.wert);
    let html = `<rect class="blick-balken ${klasse}" x="${r1(mitte - balkenBreite / 2)}" y="${r1(oben)}" width="${r1(balkenBreite)}" height="${r1(hoehe)}" rx="3"><title>${maskiere(`${titel}: ${betrag(g.wert, { einheit: waehrung })}`)}</title></rect>`;
    if (mitWerten) {
      const wy = g.wert >= 0 ? oben - 6 : oben + hoehe + 15;
      html += `<text class="blick-balkenwert ${klasse}" x="${r1(mitte)}" y="${r1(wy)}" text-anchor="middle">${maskiere(betrag(g.wert))}</text>`;
    }
    if (i % jedes === 0) html += `<text class="blick-achse" x="${r1(mitte)}" y="${BALKEN.unten + 18}" text-anchor="middle">${maskiere(label)}</text>`;
    return html;
  });
  const titel = uebersetze(BALKEN_TITEL[art]);
  return `<div class="blick-diagramm" data-diagramm="balken" data-art="${art}">
      <h3>${maskiere(titel)}</h3>
      <svg class="blick-balken-bild" viewBox="0 0 ${breite} ${BALKEN.hoehe}" width="100%" role="img" aria-label="${maskiere(titel)}">
        ${skalaZeichnung(skala, y, breite)}
        <line class="blick-null" x1="${LINKS}" x2="${breite - RECHTS}" y1="${r1(nullY)}" y2="${r1(nullY)}"/>
        ${teile.join('')}
      </svg>
    </div>`;
}

// ---------- the card ----------

export function blickKarte(z, waehrung) {
  const daten = z.daten;
  const a = daten.auswertung;
  const konto = z.konto ? kontoName(daten, z.konto) : uebersetze('history.all_bots');
  const jahr = daten.jahr === 0 ? uebersetze('history.all_years') : String(daten.jahr);
  const kopf = `${konto} · ${jahr} · ${uebersetze('history.blick_trades')}: ${a.trades}`;
  return `<section class="card blick" data-karte="blick">
      <div class="row row-between"><h2>${t('history.blick_title')}</h2><span class="desc">${maskiere(kopf)}</span></div>
      ${kacheln(a, waehrung)}
      <p class="hint blick-hinweis">${a.trades > 0 ? t('history.blick_hint') : t('history.blick_none')}</p>
      ${kurve(a, z, waehrung)}
      ${balken(a, z, waehrung)}
    </section>`;
}
