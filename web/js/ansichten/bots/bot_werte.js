// The values a bot card derives from the bot's row and its last status:
// plain functions without markup, so the node tests can check them alone.
import { uebersetze } from '../../uebersetzung.js';
import { zahlText } from '../../format.js';

// A heartbeat younger than this counts as fresh.
export const HERZSCHLAG_FRISCH_S = 120;
// The liquidation warning shows from this share of the way, critical from the second.
export const SCHUTZ_AB = 0.5;
export const SCHUTZ_KRITISCH_AB = 0.75;

const istZahl = (wert) => typeof wert === 'number' && Number.isFinite(wert);
const text = (wert) => (typeof wert === 'string' ? wert : '');

export function basisMuenze(bot, status) {
  const symbol = text(bot?.signal_symbol) || text(status?.symbol);
  return symbol.replace(/\.P$/i, '').replace(/(USDT|USDC|USD)$/i, '');
}

export function profilGesetzt(bot) {
  return text(bot?.signal_symbol) !== '' && text(bot?.signal_timeframe) !== '';
}

// Minutes as digits become "4h" or "45m"; any other spelling stays.
export function zeitrahmenText(status, bot) {
  const roh = (text(status?.timeframe) || text(bot?.signal_timeframe)).trim();
  if (!/^\d+$/.test(roh)) return roh;
  const minuten = Number(roh);
  return minuten % 60 === 0 ? `${minuten / 60}h` : `${minuten}m`;
}

export function preisStellen(preis) {
  const betrag = Math.abs(preis);
  if (betrag >= 100) return 2;
  if (betrag >= 1) return 4;
  return 6;
}

export function waehrung(status) {
  if (text(status?.waehrung)) return status.waehrung;
  const boerse = text(status?.boerse);
  if (boerse && boerse.toLowerCase() !== 'hyperliquid') return 'USDT';
  return 'USDC';
}

export function hebelText(status) {
  return istZahl(status?.leverage) && status.leverage > 0 ? `${status.leverage}x ${uebersetze('bots.leverage_unit')}` : '';
}

export function reserveText(status) {
  return istZahl(status?.reserve_pct) && status.reserve_pct > 0
    ? `${zahlText(status.reserve_pct, 0)}% ${uebersetze('bots.buffer')}`
    : '';
}

export function stopText(status) {
  return istZahl(status?.sl_pct) ? `SL ${status.sl_pct}%` : '';
}

export function margeText(status) {
  if (!text(status?.margin_mode)) return '';
  return status.margin_mode === 'cross' ? 'Cross' : 'Isolated';
}

// "online", "paused" or "stopped".
export function laufZustand(status) {
  if (status?.running === true && status?.paused !== true) return 'online';
  if (status?.paused === true) return 'paused';
  return 'stopped';
}

export function position(status) {
  return text(status?.position) ? status.position.toUpperCase() : '';
}

export function verbunden(...teile) {
  return teile.filter((teil) => teil !== '').join(' · ');
}

export function infoZeile(bot, status) {
  return verbunden(
    text(bot?.signal_symbol) || text(status?.symbol),
    zeitrahmenText(status, bot),
    hebelText(status),
    margeText(status),
    stopText(status),
    reserveText(status),
  );
}

// {text, frisch} of the heartbeat at `jetzt` (ms), or null without one.
export function herzschlag(status, jetzt = Date.now()) {
  const zeit = Date.parse(text(status?.heartbeat));
  if (Number.isNaN(zeit)) return null;
  const sekunden = Math.max(0, Math.floor((jetzt - zeit) / 1000));
  const anzeige = sekunden < 60
    ? uebersetze('bots.sec_ago', { sec: sekunden })
    : uebersetze('bots.min_ago', { min: Math.floor(sekunden / 60) });
  return { text: anzeige, frisch: sekunden < HERZSCHLAG_FRISCH_S };
}

const fest = (wert) => istZahl(wert) && wert !== 0;

// {preis, fortschritt} toward the liquidation price, or null where it has
// no meaning (no clear side, a missing or zero value, liquidation at entry).
export function liquidationsWeg(status) {
  const seite = position(status);
  if (seite !== 'LONG' && seite !== 'SHORT') return null;
  const { entry_px: einstieg, liq_price: liq, size: groesse, pnl } = status;
  if (!fest(einstieg) || !fest(liq) || !fest(groesse) || !istZahl(pnl) || liq === einstieg) return null;
  const preis = seite === 'LONG' ? einstieg + pnl / groesse : einstieg - pnl / groesse;
  return { preis, fortschritt: Math.max(0, (preis - einstieg) / (liq - einstieg)) };
}

// Five significant digits, written as a plain number (12.345678 → "12.346").
export function fuenfStellen(wert) {
  return Number(wert).toLocaleString('en-US', { maximumSignificantDigits: 5, useGrouping: false });
}

// The money form of the weekly check: "+12,50 $ (+3,1 %)".
export function geldForm(betrag, prozent) {
  const plus = istZahl(betrag) && betrag > 0 ? '+' : '';
  const teil = istZahl(prozent) ? ` (${plus}${zahlText(prozent, 1)} %)` : '';
  return `${plus}${zahlText(betrag, 2)} $${teil}`;
}

// The numbers of a verdict without comparison; missing ones count as 0 and
// the period as 90 days.
export function pruefZahlen(pruefung) {
  const zahl = (wert) => (istZahl(wert) ? wert : 0);
  return {
    tage: istZahl(pruefung?.tage) ? pruefung.tage : 90,
    trades: istZahl(pruefung?.trades) ? pruefung.trades : 0,
    pf: zahlText(zahl(pruefung?.pf), 2),
    rendite: zahlText(zahl(pruefung?.rendite), 1),
    mae: zahlText(zahl(pruefung?.mae), 1),
    mae_hebel: zahlText(zahl(pruefung?.mae_hebel), 1),
  };
}

// Which of the five controls may be pressed.
export function steuerFreigabe(bot, status, beschaeftigt) {
  if (!status || beschaeftigt) return { start: false, long: false, short: false, stop: false, reverse: false };
  const laeuft = status.running === true;
  const offen = laeuft && ['LONG', 'SHORT'].includes(position(status));
  const signal = profilGesetzt(bot) && !offen;
  return { start: true, long: signal, short: signal, stop: laeuft, reverse: laeuft && status.paused !== true };
}

// An editor field's text as a number: trimmed, the first comma a point;
// an empty field is no number.
export function feldZahl(feld) {
  const roh = String(feld ?? '').trim().replace(',', '.');
  return roh === '' ? Number.NaN : Number(roh);
}
