// The overview's diagram card "So hängt alles zusammen": who does what, how
// each part is protected, and what happens in six cases. The card draws
// itself from the diagram state; pointer and focus only swap the
// explanation beside a box, clicks redraw this card alone, so moving the
// mouse never re-renders the whole overview.
import { uebersetze, uebersetzeListe } from '../../uebersetzung.js';
import { maskiere } from '../../maskiere.js';
import { leseEinstellung, schreibeEinstellung } from '../../aufrufe.js';
import {
  BREITE, HOEHE, KNOTEN, KNOTEN_HOEHE, KNOTEN_RADIUS, RAHMEN, SERVER, SERVER_BOX, PFEILE, FAELLE, MODI,
  fall as fallDaten, istKnoten, box,
} from './schaubild_daten.js';

export const EINSTELLUNG = 'uebersicht_schaubild';
const KARTE = '[data-karte="schaubild"]';
// An explanation goes above a box whose bottom lies below this line, else
// below it; it aligns to the right edge of a box centred right of the other.
const UNTERE_ZONE = 380;
const RECHTE_HAELFTE = 400;
const TIPP_ABSTAND = 8; // pixels between a box and its explanation

export function neuesSchaubild() {
  return { offen: null, modus: 'wer', sel: 'tv', fest: false, fall: null, tipp: null };
}

// "auf" and "zu" are the trader's own choice; anything else leaves the
// default (open while there is no bot).
export async function ladeSchaubildEinstellung(sb) {
  const wert = await leseEinstellung(EINSTELLUNG);
  if (wert === 'auf') sb.offen = true;
  else if (wert === 'zu') sb.offen = false;
}

export function istOffen(sb, botsDa) {
  return sb.offen ?? !botsDa;
}

// ---------- texts ----------

const t = (schluessel, werte) => maskiere(uebersetze(`schaubild.${schluessel}`, werte));
// A text that may be missing for a part (the frame has no subtitles).
const teilText = (id, feld) => uebersetze(`schaubild.k.${id}.${feld}`, { defaultValue: '' });
const teilListe = (id, feld) => uebersetzeListe(`schaubild.k.${id}.${feld}`).filter((s) => typeof s === 'string');
const fallListe = (id, feld) => uebersetzeListe(`schaubild.f.${id}.${feld}`).filter((s) => typeof s === 'string');

function liste(eintraege, klasse) {
  if (eintraege.length === 0) return '';
  return `<ul class="sb-liste ${klasse}">${eintraege.map((e) => `<li>${maskiere(e)}</li>`).join('')}</ul>`;
}

// ---------- what is shown ----------

// The colour of a box: a case paints protecting boxes green, failing ones
// red and dims the rest; without one the security mode paints every box
// with protections green, else a box shows whether it is the trader's own.
export function knotenFarbe(sb, k) {
  const f = fallDaten(sb.fall);
  if (f) {
    if (f.schuetzt.includes(k.id)) return 'gruen';
    if (f.faellt.includes(k.id)) return 'rot';
    return 'gedimmt';
  }
  if (sb.modus === 'sicher' && teilListe(k.id, 'x').length > 0) return 'gruen';
  return k.art;
}

// The frame: open (red, dashed) when the case takes the server down, or in
// the security mode without a case since the server is the one open point.
export function rahmenNotiz(sb) {
  const f = fallDaten(sb.fall);
  if (f) return f.serverFaellt ? 'server_faellt' : null;
  if (sb.modus === 'sicher' && teilListe(SERVER, 'offen').length > 0) return 'server_offen';
  return null;
}

// The part whose explanation shows: none with a case, else the one under
// the pointer or focus, else the held one.
export function erklaerterTeil(sb) {
  if (fallDaten(sb.fall)) return null;
  if (istKnoten(sb.tipp)) return sb.tipp;
  if (sb.fest && istKnoten(sb.sel)) return sb.sel;
  return null;
}

const prozent = (wert, ganz) => `${((wert / ganz) * 100).toFixed(2)}%`;

