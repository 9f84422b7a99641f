// Sections 4 to 8: capital curve and months, risk and leverage with the
// losing streak and the drawdown, recommended live settings, the limits of
// the figures and the table at a glance.
import { kurvenBild, monatsBild, zweifach } from './bilder.js';
import { abschnitt, absatz, breitUndHandy, chip, tabelle } from './tabelle.js';
import {
  anzahl, einzigerSchwacherMonat, endlich, geld, grenze, hebelWort, maskiere, marktName, mal, mitHebel, monatsName,
  notizDatum, parameterTeile, pf, prozent, stellen, t, tk, urteil, waehrungsSymbol, zeitraumDatum,
  zeitrahmenName, STRICH,
} from './werte.js';

const farbigProzent = (wert, nachkomma = 1) =>
  `<span class="${endlich(wert) && wert < 0 ? 'bericht-minus' : 'bericht-plus'}">${prozent(wert, nachkomma)}</span>`;

// The first row with the lowest (or highest) return.
function extremIndex(monate, kleiner) {
  let beste = -1;
  monate.forEach((m, i) => {
    if (!endlich(m.rendite)) return;
    if (beste < 0 || (kleiner ? m.rendite < monate[beste].rendite : m.rendite > monate[beste].rendite)) beste = i;
  });
  return beste;
}

export function kapitalverlauf(bericht) {
  const monate = Array.isArray(bericht.monate) ? bericht.monate : [];
  if (!monate.length) return abschnitt(4, t('kapitalverlauf'), '');
  const ohne = !mitHebel(bericht);
  const hebel = hebelWort(bericht);
  const k = bericht.kennzahlen;
  let inhalt = '';
  if (monate.length >= 2) {
    const titel = tk('kurve_titel', ohne, { hebel, start: geld(monate[0].start), ende: geld(monate[monate.length - 1].ende) });
    inhalt += `<figure class="bericht-figur"><figcaption>${titel}</figcaption>${zweifach((m) => kurvenBild(monate, m))}</figure>`;
  }
  let balkenTitel = tk('monate_titel', ohne, { hebel });
  const schwach = einzigerSchwacherMonat(monate);
  if (schwach) balkenTitel = t('monate_titel_schwach', { titel: balkenTitel, monat: monatsName(schwach.monat) });
  inhalt += `<figure class="bericht-figur"><figcaption>${balkenTitel}</figcaption>${zweifach((m) => monatsBild(monate, m))}</figure>`;

  const schwaechster = extremIndex(monate, true);
  const bester = extremIndex(monate, false);
  const hinweise = monate.map((m, i) => {
    const teile = [];
    if (i === schwaechster && m.rendite < 0) teile.push(chip('schwach', t('schwaechster_monat')));
    else if (i === bester) teile.push(chip('top', t('bester_monat')));
    if (i === 0 && endlich(k.von_ms)) teile.push(t('angebrochen', { datum: notizDatum(k.von_ms) }));
    if (i === monate.length - 1 && i !== 0 && endlich(k.bis_ms)) teile.push(t('laufend', { datum: notizDatum(k.bis_ms) }));
    return teile.join(' ');
  });
  const breit = tabelle(
    [t('monat'), t('start'), t('ende'), t('rendite'), t('trades'), t('hinweis')],
    monate.map((m, i) => [monatsName(m.monat), geld(m.start), geld(m.ende), farbigProzent(m.rendite), anzahl(m.trades), hinweise[i]]),
    { klasse: 'bericht-monate' },
  );
  const handy = tabelle(
    [t('monat'), `${t('start')} / ${t('ende')}`, t('rendite')],
    monate.map((m, i) => [`${monatsName(m.monat)} ${hinweise[i]}`, `${geld(m.start)}<br><b>${geld(m.ende)}</b>`, farbigProzent(m.rendite)]),
    { klasse: 'bericht-monate' },
  );
  return abschnitt(4, t('kapitalverlauf'), inhalt + breitUndHandy(breit, handy));
}

function abstandZuEmpfehlung(bericht) {
  const k = bericht.kennzahlen;
  const empf = mitHebel(bericht) ? bericht.empfohlener_hebel : 1;
  return endlich(k.max_hebel) ? stellen(k.max_hebel / empf, 1) : STRICH;
}

