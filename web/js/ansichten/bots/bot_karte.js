// A bot card of the bots view: head, status area, account choice and the
// editor. The status area can be drawn alone, so a quiet refresh leaves open
// editors and typed text in peace.
import { uebersetze } from '../../uebersetzung.js';
import { maskiere } from '../../maskiere.js';
import {
  betragText, zahlText, richtungsKlasse, datumText,
} from '../../format.js';
import {
  basisMuenze, preisStellen, waehrung, hebelText, reserveText, stopText, laufZustand, position, verbunden,
  infoZeile, herzschlag, liquidationsWeg, fuenfStellen, geldForm, pruefZahlen, steuerFreigabe, profilGesetzt,
  SCHUTZ_AB, SCHUTZ_KRITISCH_AB,
} from './bot_werte.js';

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));
const STRICH = '—';
const istZahl = (wert) => typeof wert === 'number' && Number.isFinite(wert);

export function karteVon(zustand, id) {
  zustand.karten[id] ??= { status: null, error: null, busy: false, expiry: null };
  return zustand.karten[id];
}

// An editor starts closed, with the row's signal profile.
export function editorVon(zustand, bot) {
  zustand.editoren[bot.id] ??= {
    open: false,
    leverage: '',
    reserve: '',
    max: '',
    signalSymbol: String(bot.signal_symbol ?? ''),
    signalTimeframe: String(bot.signal_timeframe ?? ''),
  };
  return zustand.editoren[bot.id];
}

function knopf(aktion, id, inhalt, frei, { titel = '', extra = '' } = {}) {
  return `<button type="button" class="btn bot-knopf" data-action="${aktion}" data-bot="${id}"${extra}${titel ? ` title="${maskiere(titel)}"` : ''}${frei ? '' : ' disabled'}>${inhalt}</button>`;
}

function steuerKnoepfe(bot, freigabe) {
  const ohneProfil = profilGesetzt(bot) ? '' : uebersetze('bots.signal_missing');
  return `<div class="knopfzeile bot-steuerung">
    ${knopf('bot-steuern', bot.id, `▶ ${t('bots.start')}`, freigabe.start, { extra: ' data-befehl="start"' })}
    ${knopf('bot-signal', bot.id, '▲ Long', freigabe.long, { titel: ohneProfil, extra: ' data-richtung="LONG"' })}
    ${knopf('bot-signal', bot.id, '▼ Short', freigabe.short, { titel: ohneProfil, extra: ' data-richtung="SHORT"' })}
    ${knopf('bot-steuern', bot.id, `⏹ ${t('bots.stop')}`, freigabe.stop, { extra: ' data-befehl="stop"' })}
    ${knopf('bot-steuern', bot.id, `🔄 ${t('bots.reverse')}`, freigabe.reverse, { extra: ' data-befehl="reverse"' })}
  </div>`;
}

function positionsBadge(pos) {
  return `<span class="badge ${pos === 'LONG' ? 'badge-long' : 'badge-short'}">${maskiere(pos)}</span>`;
}

function statusPanel(status) {
  const zustand = laufZustand(status);
  const gross = { online: 'state_online', paused: 'state_paused', stopped: 'state_stopped' }[zustand];
  const klein = { online: 'active_waiting', paused: 'paused', stopped: 'stopped_waiting' }[zustand];
  const werte = verbunden(hebelText(status), stopText(status));
  return `<div class="bot-panel" data-panel="status">
    <div class="bot-panel-label">STATUS</div>
    <div class="bot-panel-wert"><span class="status-dot ${zustand === 'online' ? 'ok' : 'warn'}"></span><span class="${zustand === 'online' ? 'text-up' : ''}">${t(`bots.${gross}`)}</span></div>
    <div class="hint">${t(`bots.${klein}`)}${werte ? `<br>${maskiere(werte)}` : ''}</div>
  </div>`;
}