// Where the explanation of a part goes, in percent of the drawing: aligned
// to the box's right edge on the right half, else to its left edge; above a
// box low in the drawing, else below it. `senkrecht` ("oben" / "unten")
// overrides the vertical choice when the default does not fit the screen.
export function tippLage(id, senkrecht = null) {
  const b = box(id);
  if (!b) return null;
  const rechts = b.x + b.breite;
  const unten = b.y + b.hoehe;
  const waagrecht = b.x + b.breite / 2 > RECHTE_HAELFTE
    ? { seite: 'right', wert: prozent(BREITE - rechts, BREITE) }
    : { seite: 'left', wert: prozent(b.x, BREITE) };
  const lage = senkrecht ?? (unten > UNTERE_ZONE ? 'oben' : 'unten');
  const hoch = lage === 'oben'
    ? { seite: 'bottom', wert: `calc(${prozent(HOEHE - b.y, HOEHE)} + ${TIPP_ABSTAND}px)` }
    : { seite: 'top', wert: `calc(${prozent(unten, HOEHE)} + ${TIPP_ABSTAND}px)` };
  return { lage, stil: `${waagrecht.seite}:${waagrecht.wert};${hoch.seite}:${hoch.wert}` };
}

// The vertical choice the fit rule made, per diagram state: {id, lage}.
const angepasst = new WeakMap();

function tippHtml(sb) {
  const id = erklaerterTeil(sb);
  if (!id) return '';
  const anpassung = angepasst.get(sb);
  const { lage, stil } = tippLage(id, anpassung?.id === id ? anpassung.lage : null);
  const schutz = teilListe(id, 'x');
  const offen = teilListe(id, 'offen');
  const sicherheit = sb.modus === 'sicher' && (schutz.length > 0 || offen.length > 0)
    ? `<div class="sb-schutz"><strong>${t('geschuetzt')}</strong>${liste(schutz, 'sb-gruen')}${
      offen.length ? `<p class="sb-rot sb-offen-titel">${t('offen')}</p>${liste(offen, 'sb-rot')}` : ''}</div>`
    : '';
  return `<div class="sb-tipp" role="tooltip" data-tipp="${maskiere(id)}" data-lage="${lage}" style="${stil}">
    <strong class="sb-tipp-titel">${maskiere(teilText(id, 't'))}</strong>
    <p>${maskiere(teilText(id, 'w'))}</p>
    <p class="sb-ohne">${maskiere(teilText(id, 'o'))}</p>${sicherheit}
  </div>`;
}

function knotenHtml(sb, k) {
  const farbe = knotenFarbe(sb, k);
  const gewaehlt = sb.fest && sb.sel === k.id;
  const sicherZeile = sb.modus === 'sicher' && !fallDaten(sb.fall) ? teilText(k.id, 'z') : '';
  const unterzeile = sicherZeile || teilText(k.id, 's');
  const mitte = k.x + k.breite / 2;
  const titel = teilText(k.id, 't');
  return `<g class="sb-knoten${gewaehlt ? ' sb-gewaehlt' : ''}" data-aktion="sb-knoten" data-knoten="${k.id}" data-farbe="${farbe}"`
    + ` tabindex="0" role="button" aria-pressed="${gewaehlt}" aria-label="${maskiere(titel)}">`
    + `<rect x="${k.x}" y="${k.y}" width="${k.breite}" height="${KNOTEN_HOEHE}" rx="${KNOTEN_RADIUS}"/>`
    + `<text class="sb-t" x="${mitte}" y="${k.y + 23}" text-anchor="middle">${maskiere(titel)}</text>`
    + `<text class="sb-s" x="${mitte}" y="${k.y + 42}" text-anchor="middle">${maskiere(unterzeile)}</text></g>`;
}