export function risiko(bericht, start) {
  const k = bericht.kennzahlen;
  const ohne = !mitHebel(bericht);
  const stufen = Array.isArray(bericht.hebelstufen) ? bericht.hebelstufen : [];
  const ende = stufen.findIndex((s) => s.liquidiert);
  const sichtbar = ende < 0 ? stufen : stufen.slice(0, ende);
  // null: no trade came near a liquidation, so no level has a limit.
  const maxHebel = endlich(k.max_hebel) ? k.max_hebel : Infinity;
  const zeilen = [];
  const klassen = [];
  for (const s of sichtbar) {
    const g = maxHebel / s.hebel;
    const empfohlen = Math.abs(s.hebel - bericht.empfohlener_hebel) < 1e-9;
    const sicherMitAbstand = endlich(g) ? `${t('sicher')} · ${t('abstand', { faktor: mal(g) })}` : t('sicher');
    const bewertung = empfohlen
      ? chip('top', sicherMitAbstand)
      : g >= 1.5 ? chip('top', t('sicher')) : chip('gut', t('vertretbar'));
    let label = s.hebel === 1 ? t('hebel_keiner') : mal(s.hebel);
    if (empfohlen) label += ` — ${t('empfohlen')}`;
    zeilen.push([label, geld(s.endkapital), `${farbigProzent(s.rendite, 0)} · ${mal(s.faktor)}`, t('nein'), bewertung]);
    klassen.push(empfohlen ? 'bericht-empfohlen' : '');
  }
  if (endlich(k.max_hebel)) {
    zeilen.push([grenze(k.max_hebel), STRICH, STRICH, t('grenze_zeile'), chip('schwach', t('kein_abstand'))]);
    klassen.push('bericht-grenzzeile');
  }
  if (ende >= 0) {
    zeilen.push([t('und_mehr', { hebel: mal(stufen[ende].hebel) }), geld(0), '<span class="bericht-minus">−100 %</span>', t('ja'),
      chip('kritisch', t('liquidation'))]);
    klassen.push('bericht-liquidiert');
  }
  const tab = tabelle(
    [t('hebel'), t('aus_start_werden', { start: geld(start) }), t('rendite'), t('liquidation_spalte'), t('bewertung')],
    zeilen,
    { klasse: 'bericht-hebel', zeilenKlassen: klassen },
  );
  const werte = {
    exkursion: prozent(k.schlechteste_exkursion, 2, false),
    anteil: endlich(k.schlechteste_exkursion) ? stellen(k.schlechteste_exkursion / 100, 4) : STRICH,
    grenze: grenze(k.max_hebel),
    zweit: prozent(k.zweitschlechteste_exkursion, 2, false),
    median: prozent(k.median_exkursion, 2, false),
    empf: hebelWort(bericht),
    abstand: abstandZuEmpfehlung(bericht),
  };
  const oben = breitUndHandy(absatz(t('hebel_erklaerung_v', { trades: k.trades })), absatz(t('hebel_erklaerung_kurz', { trades: k.trades })));
  const unten = breitUndHandy(
    `<div class="bericht-warnung">${tk('hebel_hinweis_v', ohne, werte)}</div>`,
    `<div class="bericht-warnung">${t('hebel_hinweis_kurz', werte)}</div>`,
  );
  return abschnitt(5, t('risiko_hebel'), oben + tab + unten + durststrecke(bericht, start));
}

export function durststrecke(bericht, start) {
  const inhalt = (html) => `<div class="bericht-durststrecke">${html}</div>`;
  if (!('verlustserie' in bericht) && !('rueckgang' in bericht)) return inhalt(absatz(t('serie_fehlt')));
  const ohne = !mitHebel(bericht);
  const hebel = hebelWort(bericht);
  let breit = '';
  let handy = '';
  const serie = bericht.verlustserie;
  if (serie) {
    const werte = {
      n: serie.trades, von: zeitraumDatum(serie.von_ms), bis: zeitraumDatum(serie.bis_ms),
      ohne: prozent(serie.ohne_hebel), mit: prozent(serie.mit_hebel), hebel,
    };
    breit += absatz(tk('serie_v', ohne, werte));
    handy += absatz(tk('serie_kurz', ohne, werte));
  } else {
    breit += absatz(t('serie_keine'));
    handy += absatz(t('serie_keine'));
  }
  const r = bericht.rueckgang;
  if (r) {
    const fall = ohne ? r.ohne_hebel : r.mit_hebel;
    const tief = endlich(fall) ? Math.max(0, start * (1 + fall / 100)) : NaN;
    const werte = {
      ohne: prozent(r.ohne_hebel), mit: prozent(r.mit_hebel), hebel, von: zeitraumDatum(r.von_ms), bis: zeitraumDatum(r.bis_ms),
      start: geld(start), tief: geld(tief),
    };
    breit += absatz(tk('rueckgang_v', ohne, werte));
    handy += absatz(tk('rueckgang_kurz', ohne, werte));
  }
  breit += absatz(t('serie_erklaerung'));
  handy += absatz(t('serie_erklaerung_kurz'));
  return inhalt(`<b class="bericht-serie-titel">${t('serie_titel')}</b>${breitUndHandy(breit, handy)}`);
}

