// Section 3: every key figure with its value, a chip and the scale it is
// measured against.
import { begriffMitKnopf } from './begriffe.js';
import { abschnitt, breitUndHandy, chip, paare, tabelle } from './tabelle.js';
import { anzahl, endlich, grenze, pf, prozent, stellen, t, STRICH } from './werte.js';

const stufeNach = (wert, top, gut, kleinerBesser = false) => {
  if (!endlich(wert)) return 'schwach';
  if (kleinerBesser) return wert <= top ? 'top' : wert <= gut ? 'gut' : 'schwach';
  return wert >= top ? 'top' : wert >= gut ? 'gut' : 'schwach';
};

const farbig = (wert, text) => `<span class="${endlich(wert) && wert < 0 ? 'bericht-minus' : 'bericht-plus'}">${text}</span>`;

// Texts of the chips for the levels top / gut / schwach.
const chipText = (stufe, texte) => t(texte[stufe === 'top' ? 0 : stufe === 'gut' ? 1 : 2]);

export function bewertungsZeilen(bericht) {
  const k = bericht.kennzahlen;
  const trades = k.trades ?? 0;
  const richtung = stufeNach(trades > 0 ? Math.min(k.long ?? 0, k.short ?? 0) / trades : 0, 0.4, 0.25);
  const verlust = k.avg_verlust === 0 ? -1 : k.avg_verlust;
  const verhaeltnis = Math.abs(k.avg_gewinn / verlust);
  const zeilen = [];
  const zeile = (label, wert, stufe, text, massstab, breitNur = false) => zeilen.push({ label, wert, chip: chip(stufe, text), massstab, breitNur });

  const pfStufe = stufeNach(k.profit_factor, 3, 2);
  zeile(begriffMitKnopf('profit_factor', t('k_pf')), pf(k.profit_factor), pfStufe, t(`stufe_${pfStufe}`), t('m_pf'));
  const tradeStufe = stufeNach(trades, 85, 60);
  zeile(t('k_trades'), anzahl(trades), tradeStufe, chipText(tradeStufe, ['note_belastbar', 'note_ausreichend', 'note_duenn']), t('m_trades'));
  zeile(t('k_gewinner'), `<span class="bericht-plus">${anzahl(k.gewinner)}</span> / <span class="bericht-minus">${anzahl(k.verlierer)}</span>`,
    richtung, chipText(richtung, ['note_ausgeglichen', 'note_ausgeglichen', 'note_schlagseite']), STRICH);
  const quoteStufe = k.trefferquote >= 50 ? 'gut' : 'ok';
  zeile(begriffMitKnopf('trefferquote', t('k_quote')), prozent(k.trefferquote, 2, false), quoteStufe, t(`stufe_${quoteStufe}`), t('m_quote'));
  const avgStufe = stufeNach(verhaeltnis, 2, 1);
  zeile(t('k_avg_gewinn'), farbig(k.avg_gewinn, prozent(k.avg_gewinn, 2)), avgStufe, chipText(avgStufe, ['note_stark', 'stufe_gut', 'stufe_schwach']),
    t('m_avg', { mal: endlich(verhaeltnis) ? stellen(verhaeltnis, 0, 1) : STRICH }));
  const verlustStufe = stufeNach(Math.abs(k.avg_verlust), 5, 10, true);
  zeile(t('k_avg_verlust'), farbig(k.avg_verlust, prozent(k.avg_verlust, 2)), verlustStufe,
    chipText(verlustStufe, ['stufe_kontrolliert', 'stufe_gut', 'note_hoch']), STRICH);
  zeilen.push({ label: t('k_bester'), wert: farbig(k.bester, prozent(k.bester, 2)), chip: chip('ok', STRICH), massstab: STRICH });
  const schlechtStufe = Math.abs(k.schlechtester) < Math.abs(k.bester) ? 'top' : 'schwach';
  zeile(t('k_schlechtester'), farbig(k.schlechtester, prozent(k.schlechtester, 2)), schlechtStufe,
    chipText(schlechtStufe, ['stufe_kontrolliert', 'stufe_gut', 'note_hoch']), t('m_schlechtester'));
  zeile(begriffMitKnopf('long_short', t('k_richtung')), `${anzahl(k.long)} / ${anzahl(k.short)}`, richtung,
    chipText(richtung, ['stufe_ausgewogen', 'stufe_ausgewogen', 'note_schlagseite']), t('m_richtung'));
  const hebel = endlich(k.max_hebel) ? k.max_hebel : 0;
  const exStufe = hebel >= 5 ? 'top' : hebel >= 3 ? 'gut' : 'schwach';
  const offen = bericht.laufender_trade_exkursion !== null && bericht.laufender_trade_exkursion !== undefined;
  zeile(begriffMitKnopf('exkursion', t('k_exkursion')), prozent(k.schlechteste_exkursion, 2, false), exStufe,
    chipText(exStufe, ['note_gering', 'note_tragbar', 'note_hoch']), t(offen ? 'm_exkursion_offen' : 'm_exkursion', { grenze: grenze(k.max_hebel) }), true);
  if (endlich(k.zweitschlechteste_exkursion)) {
    const s = stufeNach(k.zweitschlechteste_exkursion, 10, 20, true);
    zeile(t('k_exkursion2'), prozent(k.zweitschlechteste_exkursion, 2, false), s, chipText(s, ['note_sehr_gering', 'note_gering', 'note_hoch']),
      t('m_exkursion2'), true);
  }
  const medStufe = stufeNach(k.median_exkursion, 5, 10, true);
  zeile(begriffMitKnopf('exkursion', t('k_median')), prozent(k.median_exkursion, 2, false), medStufe,
    chipText(medStufe, ['note_sehr_gering', 'note_gering', 'note_hoch']), t('m_median'), true);
  return zeilen;
}

export function bewertung(bericht) {
  const zeilen = bewertungsZeilen(bericht);
  const breit = tabelle(
    [t('kennzahl'), t('wert'), t('bewertung'), t('massstab')],
    zeilen.map((z) => [z.label, z.wert, z.chip, z.massstab]),
    { klasse: 'bericht-bewertung' },
  );
  const handy = paare(zeilen.slice(0, 9).map((z) => [z.label, `${z.wert} ${z.chip}`]));
  return abschnitt(3, t('bewertung_titel'), breitUndHandy(breit, handy));
}