function rahmenHtml(sb) {
  const notiz = rahmenNotiz(sb);
  const gewaehlt = sb.fest && sb.sel === SERVER;
  const r = RAHMEN;
  const titel = uebersetze('schaubild.server');
  return `<g class="sb-rahmen${gewaehlt ? ' sb-gewaehlt' : ''}" data-rahmen="${notiz ? 'offen' : 'zu'}">`
    + `<rect class="sb-rahmen-linie" x="${r.x}" y="${r.y}" width="${r.breite}" height="${r.hoehe}" rx="${r.radius}"/>`
    + `<g class="sb-knoten sb-server" data-aktion="sb-knoten" data-knoten="${SERVER}" tabindex="0" role="button"`
    + ` aria-pressed="${gewaehlt}" aria-label="${maskiere(titel)}">`
    + `<rect class="sb-server-feld" x="${SERVER_BOX.x}" y="${SERVER_BOX.y}" width="${SERVER_BOX.breite}" height="${SERVER_BOX.hoehe}" rx="${r.radius}"/>`
    + `<text class="sb-rahmen-titel" x="${r.titel.x}" y="${r.titel.y}">${maskiere(titel)}</text></g>`
    + (notiz ? `<text class="sb-notiz" x="${r.notiz.x}" y="${r.notiz.y}" text-anchor="end">${t(notiz)}</text>` : '')
    + '</g>';
}

function zeichnungHtml(sb) {
  const pfeile = PFEILE.map((d) => `<path d="${d}" marker-end="url(#sb-spitze)"/>`).join('');
  return `<svg class="sb-zeichnung" viewBox="0 0 ${BREITE} ${HOEHE}" role="img" aria-label="${t('titel')}">`
    + '<defs><marker id="sb-spitze" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7"'
    + ' orient="auto-start-reverse"><path d="M0 0L10 5L0 10z"/></marker></defs>'
    + rahmenHtml(sb)
    + `<g class="sb-pfeile">${pfeile}</g>`
    + KNOTEN.map((k) => knotenHtml(sb, k)).join('')
    + '</svg>';
}

function antwortHtml(sb) {
  const f = fallDaten(sb.fall);
  if (!f) return '';
  const titel = uebersetze(`schaubild.f.${f.id}.t`);
  return `<div class="sb-antwort" data-fall="${f.id}">
    <strong>${t('fall_frage', { fall: titel })}</strong>
    ${liste(fallListe(f.id, 'ok'), 'sb-gruen')}${liste(fallListe(f.id, 'offen'), 'sb-rot')}
  </div>`;
}

function legende(sb) {
  if (fallDaten(sb.fall)) return 'legende_fall';
  return sb.modus === 'sicher' ? 'legende_sicher' : 'legende_wer';
}

// The whole card. `botsDa` decides the default of an undecided state;
// both options are kept on the card so a redraw of it alone matches.
export function schaubildKarte(sb, { botsDa = false, handheld = false } = {}) {
  const offen = istOffen(sb, botsDa);
  const kopf = `<h2 class="sb-kopf"><button type="button" class="sb-klapp" data-aktion="sb-klapp" aria-expanded="${offen}">`
    + `<span class="sb-pfeil" aria-hidden="true">${offen ? '▾' : '▸'}</span> ${t('titel')}</button></h2>`;
  const daten = `data-karte="schaubild" data-offen="${offen ? 1 : 0}" data-bots="${botsDa ? 1 : 0}" data-handheld="${handheld ? 1 : 0}"`;
  if (!offen) return `<section class="card sb-karte" ${daten}>${kopf}</section>`;
  const mitFall = Boolean(fallDaten(sb.fall));
  const modi = MODI.map((m) => {
    const aktiv = !mitFall && sb.modus === m;
    return `<button type="button" class="btn btn-inline sb-modus" data-aktion="sb-modus" data-modus="${m}" aria-pressed="${aktiv}">${t(`modus_${m}`)}</button>`;
  }).join('');
  const faelle = FAELLE.map((f) => {
    const gewaehlt = sb.fall === f.id;
    return `<button type="button" class="btn btn-inline sb-fall" data-aktion="sb-fall" data-fall="${f.id}" aria-pressed="${gewaehlt}">${maskiere(uebersetze(`schaubild.f.${f.id}.t`))}</button>`;
  }).join('');
  return `<section class="card sb-karte" ${daten}>${kopf}
    <p class="hint sb-hinweis">${t(handheld ? 'hinweis_handy' : 'hinweis')}</p>
    <div class="sb-modi" role="group">${modi}</div>
    <div class="sb-faelle" role="group" aria-label="${t('faelle')}"><span class="sb-faelle-titel">${t('faelle')}</span>${faelle}</div>
    ${antwortHtml(sb)}
    <div class="sb-bild">${zeichnungHtml(sb)}${tippHtml(sb)}</div>
    <p class="hint sb-legende">${t(legende(sb))}</p>
  </section>`;
}