export function empfehlung(bericht, start) {
  const k = bericht.kennzahlen;
  const mit = mitHebel(bericht);
  const puffer = '15 %';
  const basis = { basis: anzahl(Math.round(start)), waehrung: 'USDT', puffer };
  const zeilen = [
    [t('e_hebel'), hebelWort(bericht), t('e_hebel_warum', { grenze: grenze(k.max_hebel) })],
    [t('e_sl'), t('e_sl_wert'), t('e_sl_warum_v')],
    [mit ? t('e_puffer') : t('e_reserve'), puffer, mit ? t('e_puffer_warum') : t('e_reserve_warum')],
    [t('e_signal'), maskiere(bericht.indikator ?? ''), t('e_signal_warum')],
    [t('e_startkapital'), t('e_startkapital_wert', { n: anzahl(Math.round(start / 0.85)), waehrung: 'USDT' }),
      mit ? t('e_startkapital_warum', basis) : t('e_startkapital_warum_reserve', basis)],
  ];
  let inhalt = tabelle([t('einstellung'), t('empfehlung'), t('begruendung')], zeilen, { klasse: 'bericht-empfehlung' });
  if (waehrungsSymbol() !== 'USDT') {
    const mess = maskiere(String(bericht.waehrung ?? '').trim() || 'USDT');
    inhalt += `<p class="bericht-notiz nur-breit">${t('e_waehrung_hinweis', { mess, konto: 'USDT' })}</p>`;
  }
  return abschnitt(6, t('empfehlung_titel'), inhalt);
}

export function grenzen(bericht) {
  const k = bericht.kennzahlen;
  const ohne = !mitHebel(bericht);
  const n = [bericht.feinschliff_versuche, bericht.versuche].find(endlich) ?? 0;
  const werte = {
    grenze: grenze(k.max_hebel),
    exkursion: prozent(k.schlechteste_exkursion, 2, false),
    empf: hebelWort(bericht),
    nah: endlich(k.max_hebel) ? mal(Math.floor(k.max_hebel)) : STRICH,
    abstand: abstandZuEmpfehlung(bericht),
  };
  const breit = absatz(t('grenze_insample_v', { n: anzahl(n) })) + absatz(tk('grenze_hebel', ohne, werte)) + absatz(t('grenze_zinseszins_v'));
  const handy = absatz(t('grenze_insample_kurz')) + absatz(t('grenze_hebel_kurz', werte)) + absatz(t('grenze_zinseszins_kurz'));
  return abschnitt(7, t('grenzen_titel'), breitUndHandy(breit, handy));
}

function parameterText(parameter) {
  const { kern, filter } = parameterTeile(parameter);
  const teile = [];
  if (kern.length) teile.push(kern.join(' · '));
  if (filter.length) teile.push(`${t('adx_kurz')} ${filter.slice(0, 2).join(' / ')}`);
  if (filter.length > 2) teile.push(`${t('erschoepfung_kurz')} ${filter.slice(2).join(' / ')}`);
  return teile.join(' + ');
}

export function blick(bericht, start) {
  const k = bericht.kennzahlen;
  const mit = mitHebel(bericht);
  const ohneStufe = bericht.ohne_hebel;
  const mitStufe = bericht.mit_hebel;
  const stufeText = (s) => `${geld(s.endkapital)} · ${mal(s.faktor)} · ${farbigProzent(s.rendite, 0)}`;
  const zeilen = [
    [t('b_strategie'), maskiere(bericht.strategie ?? '')],
    [t('b_rechenlogik'), t('rechenlogik_wert')],
    [t('b_instrument'), marktName(bericht.symbol)],
    [t('b_zeitrahmen'), zeitrahmenName(bericht.timeframe)],
  ];
  const parameter = parameterText(bericht.parameter);
  if (parameter) zeilen.push([t('b_parameter'), parameter]);
  if (bericht.zeitraum_text) zeilen.push([t('b_testzeitraum'), maskiere(bericht.zeitraum_text)]);
  zeilen.push(
    [t('b_trades'), t('b_trades_wert', { trades: k.trades, long: k.long, short: k.short })],
    [t('b_quote'), prozent(k.trefferquote, 1, false)],
    [t('b_pf'), pf(k.profit_factor)],
    [t('b_exkursion'), `${prozent(k.schlechteste_exkursion, 2, false)} → ${t('hebelgrenze')} ${grenze(k.max_hebel)}`],
    [t('b_ohne_hebel', { start: geld(start) }), stufeText(ohneStufe)],
  );
  if (mit) zeilen.push([t('b_mit_hebel', { hebel: hebelWort(bericht), start: geld(start) }), mitStufe.liquidiert ? t('liquidation') : stufeText(mitStufe)]);
  zeilen.push([t('b_empf_hebel'), mit ? t('b_empf_hebel_wert', { hebel: hebelWort(bericht) }) : t('b_empf_hebel_keiner', { hebel: hebelWort(bericht) })]);
  const monate = Array.isArray(bericht.monate) ? bericht.monate : [];
  const schwaechster = extremIndex(monate, true);
  if (schwaechster >= 0 && monate[schwaechster].rendite < 0)
    zeilen.push([t('b_schwach_monat'), `${monatsName(monate[schwaechster].monat)} · ${farbigProzent(monate[schwaechster].rendite)}`]);
  const { stufe, wort } = urteil(k);
  zeilen.push([t('b_urteil'), chip(stufe, t('urteil_bereit', { wort }))]);
  return `<div class="nur-breit">${abschnitt(8, t('blick_titel'), tabelle(null, zeilen, { klasse: 'bericht-blick' }))}</div>`;
}