function positionsPanel(status) {
  const pos = position(status);
  const einstieg = pos && istZahl(status.entry_px)
    ? `<div class="hint">${t('bots.entry_label')}: ${maskiere(betragText(status.entry_px, '$', preisStellen(status.entry_px)))}</div>`
    : '';
  return `<div class="bot-panel" data-panel="position">
    <div class="bot-panel-label">POSITION</div>
    <div class="bot-panel-wert">${pos ? positionsBadge(pos) : t('bots.no_position')}</div>
    ${einstieg}
  </div>`;
}

function guthabenPanel(status) {
  const guthaben = istZahl(status.balance) ? betragText(status.balance, waehrung(status), 2) : STRICH;
  return `<div class="bot-panel" data-panel="balance">
    <div class="bot-panel-label">${t('bots.panel_balance')}</div>
    <div class="bot-panel-wert">${maskiere(guthaben)}</div>
    <div class="hint">${maskiere(verbunden(stopText(status), reserveText(status)))}</div>
  </div>`;
}

function herzschlagPanel(status, jetzt) {
  const schlag = herzschlag(status, jetzt);
  const wert = schlag ? `<span class="${schlag.frisch ? 'text-up' : 'text-down'}">${maskiere(schlag.text)}</span>` : STRICH;
  const unten = schlag ? t(schlag.frisch ? 'bots.heartbeat_ok' : 'bots.heartbeat_warn') : STRICH;
  return `<div class="bot-panel" data-panel="heartbeat">
    <div class="bot-panel-label">${t('bots.panel_heartbeat')}</div>
    <div class="bot-panel-wert">${wert}</div>
    <div class="hint">${unten}</div>
  </div>`;
}

function ablaufZeile(expiry) {
  if (!expiry || !istZahl(expiry.days_remaining)) {
    return `<div class="bot-ablauf" data-ablauf="">${t('bots.panel_api_key')} ${STRICH}\u2009${t('bots.expiry_not_set')}</div>`;
  }
  const art = expiry.color === 'ok' || expiry.color === 'warn' ? expiry.color : 'critical';
  const tage = expiry.days_remaining <= 0
    ? uebersetze('bots.expiry_expired')
    : uebersetze('bots.expiry_days', { days: expiry.days_remaining });
  return `<div class="bot-ablauf ablauf-${art}" data-ablauf="${art}">${t('bots.panel_api_key')} · ${t('bots.panel_expiry')} ${maskiere(tage)} · ${maskiere(datumText(expiry.expires_at))}</div>`;
}

function zelle(label, wert, klasse = '') {
  return `<div class="bot-zelle"><div class="bot-panel-label">${label}</div><div class="bot-zelle-wert${klasse ? ` ${klasse}` : ''}">${maskiere(wert)}</div></div>`;
}

function tradeBlock(bot, status) {
  const pos = position(status);
  const waehr = waehrung(status);
  const preis = (wert) => (istZahl(wert) ? betragText(wert, '$', preisStellen(wert)) : STRICH);
  const groesse = istZahl(status.size) ? `${zahlText(status.size, 4)} ${basisMuenze(bot, status)}`.trim() : STRICH;
  const pnl = istZahl(status.pnl) ? betragText(status.pnl, waehr, 2, true) : STRICH;
  const pnlPct = istZahl(status.pnl_pct) ? `${zahlText(status.pnl_pct, 2)}%` : STRICH;
  const titel = verbunden(uebersetze('bots.active_trade'), bot.signal_symbol || status.symbol || bot.name);
  return `<div class="bot-trade">
    <div class="bot-trade-kopf">${maskiere(titel)} ${positionsBadge(pos)}</div>
    <div class="bot-zellen">
      ${zelle(t('bots.panel_entry'), preis(status.entry_px))}
      ${zelle(t('bots.panel_liq'), preis(status.liq_price), 'text-down')}
      ${zelle('STOP LOSS', istZahl(status.sl_pct) ? `${status.sl_pct}%` : STRICH)}
      ${zelle(t('bots.panel_size'), groesse)}
      ${zelle('PNL', pnl, istZahl(status.pnl) ? richtungsKlasse(status.pnl) : 'quiet')}
      ${zelle('PNL %', pnlPct, istZahl(status.pnl_pct) ? richtungsKlasse(status.pnl_pct) : 'quiet')}
    </div>
  </div>`;
}