// ---------- actions ----------

// Clicking a part holds its explanation, clicking the held part again lets
// it go; either way a chosen case gives way to the part.
export function waehleTeil(sb, id) {
  if (!istKnoten(id)) return;
  if (sb.fest && sb.sel === id) sb.fest = false;
  else {
    sb.sel = id;
    sb.fest = true;
  }
  sb.fall = null;
}

export function waehleFall(sb, id) {
  if (!fallDaten(id)) return;
  sb.fall = sb.fall === id ? null : id;
}

// A mode button leaves a chosen case, else it would change nothing visible.
export function waehleModus(sb, modus) {
  if (!MODI.includes(modus)) return;
  sb.modus = modus;
  sb.fall = null;
}

// ---------- fitting the explanation into view ----------

function sichtbarerBereich(element) {
  let oben = 0;
  let unten = window.innerHeight;
  for (let el = element.parentElement; el; el = el.parentElement) {
    const ueberlauf = getComputedStyle(el).overflowY;
    if (ueberlauf === 'auto' || ueberlauf === 'scroll' || ueberlauf === 'hidden') {
      const r = el.getBoundingClientRect();
      oben = Math.max(oben, r.top);
      unten = Math.min(unten, r.bottom);
    }
  }
  return { oben, unten };
}

// When the placed explanation sticks out of the visible area, it goes to
// the side of the box with more room.
function passeTippAn(karte, sb) {
  const tipp = karte?.querySelector('.sb-tipp');
  if (!tipp) return;
  const id = tipp.dataset.tipp;
  const teil = karte.querySelector(id === SERVER ? '.sb-server-feld' : `[data-knoten="${id}"] rect`);
  if (!teil) return;
  const bereich = sichtbarerBereich(tipp);
  const r = tipp.getBoundingClientRect();
  if (r.top >= bereich.oben && r.bottom <= bereich.unten) return;
  const k = teil.getBoundingClientRect();
  const lage = k.top - bereich.oben > bereich.unten - k.bottom ? 'oben' : 'unten';
  if (lage === tipp.dataset.lage) return;
  angepasst.set(sb, { id, lage });
  const neu = tippLage(id, lage);
  tipp.dataset.lage = neu.lage;
  tipp.setAttribute('style', neu.stil);
}

// ---------- wiring ----------

const knotenVon = (ziel) => ziel?.closest?.('[data-aktion="sb-knoten"]') ?? null;

