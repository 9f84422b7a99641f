// The filter card, the totals and the table per account.
import { maskiere } from '../../maskiere.js';
import { uebersetze, datumsLocale } from '../../uebersetzung.js';
import { betrag, farbe } from './betraege.js';
import { liste } from './zustand.js';
import { klappKarte } from './klappkarte.js';

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));
const warnung = (text) => `<p class="hint hint-warn" role="alert">${maskiere(text)}</p>`;

// The answer's year in front when the years with data lack it; "Alle Jahre" last.
export function jahresOptionen(daten) {
  const jahre = liste(daten.jahre).slice();
  if (daten.jahr !== 0 && !jahre.includes(daten.jahr)) jahre.unshift(daten.jahr);
  return [...jahre.map((j) => ({ wert: j, text: String(j) })), { wert: 0, text: uebersetze('history.all_years') }];
}

function abholZeilen(z) {
  if (!z.abgeholtUm) return '';
  const summe = (feld) => z.abholung.reduce((s, a) => s + (Number(a?.[feld]) || 0), 0);
  const zeit = z.abgeholtUm.toLocaleTimeString(datumsLocale(), { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
  const teile = [`<p class="hint hint-quiet" data-abholung>${t('history.fetched', { time: zeit, trades: summe('neue_trades'), funding: summe('neue_finanzierungen') })}</p>`];
  const unlesbar = summe('unlesbar');
  if (unlesbar > 0) teile.push(warnung(uebersetze('history.unreadable', { anzahl: unlesbar })));
  for (const a of z.abholung) if (a?.fehler) teile.push(warnung(`${a.name}: ${a.fehler}`));
  return teile.join('');
}

export function filterKarte(z) {
  if (!z.daten) return z.error ? `<section class="card card-tight history-filter">${warnung(z.error)}</section>` : '';
  const aus = z.busy ? ' disabled' : '';
  const jahre = jahresOptionen(z.daten)
    .map((o) => `<option value="${o.wert}"${o.wert === z.daten.jahr ? ' selected' : ''}>${maskiere(o.text)}</option>`)
    .join('');
  const konten = [`<option value=""${z.konto ? '' : ' selected'}>${t('history.all_bots')}</option>`,
    ...liste(z.daten.konten).map((k) => `<option value="${maskiere(k.konto)}"${k.konto === z.konto ? ' selected' : ''}>${maskiere(k.name)}</option>`)]
    .join('');
  return `<section class="card card-tight history-filter">
      <div class="row">
        <label class="field field-inline"><span class="field-label">${t('history.year')}</span>
          <select class="select" id="history-jahr" data-filter="jahr"${aus}>${jahre}</select></label>
        <label class="field field-inline"><span class="field-label">${t('history.bot')}</span>
          <select class="select" id="history-bot" data-filter="konto"${aus}>${konten}</select></label>
      </div>
      ${abholZeilen(z)}
      ${z.error ? warnung(z.error) : ''}
    </section>`;
}

function kpi(label, wert, { vorzeichen = true, einheit, klasse = true } = {}) {
  return `<div class="kpi"><div class="kpi-label">${t(label)}</div>
      <div class="kpi-value mono ${klasse ? farbe(wert) : ''}">${maskiere(betrag(wert, { einheit, vorzeichen }))}</div></div>`;
}

export function summenKarte(z, waehrung) {
  const s = z.daten.summe ?? {};
  const ergebnis = betrag(s.ergebnis, { einheit: waehrung });
  const inhalt = () => `<div class="kpi-grid">
      <div class="kpi"><div class="kpi-label">${t('history.kpi_trades')}</div><div class="kpi-value mono">${maskiere(String(s.trades ?? 0))}</div></div>
      ${kpi('history.kpi_pnl', s.gewinn, { einheit: waehrung })}
      ${kpi('history.kpi_fees', s.gebuehren, { einheit: waehrung, vorzeichen: false, klasse: false })}
      ${kpi('history.kpi_funding', s.finanzierung, { einheit: waehrung })}
      ${kpi('history.kpi_result', s.ergebnis, { einheit: waehrung })}
    </div>
    <p class="hint hint-quiet">${t('history.result_note')}</p>
    ${s.andere_waehrung > 0 ? warnung(uebersetze('history.other_fee_token', { anzahl: s.andere_waehrung })) : ''}`;
  return klappKarte(z, {
    id: 'summen',
    titel: uebersetze('history.sums'),
    rechts: `${t('history.kpi_result')} <span class="mono ${farbe(s.ergebnis)}">${maskiere(ergebnis)}</span>`,
    inhalt,
  });
}

export function jeBotKarte(z, waehrung) {
  const konten = liste(z.daten.konten);
  const zelle = (wert, vorzeichen = true) => `<td class="num mono ${vorzeichen ? farbe(wert) : ''}">${maskiere(betrag(wert, { einheit: waehrung, vorzeichen }))}</td>`;
  const inhalt = () => `<div class="table-wrap"><table class="table">
      <thead><tr><th>${t('history.col_bot')}</th><th class="num">${t('history.kpi_trades')}</th><th class="num">${t('history.col_pnl')}</th>
        <th class="num">${t('history.kpi_fees')}</th><th class="num">${t('history.kpi_funding')}</th><th class="num">${t('history.kpi_result')}</th></tr></thead>
      <tbody>${konten.map((k) => {
        const s = k.summe ?? {};
        return `<tr><td>${maskiere(k.name)}</td><td class="num mono">${maskiere(String(s.trades ?? 0))}</td>${zelle(s.gewinn)}${zelle(s.gebuehren, false)}${zelle(s.finanzierung)}${zelle(s.ergebnis)}</tr>`;
      }).join('')}</tbody>
    </table></div>`;
  return klappKarte(z, { id: 'jeBot', titel: uebersetze('history.per_bot'), rechts: String(konten.length), inhalt });
}