function schutzBlock(bot, status, busy) {
  const weg = liquidationsWeg(status);
  if (!weg || weg.fortschritt < SCHUTZ_AB) return '';
  const kritisch = weg.fortschritt >= SCHUTZ_KRITISCH_AB;
  const p = Math.floor(Math.min(weg.fortschritt, 1) * 100);
  const cross = status.margin_mode === 'cross';
  const liq = fuenfStellen(status.liq_price);
  const nachlegen = cross ? '' : knopf('bot-steuern', bot.id, t('bots.schutz_nachlegen'), !busy, { extra: ' data-befehl="marge_nachlegen"' });
  return `<div class="bot-schutz${kritisch ? ' kritisch' : ''}" data-schutz="${kritisch ? 'kritisch' : 'achtung'}">
    <div class="bot-schutz-kopf">${t(kritisch ? 'bots.schutz_kopf_2' : 'bots.schutz_kopf_1', { p })}</div>
    <p>${t(cross ? 'bots.schutz_nichts_cross' : 'bots.schutz_nichts_iso', { liq })}</p>
    <p class="hint">${t(cross ? 'bots.schutz_wege_cross' : 'bots.schutz_wege_iso')}</p>
    <div class="knopfzeile">${nachlegen}${knopf('bot-steuern', bot.id, t('bots.schutz_haelfte'), !busy, { extra: ' data-befehl="haelfte_schliessen"' })}</div>
  </div>`;
}

const tag = (wert) => (typeof wert === 'string' && wert ? datumText(wert.slice(0, 10)) : '');

function pruefBlock(status) {
  const pruefung = status.pruefung;
  if (!pruefung || typeof pruefung !== 'object' || !pruefung.stufe) return '';
  const kritisch = pruefung.stufe === 'grau' || pruefung.stufe === 'risiko';
  const kopf = `${uebersetze('bots.pruef_titel', { datum: tag(pruefung.geprueft) })} — ${uebersetze(`bots.pruef_${pruefung.stufe}`)}`;
  const zeile = 'allein' in pruefung
    ? uebersetze('bots.pruef_vergleich', {
      seit: tag(pruefung.seit),
      allein: geldForm(pruefung.allein, pruefung.allein_pct),
      real: geldForm(pruefung.tatsaechlich, pruefung.tatsaechlich_pct),
      eingriffe: geldForm(pruefung.eingriffe, pruefung.eingriffe_pct),
    })
    : uebersetze('bots.pruef_zahlen', pruefZahlen(pruefung));
  return `<div class="bot-pruefung${kritisch ? ' kritisch' : ''}">
    <div class="bot-pruefung-kopf">${maskiere(kopf)}</div>
    <p class="hint">${maskiere(zeile)}</p>
  </div>`;
}

// The part of a card that a quiet refresh draws alone.
export function statusBereich(zustand, bot, jetzt = Date.now()) {
  const karte = karteVon(zustand, bot.id);
  let inhalt;
  if (karte.error) {
    inhalt = `<div class="bot-fehler"><span class="status-dot error"></span><span class="text-down">${t('bots.unreachable')}</span></div>
      <p class="hint quiet bot-fehlertext">${maskiere(karte.error)}</p>
      ${steuerKnoepfe(bot, steuerFreigabe(bot, null, true))}`;
  } else if (!karte.status) {
    inhalt = `<p class="hint">${t('common.loading')}</p>`;
  } else {
    const s = karte.status;
    const info = infoZeile(bot, s);
    inhalt = `${info ? `<div class="bot-info">▶ ${maskiere(info)}</div>` : ''}
      <div class="bot-panels">${statusPanel(s)}${positionsPanel(s)}${guthabenPanel(s)}${herzschlagPanel(s, jetzt)}</div>
      ${bot.account_id ? ablaufZeile(karte.expiry) : ''}
      ${position(s) ? tradeBlock(bot, s) + schutzBlock(bot, s, karte.busy) : ''}
      ${pruefBlock(s)}
      ${steuerKnoepfe(bot, steuerFreigabe(bot, s, karte.busy))}`;
  }
  return `<div class="bot-status" id="bot-status-${bot.id}">${inhalt}</div>`;
}