// Binds the card's handlers on `wurzel` by delegation and answers the
// function that removes them and forgets the pointer's explanation.
// `vorgabe` ({botsDa, handheld}, getters welcome) is read only when no card
// is drawn; otherwise the card's own record of its last render decides.
export function verdrahteSchaubild(wurzel, sb, vorgabe = {}) {
  let zeichnet = false;
  const karte = () => wurzel.querySelector(KARTE);
  const optionen = (el) => ({
    botsDa: el ? el.dataset.bots === '1' : Boolean(vorgabe.botsDa),
    handheld: el ? el.dataset.handheld === '1' : Boolean(vorgabe.handheld),
  });

  const zeichneKarte = () => {
    const alt = karte();
    if (!alt) return;
    const fokus = alt.contains(document.activeElement) ? document.activeElement : null;
    const wieder = fokus?.dataset?.knoten ? `[data-knoten="${fokus.dataset.knoten}"]`
      : fokus?.dataset?.aktion ? `[data-aktion="${fokus.dataset.aktion}"]${
        fokus.dataset.modus ? `[data-modus="${fokus.dataset.modus}"]` : ''}${
        fokus.dataset.fall ? `[data-fall="${fokus.dataset.fall}"]` : ''}` : null;
    zeichnet = true;
    try {
      alt.outerHTML = schaubildKarte(sb, optionen(alt));
      const neu = karte();
      if (wieder) neu?.querySelector(wieder)?.focus({ preventScroll: true });
      passeTippAn(neu, sb);
    } finally {
      zeichnet = false;
    }
  };

  // Only the explanation changes: swap it inside the drawing.
  const zeigeTipp = () => {
    const el = karte();
    const bild = el?.querySelector('.sb-bild');
    if (!bild) return;
    bild.querySelector('.sb-tipp')?.remove();
    bild.insertAdjacentHTML('beforeend', tippHtml(sb));
    passeTippAn(el, sb);
  };

  const setzeTipp = (id) => {
    if (sb.tipp === id) return;
    sb.tipp = id;
    angepasst.delete(sb);
    zeigeTipp();
  };

  const handle = (el) => {
    const aktion = el.dataset.aktion;
    if (aktion === 'sb-klapp') {
      const kopf = karte();
      sb.offen = !(kopf ? kopf.dataset.offen === '1' : istOffen(sb, optionen(null).botsDa));
      schreibeEinstellung(EINSTELLUNG, sb.offen ? 'auf' : 'zu');
    } else if (aktion === 'sb-modus') waehleModus(sb, el.dataset.modus);
    else if (aktion === 'sb-fall') waehleFall(sb, el.dataset.fall);
    else if (aktion === 'sb-knoten') waehleTeil(sb, el.dataset.knoten);
    else return;
    zeichneKarte();
  };

  const inKarte = (el) => el && karte()?.contains(el);

  const klick = (ereignis) => {
    const el = ereignis.target.closest?.('[data-aktion^="sb-"]');
    if (inKarte(el)) handle(el);
  };
  const taste = (ereignis) => {
    if (ereignis.key !== 'Enter' && ereignis.key !== ' ') return;
    const el = knotenVon(ereignis.target);
    if (!inKarte(el) || ereignis.target !== el) return;
    ereignis.preventDefault();
    handle(el);
  };
  const zeigerRein = (ereignis) => {
    const el = knotenVon(ereignis.target);
    if (inKarte(el)) setzeTipp(el.dataset.knoten);
  };
  // Leaving the drawing, not a box, ends the pointer's explanation.
  const zeigerRaus = (ereignis) => {
    const bild = ereignis.target.closest?.('.sb-zeichnung');
    if (!bild || !inKarte(bild) || bild.contains(ereignis.relatedTarget)) return;
    setzeTipp(null);
  };
  const fokusRein = (ereignis) => {
    if (zeichnet) return;
    const el = knotenVon(ereignis.target);
    if (inKarte(el)) setzeTipp(el.dataset.knoten);
  };
  const fokusRaus = (ereignis) => {
    if (zeichnet) return;
    const el = knotenVon(ereignis.target);
    if (!inKarte(el) || knotenVon(ereignis.relatedTarget)) return;
    if (sb.tipp === el.dataset.knoten) setzeTipp(null);
  };

  const hoerer = [['click', klick], ['keydown', taste], ['pointerover', zeigerRein], ['pointerout', zeigerRaus],
    ['focusin', fokusRein], ['focusout', fokusRaus]];
  for (const [art, fn] of hoerer) wurzel.addEventListener(art, fn);
  passeTippAn(karte(), sb);
  return () => {
    for (const [art, fn] of hoerer) wurzel.removeEventListener(art, fn);
    sb.tipp = null;
    angepasst.delete(sb);
  };
}
