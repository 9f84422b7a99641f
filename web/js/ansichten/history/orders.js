// The order list: the partial fills of one order folded into one row, the
// closed trade's result on the row of the fills that closed it.
import { maskiere } from '../../maskiere.js';
import { uebersetze } from '../../uebersetzung.js';
import { zahlAusText, nachkommastellen } from './zahlen.js';
import {
  richtungsLabel, betrag, farbe, mengenText, gebuehrText, zeitText,
} from './betraege.js';
import { liste, kontoName } from './zustand.js';
import { klappKarte } from './klappkarte.js';

export const HOECHSTENS_ZEILEN = 1000;

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));

function summiereGruppe(teile) {
  const neuester = teile[0];
  let menge = 0;
  let gewichtet = 0;
  let gebuehr = 0;
  let gewinn = 0;
  let mengenStellen = 0;
  let preisStellen = 0;
  let zeit = neuester.zeit;
  for (const teil of teile) {
    const m = zahlAusText(teil.menge);
    menge += m;
    gewichtet += m * zahlAusText(teil.preis);
    gebuehr += zahlAusText(teil.gebuehr);
    gewinn += zahlAusText(teil.gewinn);
    mengenStellen = Math.max(mengenStellen, nachkommastellen(teil.menge));
    preisStellen = Math.max(preisStellen, nachkommastellen(teil.preis));
    if (teil.zeit < zeit) zeit = teil.zeit;
  }
  const stellen = (n) => Math.min(20, n);
  return {
    ...neuester,
    zeit,
    menge: menge.toFixed(stellen(mengenStellen)),
    preis: menge === 0 ? neuester.preis : (gewichtet / menge).toFixed(stellen(preisStellen)),
    gebuehr: String(gebuehr),
    gewinn: String(gewinn),
    teile,
  };
}

// Fills newest first → rows newest first. A fill with an order id joins the
// group of its account, coin, direction, order id and fee currency wherever
// it stands; order id 0 stays alone.
export function fasseOrdersZusammen(trades) {
  const gruppen = [];
  const offen = new Map();
  for (const fill of trades) {
    if (Number(fill.oid) === 0) {
      gruppen.push([fill]);
      continue;
    }
    const schluessel = JSON.stringify([fill.konto, fill.coin, fill.richtung, String(fill.oid), fill.gebuehr_waehrung]);
    const gruppe = offen.get(schluessel);
    if (gruppe) {
      gruppe.push(fill);
    } else {
      const neu = [fill];
      offen.set(schluessel, neu);
      gruppen.push(neu);
    }
  }
  return gruppen.map((teile) => (teile.length === 1 ? { ...teile[0], teile } : summiereGruppe(teile)));
}

const ergebnisSchluessel = (konto, coin, zeit) => JSON.stringify([konto, coin, zeit]);

// account, coin, time → the closed trade's result; a later entry wins.
export function ergebnisTafel(auswertung) {
  const tafel = new Map();
  for (const e of liste(auswertung?.ergebnisse)) tafel.set(ergebnisSchluessel(e.konto, e.coin, e.zeit), e.ergebnis);
  return tafel;
}

// The first part whose time closed a trade gives the row its result.
export function ergebnisDerZeile(zeile, tafel) {
  for (const teil of zeile.teile ?? [zeile]) {
    const schluessel = ergebnisSchluessel(zeile.konto, zeile.coin, teil.zeit);
    if (tafel.has(schluessel)) return { wert: tafel.get(schluessel) };
  }
  return null;
}

function realisiert(text) {
  const wert = zahlAusText(text);
  if (!Number.isFinite(wert) || wert === 0) return '<td class="num">—</td>';
  return `<td class="num mono ${farbe(wert)}">${maskiere(betrag(wert))}</td>`;
}

function nachGebuehren(zeile, tafel) {
  const treffer = ergebnisDerZeile(zeile, tafel);
  const wert = treffer && typeof treffer.wert === 'number' ? treffer.wert : null;
  if (wert === null) return '<td class="num">—</td>';
  return `<td class="num mono ${farbe(wert)}">${maskiere(betrag(wert))}</td>`;
}

function zeileHtml(zeile, { mitBot, daten, tafel }) {
  const teile = zeile.teile?.length ?? 1;
  const anzahl = teile > 1 ? ` <span class="hint-quiet" title="${t('history.parts_hint')}">(${teile})</span>` : '';
  const richtungKlasse = zeile.seite === 'B' ? 'text-up' : 'text-down';
  return `<tr>
      <td class="mono">${maskiere(zeitText(zeile.zeit))}${anzahl}</td>
      ${mitBot ? `<td>${maskiere(kontoName(daten, zeile.konto))}</td>` : ''}
      <td>${maskiere(zeile.coin)}</td>
      <td class="${richtungKlasse}">${maskiere(richtungsLabel(zeile.richtung))}</td>
      <td class="num mono">${maskiere(mengenText(zeile.menge))}</td>
      <td class="num mono">${maskiere(mengenText(zeile.preis))}</td>
      <td class="num mono">${maskiere(gebuehrText(zeile.gebuehr, zeile.gebuehr_waehrung))}</td>
      ${realisiert(zeile.gewinn)}
      ${nachGebuehren(zeile, tafel)}
    </tr>`;
}

export function ordersKarte(z) {
  const daten = z.daten;
  const zeilen = fasseOrdersZusammen(liste(daten.trades));
  if (!zeilen.length) {
    const text = liste(daten.konten).length ? t('history.empty') : t('history.no_bots');
    return `<section class="card" data-karte="liste"><h2>${t('history.title')}</h2><p class="hint">${text}</p></section>`;
  }
  const mitBot = !z.konto;
  const tafel = ergebnisTafel(daten.auswertung);
  const gezeigt = zeilen.slice(0, HOECHSTENS_ZEILEN);
  const grenze = zeilen.length > HOECHSTENS_ZEILEN
    ? `<p class="hint hint-quiet" data-grenze>${t('history.shown_limit', { shown: HOECHSTENS_ZEILEN, total: zeilen.length })}</p>`
    : '';
  const inhalt = () => `${grenze}
    <div class="table-wrap table-tall"><table class="table">
      <thead><tr>
        <th>${t('history.col_datetime')}</th>
        ${mitBot ? `<th>${t('history.col_bot')}</th>` : ''}
        <th>${t('history.col_symbol')}</th>
        <th>${t('history.col_direction')}</th>
        <th class="num">${t('history.col_size')}</th>
        <th class="num">${t('history.col_price')}</th>
        <th class="num">${t('history.col_fee')}</th>
        <th class="num">${t('history.col_pnl')}</th>
        <th class="num" title="${t('history.col_result_hint')}">${t('history.col_result')}</th>
      </tr></thead>
      <tbody>${gezeigt.map((zeile) => zeileHtml(zeile, { mitBot, daten, tafel })).join('')}</tbody>
    </table></div>`;
  return klappKarte(z, { id: 'liste', titel: uebersetze('history.title'), rechts: String(zeilen.length), inhalt });
}