function kontoWahl(zustand, bot) {
  if (zustand.konten.length === 0) return '';
  const optionen = [`<option value="">${t('hl_account.bot_account_none')}</option>`]
    .concat(zustand.konten.map((konto) => `<option value="${maskiere(konto.id)}"${konto.id === bot.account_id ? ' selected' : ''}>${maskiere(konto.name)}</option>`));
  return `<label class="bot-konto">${t('hl_account.bot_account_label')}
    <select data-konto-wahl="${bot.id}">${optionen.join('')}</select></label>`;
}

function feld(id, name, wert, { label, platzhalter = '', max = 0, nach = '' }) {
  return `<label class="field">${label}
    <span class="field-inline"><input type="text" inputmode="${name === 'signalSymbol' || name === 'signalTimeframe' ? 'text' : 'decimal'}" data-editor="${id}" data-feld="${name}" value="${maskiere(wert)}"${platzhalter ? ` placeholder="${maskiere(platzhalter)}"` : ''}${max ? ` maxlength="${max}"` : ''} autocomplete="off" spellcheck="false">${nach}</span></label>`;
}

function editor(zustand, bot) {
  const e = editorVon(zustand, bot);
  if (!e.open) return '';
  const busy = karteVon(zustand, bot.id).busy;
  return `<div class="bot-editor" id="bot-editor-${bot.id}">
    <div class="setup-felder">
      ${feld(bot.id, 'leverage', e.leverage, { label: t('bots.leverage') })}
      ${feld(bot.id, 'reserve', e.reserve, { label: t('bots.reserve'), nach: ' %' })}
      ${feld(bot.id, 'max', e.max, { label: t('bots.max_usdt'), platzhalter: uebersetze('bots.max_none') })}
    </div>
    <div class="knopfzeile"><button type="button" class="btn-primary" data-action="bot-uebertragen" data-bot="${bot.id}" data-karten-busy${busy ? ' disabled' : ''}>${t('bots.transfer')}</button></div>
    <p class="hint" data-hinweis="transfer">${t('bots.transfer_hint')}</p>
    <div class="setup-felder">
      ${feld(bot.id, 'signalSymbol', e.signalSymbol, { label: t('bots.signal_symbol'), platzhalter: 'BTCUSDT', max: 24 })}
      ${feld(bot.id, 'signalTimeframe', e.signalTimeframe, { label: t('bots.signal_timeframe'), platzhalter: '60', max: 6 })}
    </div>
    <div class="knopfzeile"><button type="button" class="btn" data-action="bot-profil" data-bot="${bot.id}">${t('bots.signal_save')}</button></div>
    <p class="hint">${t('bots.signal_hint')}</p>
  </div>`;
}

export function botKarte(zustand, bot) {
  const karte = karteVon(zustand, bot.id);
  const e = editorVon(zustand, bot);
  return `<div class="card bot-karte" id="bot-karte-${bot.id}">
    <div class="card-kopf">
      <h2>${maskiere(bot.name)}</h2>
      <div class="knopfzeile">
        <button type="button" class="btn" data-action="bot-aktualisieren" data-bot="${bot.id}" data-karten-busy${karte.busy ? ' disabled' : ''}>${t('bots.aktualisieren')}</button>
        <button type="button" class="btn" data-action="bot-editor" data-bot="${bot.id}">${t(e.open ? 'bots.editor_hide' : 'bots.editor_show')}</button>
      </div>
    </div>
    ${statusBereich(zustand, bot)}
    ${kontoWahl(zustand, bot)}
    ${editor(zustand, bot)}
  </div>`;
}

// The cards of the active bots, or the card that sends to the Bot Monitor.
export function botKarten(zustand) {
  if (zustand.bots.length === 0) {
    return `<div class="card" id="bots-leer">
      <p class="hint">${t('bots.no_bots')}</p>
      <button type="button" class="btn-primary" data-action="zum-monitor">${t('bots.goto_monitor')}</button>
    </div>`;
  }
  return zustand.bots.map((bot) => botKarte(zustand, bot)).join('');
}
