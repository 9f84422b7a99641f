// Header, header strip, result block and verdict of the closing report.
import {
  berichtsDatum, einzigerSchwacherMonat, endlich, geld, grenze, hebelWort, maskiere, marktName, mitHebel, monatsName,
  parameterTeile, pf, prozent, stellen, t, tk, urteil, zahl, zeitrahmenName, STRICH,
} from './werte.js';

export function kopf(bericht) {
  const titel = t('titel');
  const trenner = titel.indexOf(' — ');
  const titelHtml =
    trenner > 0
      ? `<span class="bericht-titel-vor">${titel.slice(0, trenner)}</span><span class="bericht-titel-rest"> — ${titel.slice(trenner + 3)}</span>`
      : titel;
  const datum = berichtsDatum(bericht.erstellt);
  const quelle = bericht.fassung
    ? t('quelle_v', { datum, fassung: maskiere(bericht.fassung) })
    : t('quelle', { datum });
  const unter = [maskiere(bericht.indikator ?? ''), marktName(bericht.symbol), zeitrahmenName(bericht.timeframe)].join(' · ');
  return `<header class="bericht-kopf"><h2>${titelHtml}</h2><div class="bericht-unter">${unter}</div><div class="bericht-quelle">${quelle}</div></header>`;
}

export function kopfstreifen(bericht) {
  const { kern, filter } = parameterTeile(bericht.parameter);
  const teile = [];
  const teil = (label, wert) => `<span class="bericht-streifen-teil"><b>${label}</b> ${wert}</span>`;
  if (kern.length) teile.push(teil(t('kopf_parameter'), kern.join(' · ')));
  if (filter.length) teile.push(teil(t('kopf_adx'), filter.join(' · ')));
  if (bericht.zeitraum_text) teile.push(teil(t('kopf_zeitraum'), maskiere(bericht.zeitraum_text)));
  const trades = bericht.kennzahlen?.trades ?? 0;
  teile.push(
    teil(t('kopf_grundlage'), bericht.quelle === 'studie' ? t('kopf_grundlage_studie', { trades }) : t('kopf_grundlage_v', { trades })),
  );
  return `<div class="bericht-kopfstreifen">${teile.join('<span class="bericht-strich" aria-hidden="true">|</span>')}</div>`;
}

function kennfeld(ton, label, wert) {
  return `<div class="bericht-kennfeld bericht-ton-${ton}"><div class="bericht-kennfeld-wert">${wert}</div><div class="bericht-kennfeld-label">${label}</div></div>`;
}

export function ergebnis(bericht, start) {
  const k = bericht.kennzahlen;
  const ohne = bericht.ohne_hebel;
  const mit = bericht.mit_hebel;
  const zeitraum = bericht.zeitraum_satz ? t('in_einem_jahr') : t('im_zeitraum');
  const kopfzeile = t('aus_werden_z', { start: geld(start), zeitraum, trades: k.trades });
  const fach = (stufe) => t('das_fache', { faktor: zahl(stufe.faktor, 1) });
  const a = `<div class="bericht-grosswert"><div class="bericht-gross-label">${t('ohne_hebel')}</div><div class="bericht-gross-zahl">${geld(ohne.endkapital)}</div><div class="bericht-gross-unter">${fach(ohne)} · ${t('zuwachs')} ${prozent(ohne.rendite, 0)}</div></div>`;
  const label = mitHebel(bericht) ? t('mit_hebel', { hebel: hebelWort(bericht) }) : t('mit_hebel_keiner', { hebel: hebelWort(bericht) });
  const unterB = mit.liquidiert
    ? t('liquidiert')
    : `${fach(mit)} · ${t('zuwachs')} ${prozent(mit.rendite, 0)} · ${t('keine_liquidation')}`;
  const b = `<div class="bericht-grosswert bericht-betont"><div class="bericht-gross-label">${label}</div><div class="bericht-gross-zahl">${geld(mit.liquidiert ? 0 : mit.endkapital)}</div><div class="bericht-gross-unter">${unterB}</div></div>`;
  const c = `<div class="bericht-grosswert"><div class="bericht-gross-label">${t('hoechster_hebel')}</div><div class="bericht-gross-zahl">${grenze(k.max_hebel)}</div><div class="bericht-gross-unter">${t('hebel_grenze_u')}</div></div>`;
  const pfeil = '<div class="bericht-pfeil" aria-hidden="true">›</div>';
  const lesehilfe = t('lesehilfe_v', {
    prozent: prozent(ohne.rendite, 0),
    start: geld(start),
    ende: geld(ohne.endkapital),
    faktor: zahl(endlich(ohne.faktor) ? ohne.faktor - 1 : NaN, 1),
  });
  const felder = [
    kennfeld('gut', t('k_pf'), pf(k.profit_factor)),
    kennfeld('info', t('k_trades'), stellen(k.trades ?? 0, 0)),
    kennfeld('neutral', t('k_quote'), prozent(k.trefferquote, 1, false)),
    kennfeld('gut', t('k_exkursion_kurz'), prozent(k.schlechteste_exkursion, 1, false)),
  ].join('');
  return `<div class="bericht-ergebnis"><div class="bericht-ergebnis-kopf">${kopfzeile}</div><div class="bericht-grosswerte">${a}${pfeil}${b}${pfeil}${c}</div><p class="bericht-lesehilfe nur-breit">${lesehilfe}</p><p class="bericht-lesehilfe nur-handy">${t('lesehilfe_kurz')}</p><div class="bericht-kennfelder">${felder}</div></div>`;
}

export function urteilsBlock(bericht, start) {
  const k = bericht.kennzahlen;
  const { stufe, wort } = urteil(k);
  const ohneHebel = !mitHebel(bericht);
  const text = tk('urteil_text_v', ohneHebel, {
    pf: pf(k.profit_factor),
    trades: k.trades,
    // What comes back per lost unit is the profit factor itself.
    je_dollar: pf(k.profit_factor, 2),
    exkursion: prozent(k.schlechteste_exkursion, 2, false),
    hebel: grenze(k.max_hebel),
    empf: hebelWort(bericht),
    start: geld(start),
    ende: geld(bericht.mit_hebel.liquidiert ? 0 : bericht.mit_hebel.endkapital),
  });
  const schwach = einzigerSchwacherMonat(bericht.monate);
  const monat = schwach ? `<p>${t('urteil_monat', { monat: monatsName(schwach.monat), rendite: prozent(schwach.rendite, 0) })}</p>` : '';
  return `<div class="bericht-urteil bericht-urteil-${stufe}"><div class="bericht-urteil-wort">${wort}</div><p>${text}</p>${monat}<p class="bericht-urteil-offen">${t('urteil_offen')}</p></div>`;
}

export { STRICH };
