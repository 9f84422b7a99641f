// The bots at a glance: large tiles up to 4 bots, compact tiles up to 8, a
// table from 9 on. Every tile and row is a button that selects its bot.
import { uebersetze } from '../../uebersetzung.js';
import { maskiere } from '../../maskiere.js';
import { betragText, vorZeitText } from '../../format.js';
import { TABELLE_AB, KOMPAKT_AB } from './zustand.js';
import {
  positionsAnzeige, botZustand, ergebnisKlasse, waehrung,
} from './werte.js';

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));

export function layoutFuer(anzahl) {
  if (anzahl >= TABELLE_AB) return 'tabelle';
  if (anzahl >= KOMPAKT_AB) return 'kompakt';
  return 'gross';
}

export function positionsHtml(position) {
  const p = positionsAnzeige(position);
  return `<span class="bot-pos bot-pos-${p.art}"><span aria-hidden="true">${p.pfeil}</span> ${maskiere(p.text)}</span>`;
}

export function ergebnisHtml(status) {
  const text = typeof status.pnl_usdt === 'number' ? betragText(status.pnl_usdt, waehrung(status), 2, true) : '—';
  const klasse = ergebnisKlasse(status.pnl_usdt);
  return `<span class="bot-ergebnis${klasse ? ` ${klasse}` : ''}">${maskiere(text)}</span>`;
}

export function zustandHtml(status) {
  const z = botZustand(status);
  return `<span class="bot-zustand"><span class="bot-punkt" data-reachable="${status.reachable ? 'true' : 'false'}" data-zustand="${z.zustand}" aria-hidden="true"></span>${maskiere(z.text)}</span>`;
}

function kachel(status, ausgewaehlt, layout) {
  const aktiv = ausgewaehlt ? ' active' : '';
  return `<button type="button" class="bot-kachel bot-kachel-${layout}${aktiv}" data-bot-id="${maskiere(status.id)}" aria-pressed="${ausgewaehlt}">
      <span class="bot-kachel-kopf"><span class="bot-name">${maskiere(status.name)}</span><span class="bot-symbol quiet">${maskiere(status.symbol || '—')}</span></span>
      ${positionsHtml(status.position)}
      ${ergebnisHtml(status)}
      ${zustandHtml(status)}
    </button>`;
}

function tabelle(statuses, selected) {
  const kopf = ['name', 'position', 'pnl', 'state', 'heartbeat'].map((k) => `<th>${t(`bot.${k}`)}</th>`).join('');
  const zeilen = statuses.map((status) => {
    const ausgewaehlt = status.id === selected;
    return `<tr class="bot-zeile${ausgewaehlt ? ' active' : ''}" data-bot-id="${maskiere(status.id)}" role="button" tabindex="0" aria-pressed="${ausgewaehlt}">
        <td>${maskiere(status.name)}</td><td>${positionsHtml(status.position)}</td><td class="num">${ergebnisHtml(status)}</td>
        <td>${zustandHtml(status)}</td><td>${maskiere(vorZeitText(status.heartbeat))}</td>
      </tr>`;
  }).join('');
  return `<div class="card table-wrap bot-tabelle"><table class="table"><thead><tr>${kopf}</tr></thead><tbody>${zeilen}</tbody></table></div>`;
}

export function uebersichtHtml(statuses, selected) {
  const layout = layoutFuer(statuses.length);
  if (layout === 'tabelle') return tabelle(statuses, selected);
  const kacheln = statuses.map((status) => kachel(status, status.id === selected, layout)).join('');
  return `<div class="bot-kacheln bot-kacheln-${layout}" data-layout="${layout}">${kacheln}</div>`;
}
