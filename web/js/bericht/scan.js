// Sections 1 and 2: the work the scan saved, and what the result says about
// the future (the scan's quality gates and the distribution of returns).
import { uebersetze, zahlenLocale } from '../uebersetzung.js';
import { begriffMitKnopf } from './begriffe.js';
import { verteilungsBild, zweifach } from './bilder.js';
import { abschnitt, absatz, breitUndHandy, chip, paare, tabelle } from './tabelle.js';
import { anzahl, endlich, maskiere, marktName, prozent, t, zahl, zeitrahmenName, STRICH } from './werte.js';

const SUCHRAUM = 315282872481561600n;

const block = (label, wert, unter) =>
  `<div class="bericht-block"><div class="bericht-block-label">${label}</div><div class="bericht-block-wert">${wert}</div><div class="bericht-block-unter">${unter}</div></div>`;

export function laufzeit(bericht) {
  if (endlich(bericht.dauer_s)) {
    if (bericht.dauer_s < 60) return t('aufwand_dauer_sek', { n: Math.max(1, Math.round(bericht.dauer_s)) });
    const minuten = Math.round(bericht.dauer_s / 60);
    return minuten === 1 ? t('aufwand_dauer_min_eins') : t('aufwand_dauer_min', { n: minuten });
  }
  if (endlich(bericht.versuche)) return t('aufwand_versuche', { n: anzahl(bericht.versuche) });
  return STRICH;
}

function schritte(bericht) {
  const zeitraum = bericht.zeitraum_text ? maskiere(bericht.zeitraum_text) : STRICH;
  const versuche = (n) => (endlich(n) ? anzahl(n) : STRICH);
  return [
    [t('s_kerzen'), t('s_kerzen_was', { symbol: marktName(bericht.symbol), tf: zeitrahmenName(bericht.timeframe), zeitraum }), STRICH,
      endlich(bericht.kerzen) ? t('s_kerzen_erg', { n: anzahl(bericht.kerzen) }) : STRICH],
    [t('s_scan'), t('s_scan_was'), versuche(bericht.scan_versuche), t('s_scan_erg')],
    [t('s_refine'), t('s_refine_was'), versuche(bericht.feinschliff_versuche), chip('top', t('s_refine_erg'))],
  ];
}

export function aufwand(bericht) {
  const dauer = laufzeit(bericht);
  const gebrauchtU =
    endlich(bericht.versuche) && endlich(bericht.vorgabe_versuche) && bericht.versuche !== bericht.vorgabe_versuche
      ? t('aufwand_gebraucht_u_v', { n: anzahl(bericht.versuche), vorgabe: anzahl(bericht.vorgabe_versuche) })
      : t('aufwand_gebraucht_u');
  const bloecke = [
    block(t('aufwand_moeglich'), SUCHRAUM.toLocaleString(zahlenLocale()), t('aufwand_moeglich_u_v', { lesbar: t('suchraum_lesbar') })),
    block(t('aufwand_dauer'), t('aufwand_dauer_v'), t('aufwand_dauer_u')),
    block(t('aufwand_gebraucht'), dauer, gebrauchtU),
  ].join('');
  const zeilen = schritte(bericht);
  const breit =
    absatz(t('aufwand_erklaerung')) +
    `<div class="bericht-bloecke">${bloecke}</div>` +
    tabelle([t('ablauf_schritt'), t('ablauf_was'), t('ablauf_versuche'), t('ablauf_ergebnis')], zeilen) +
    `<h4 class="bericht-unterkopf">${t('aufwand_warum_kopf')}</h4>` +
    absatz(t('aufwand_warum')) +
    absatz(t('aufwand_vergleich'));
  const handy =
    absatz(t('aufwand_kurz')) +
    absatz(t('aufwand_vergleich_handy')) +
    paare([[t('aufwand_gebraucht'), dauer], ...zeilen.map((z) => [z[0], z[3]])]) +
    absatz(t('aufwand_warum_kurz'));
  return abschnitt(1, t('aufwand_titel'), breitUndHandy(breit, handy));
}

// The page language writes decimal commas: a point between digits followed
// by one or two digits (and nothing numeric after) becomes a comma.
export function dezimalKomma(text) {
  const s = String(text);
  return zahlenLocale() === 'en-US' ? s : s.replace(/(\d)\.(\d{1,2})(?![\d.])/g, '$1,$2');
}

const ZAHL = /-?\d+(?:[.,]\d+)?/g;
const zahlen = (text) => [...String(text).matchAll(ZAHL)].map((m) => Number(m[0].replace(',', '.')));

// Gates as the scan reported them, min_trades and win_rate brought up to
// date from the final key figures.
export function aktuelleTore(gates, k) {
  return (Array.isArray(gates) ? gates : []).map((roh) => {
    const tor = { ...roh, gemessen: false };
    const label = String(roh?.label ?? '');
    const werte = zahlen(label);
    if (tor.id === 'min_trades' && werte[0] > 0) {
      tor.value = k.trades;
      tor.passed = k.trades >= werte[0];
      tor.gemessen = true;
    } else if (tor.id === 'win_rate' && werte.length >= 2) {
      const [q, p] = werte;
      tor.value = `${(k.trefferquote ?? 0).toFixed(2)} % (PF ${(k.profit_factor ?? 0).toFixed(2)})`;
      tor.passed = k.trefferquote > q || k.profit_factor >= p;
      tor.gemessen = true;
    }
    return tor;
  });
}

