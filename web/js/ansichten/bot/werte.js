// The Bot Monitor's derived values and number texts, free of markup.
import { uebersetze } from '../../uebersetzung.js';
import { zahlText, prozentText } from '../../format.js';

const STRICH = '—';

// A number, or a text that reads as one; null otherwise.
export function alsZahl(wert) {
  if (typeof wert === 'number') return Number.isFinite(wert) ? wert : null;
  if (typeof wert !== 'string' || wert.trim() === '') return null;
  const zahl = Number(wert.trim());
  return Number.isFinite(zahl) ? zahl : null;
}

const fehlt = (wert) => wert === null || wert === undefined;

export function waehrung(status) {
  return typeof status?.waehrung === 'string' && status.waehrung ? status.waehrung : 'USDC';
}

// long, short or flat, from the position's text.
export function positionsArt(position) {
  const text = typeof position === 'string' ? position.toUpperCase() : '';
  if (text.includes('LONG')) return 'long';
  if (text.includes('SHORT')) return 'short';
  return 'flat';
}

const PFEILE = { long: '▲', short: '▼', flat: '–' };
const POSITIONS_TEXTE = { long: 'bot.long', short: 'bot.short', flat: 'bot.no_trade' };

export function positionsAnzeige(position) {
  const art = positionsArt(position);
  return { art, pfeil: PFEILE[art], text: uebersetze(POSITIONS_TEXTE[art]) };
}

// The state word and its colour class.
export function botZustand(status) {
  if (!status?.reachable) return { zustand: 'off', text: uebersetze('bot.offline') };
  if (status.paused) return { zustand: 'busy', text: uebersetze('bot.paused') };
  if (status.running) return { zustand: 'ok', text: uebersetze('bot.online') };
  return { zustand: 'idle', text: uebersetze('bot.stopped') };
}

// The details pill: ok when reachable and not paused, idle when paused.
export function pillKlasse(status) {
  if (!status?.reachable) return 'off';
  return status.paused ? 'idle' : 'ok';
}

export function ergebnisKlasse(pnl) {
  if (typeof pnl !== 'number' || !Number.isFinite(pnl) || pnl === 0) return '';
  return pnl > 0 ? 'text-up' : 'text-down';
}

// |liquidation − entry| ÷ entry in per cent; null when either is missing or zero.
export function liqAbstand(liq, entry) {
  const l = alsZahl(liq);
  const e = alsZahl(entry);
  if (l === null || e === null || l === 0 || e === 0) return null;
  return (Math.abs(l - e) / e) * 100;
}

// Prices: 2 decimals from 100 on, else 4; a text that is no number unchanged.
export function preisText(wert) {
  if (fehlt(wert) || wert === '') return STRICH;
  const zahl = alsZahl(wert);
  if (zahl === null) return String(wert);
  return zahlText(zahl, Math.abs(zahl) >= 100 ? 2 : 4);
}

export function groesseText(wert, symbol) {
  if (fehlt(wert)) return STRICH;
  const zahl = alsZahl(wert);
  if (zahl === null) return String(wert);
  const betrag = Math.abs(zahl);
  const text = zahlText(zahl, betrag >= 100 ? 0 : betrag >= 1 ? 2 : 4);
  return symbol ? `${text} ${symbol}` : text;
}

export function hebelText(wert) {
  return typeof wert === 'number' && Number.isFinite(wert) ? `${wert}x` : STRICH;
}

export function slText(wert) {
  if (typeof wert !== 'number' || !Number.isFinite(wert)) return STRICH;
  return wert === 0 ? uebersetze('bot.no_sl') : prozentText(wert, 0, false);
}

export function reserveText(wert) {
  if (typeof wert !== 'number' || !Number.isFinite(wert) || wert === 0) return STRICH;
  return prozentText(wert, 0, false);
}

// Minutes as "4h" or "45m", a single D, W or M as "1D", anything else as sent.
export function zeitrahmenText(wert) {
  if (typeof wert !== 'string' || wert.trim() === '') return STRICH;
  const text = wert.trim();
  if (/^\d+$/.test(text)) {
    const minuten = Number(text);
    return minuten % 60 === 0 ? `${minuten / 60}h` : `${minuten}m`;
  }
  if (/^[dwm]$/i.test(text)) return `1${text.toUpperCase()}`;
  return text;
}

// The bot's errors in the reader's language where they are known.
export function fehlerText(text) {
  const roh = typeof text === 'string' ? text : fehlt(text) ? '' : String(text);
  if (roh === '') return '';
  if (/^bot nicht erreichbar/i.test(roh)) return uebersetze('bot.err_unreachable');
  const status = /^bot antwortet mit (\d{3})/i.exec(roh);
  if (status) return uebersetze('bot.err_status', { status: status[1] });
  return roh;
}

// The heading: the name, and the symbol when the name does not carry it.
export function kopfText(status) {
  const name = String(status?.name ?? '');
  const symbol = typeof status?.symbol === 'string' ? status.symbol : '';
  return symbol && !name.toUpperCase().includes(symbol) ? `${name} · ${symbol}` : name;
}
