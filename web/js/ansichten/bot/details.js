// The selected bot's four cards: its state and figures, its configuration,
// its live log and its connection history.
import { uebersetze } from '../../uebersetzung.js';
import { maskiere } from '../../maskiere.js';
import { betragText, prozentText, vorZeitText } from '../../format.js';
import { LOG_ZEILEN, LIQ_WARNUNG_PROZENT } from './zustand.js';
import { positionsHtml } from './uebersicht.js';
import {
  botZustand, pillKlasse, kopfText, preisText, groesseText, waehrung, ergebnisKlasse, liqAbstand,
  hebelText, slText, reserveText, zeitrahmenText, fehlerText,
} from './werte.js';

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));

function zeile(schluessel, inhalt, klasse = '') {
  return `<div class="bot-detail${klasse ? ` ${klasse}` : ''}" data-feld="${schluessel}"><span class="bot-detail-label">${t(`bot.${schluessel}`)}</span><span class="bot-detail-wert">${inhalt}</span></div>`;
}

function liqZeile(status) {
  const preis = preisText(status.liq_price);
  if (preis === '—') return zeile('liq_price', '—');
  const abstand = liqAbstand(status.liq_price, status.entry);
  let text = preis;
  if (abstand !== null) text += ` · ${uebersetze('bot.liq_distance', { pct: prozentText(abstand, 1, false) })}`;
  return zeile('liq_price', maskiere(text), abstand !== null && abstand < LIQ_WARNUNG_PROZENT ? 'text-down' : '');
}

function pnlZeile(status) {
  if (typeof status.pnl_usdt !== 'number') return zeile('pnl', '—');
  const text = `${betragText(status.pnl_usdt, waehrung(status), 2, true)} · ${prozentText(status.pnl_pct, 2, true)}`;
  return zeile('pnl', maskiere(text), ergebnisKlasse(status.pnl_usdt));
}

function zustandsKarte(status) {
  const z = botZustand(status);
  const kopf = `<div class="card-kopf"><h3>${maskiere(kopfText(status))}</h3><span class="pill bot-pill ${pillKlasse(status)}" data-zustand="${z.zustand}">${maskiere(z.text)}</span></div>`;
  if (!status.reachable) {
    const fehler = fehlerText(status.error);
    const hinweis = uebersetze('bot.offline_hint') + (fehler ? ` (${fehler})` : '');
    return `<section class="card bot-karte" data-karte="zustand">${kopf}<p class="hint hint-warn bot-offline">${maskiere(hinweis)}</p></section>`;
  }
  const symbol = typeof status.symbol === 'string' ? status.symbol : '';
  const zeilen = [
    zeile('position', positionsHtml(status.position)),
    zeile('entry', maskiere(preisText(status.entry))),
    zeile('size', maskiere(groesseText(status.size, symbol))),
    zeile('balance', maskiere(betragText(status.balance, waehrung(status), 2, false))),
    pnlZeile(status),
    liqZeile(status),
    zeile('heartbeat', maskiere(vorZeitText(status.heartbeat))),
  ];
  return `<section class="card bot-karte" data-karte="zustand">${kopf}${zeilen.join('')}</section>`;
}

function konfigKarte(status) {
  const zeilen = [
    zeile('leverage', maskiere(hebelText(status.leverage))),
    zeile('sl', maskiere(slText(status.sl_pct))),
    zeile('reserve', maskiere(reserveText(status.reserve_pct))),
    zeile('timeframe', maskiere(zeitrahmenText(status.timeframe))),
  ];
  return `<section class="card bot-karte" data-karte="config">
      <h3>${t('bot.config')}</h3>
      ${zeilen.join('')}
      <p class="hint hint-quiet">${t('bot.config_hint')}</p>
      <button type="button" class="btn btn-ghost" data-action="open-panel">${t('bot.open_panel')}</button>
    </section>`;
}

function logKarte(status) {
  const eintraege = (Array.isArray(status.log) ? status.log : []).slice(0, LOG_ZEILEN);
  const inhalt = eintraege.length
    ? eintraege.map((e) => {
      const art = e && Object.prototype.hasOwnProperty.call(e, 'type') && e.type !== null && e.type !== undefined ? String(e.type) : 'info';
      return `<div class="log-eintrag" data-key="${maskiere(`${e?.time ?? ''}|${e?.msg ?? ''}`)}"><span class="log-zeit">${maskiere(e?.time)}</span><span class="log-kat">${maskiere(art)}</span><span class="log-text">${maskiere(e?.msg)}</span></div>`;
    }).join('')
    : `<p class="hint">${t('bot.no_log')}</p>`;
  return `<section class="card bot-karte" data-karte="log"><h3>${t('bot.log')}</h3><div class="log bot-liste" data-liste="bot-log">${inhalt}</div></section>`;
}

function ereignisKarte(events) {
  const inhalt = events.length
    ? events.map((e) => {
      const typ = String(e?.event_type ?? '');
      const art = typ === 'online' ? 'ok' : 'warn';
      const details = fehlerText(e?.details);
      return `<div class="log-eintrag bot-ereignis" data-key="${maskiere(e?.id)}" data-art="${art}"><span class="log-zeit">${maskiere(e?.created_at)}</span><span class="log-kat bot-kat-${art}">${maskiere(uebersetze(`bot.event_${typ}`, { defaultValue: typ }))}</span><span class="log-text">${maskiere(details)}</span></div>`;
    }).join('')
    : `<p class="hint">${t('bot.no_events')}</p>`;
  return `<section class="card bot-karte" data-karte="events"><h3>${t('bot.events')}</h3><div class="log bot-liste" data-liste="bot-events">${inhalt}</div></section>`;
}

export function detailsHtml(status, events) {
  return `<div class="bot-details" data-bot-details="${maskiere(status.id)}">
      <div class="bot-reihe">${zustandsKarte(status)}${konfigKarte(status)}</div>
      <div class="bot-reihe">${logKarte(status)}${ereignisKarte(events)}</div>
    </div>`;
}