function schluesselOder(schluessel, werte, ersatz) {
  const text = uebersetze(`bericht.${schluessel}`, { ...werte, defaultValue: '\u0000' });
  return text === '\u0000' ? ersatz : text;
}

function torZeile(tor) {
  const label = dezimalKomma(tor.label ?? '');
  const n = (String(tor.label ?? '').match(ZAHL) ?? [''])[0];
  const id = String(tor.id ?? '');
  const gueltigeId = /^[a-z_]+$/.test(id);
  const name = gueltigeId ? schluesselOder(`tor_${id}`, { n: maskiere(n) }, maskiere(label)) : maskiere(label);
  const vergleich = /(>=|<=|≥|≤|>|<)\s*(-?\d+(?:[.,]\d+)?\s*%?)/.exec(label);
  let verlangt = vergleich ? maskiere(`${vergleich[1]} ${vergleich[2]}`) : STRICH;
  const klammer = /\(([^)]*?)(-?\d+(?:[.,]\d+)?)([^)]*)\)/.exec(label);
  if (id === 'win_rate' && klammer) verlangt += ` ${t('tor_win_rate_oder', { pf: maskiere(klammer[2]) })}`;
  const wert = tor.value;
  const gemessen =
    wert === true || wert === 'ja' ? t('ja') : wert === false || wert === 'nein' ? t('nein') : maskiere(dezimalKomma(wert ?? STRICH));
  const wofuer = gueltigeId ? schluesselOder(`tor_${id}_wofuer`, {}, '') : '';
  const urteil = tor.passed === true ? chip('top', t('bestanden')) : chip('kritisch', t('nicht_bestanden'));
  return { name, verlangt, gemessen, wofuer, urteil };
}

export function zukunft(bericht) {
  const k = bericht.kennzahlen;
  const tore = aktuelleTore(bericht.gates, k);
  const zeilen = tore.map(torZeile);
  const holdout = endlich(bericht.holdout_pct) ? bericht.holdout_pct : 35;
  const holdoutText = `${zahl(holdout, 0)} %`;
  const bestanden = tore.filter((g) => g.passed === true).length;
  const toreText = tore.length ? `${bestanden} / ${tore.length}` : STRICH;
  const mittel = prozent(k.mittel_je_trade, 2);
  const verteilung = Array.isArray(bericht.verteilung) ? bericht.verteilung : [];
  const bild = verteilung.length
    ? `<figure class="bericht-figur"><figcaption>${t('verteilung_titel_v', { trades: k.trades, mittel })}</figcaption>${zweifach((m) => verteilungsBild(verteilung, k.mittel_je_trade, m))}</figure>`
    : '';
  const quelle = tore.some((g) => g.gemessen) ? t('zukunft_tore_quelle_end') : t('zukunft_tore_quelle');
  const toreTabelle = zeilen.length
    ? tabelle(
        [t('zukunft_tor'), t('zukunft_verlangt'), t('gemessen'), t('zukunft_wofuer'), t('urteil')],
        zeilen.map((z) => [z.name, z.verlangt, z.gemessen, z.wofuer, z.urteil]),
        { klasse: 'bericht-tore' },
      ) + `<p class="bericht-notiz">${quelle}</p>`
    : '';
  const bloecke = [
    block(t('zukunft_mittel'), mittel, t('zukunft_mittel_u', { trades: k.trades })),
    block(begriffMitKnopf('holdout', t('zukunft_holdout')), holdoutText, t('zukunft_holdout_u_v')),
    block(t('zukunft_tore'), toreText, t('zukunft_tore_u')),
  ].join('');
  const breit =
    absatz(t('zukunft_erklaerung')) +
    `<div class="bericht-bloecke">${bloecke}</div>` +
    bild +
    absatz(t('zukunft_galton', { trades: k.trades, mittel })) +
    absatz(t('zukunft_schiefe', { bester: prozent(k.bester, 2), quote: prozent(k.trefferquote, 1, false) })) +
    toreTabelle +
    absatz(t('zukunft_grenze_v', { holdout: holdoutText }));
  const handy =
    absatz(t('zukunft_kurz')) +
    paare([
      [t('zukunft_mittel'), mittel],
      [t('zukunft_holdout'), holdoutText],
      [t('zukunft_tore'), toreText],
    ]) +
    (zeilen.length ? paare(zeilen.map((z) => [z.name, `${z.gemessen} ${z.urteil}`]), 'bericht-tore') : '') +
    absatz(t('zukunft_grenze_kurz', { holdout: holdoutText }));
  return abschnitt(2, t('zukunft_titel'), breitUndHandy(breit, handy));
}
