// The values a result hands to a bot: the signal forms of symbol and
// timeframe, reading the typed form, the strategy's twelve values, and the
// Hyperliquid coin a new bot trades.

// The order in which a bot takes the strategy's values.
export const EINGABE_NAMEN = Object.freeze([
  'linreg_smooth', 'linreg_length', 'ut_key', 'ut_atr', 'stc_length', 'stc_fast', 'stc_slow', 'stc_factor',
  'adx_length', 'adx_threshold', 'exhaust_lookback', 'exhaust_max_fall',
]);

// Markets of the builder dex "xyz"; the first row that lists a symbol wins.
const MUENZ_TABELLE = Object.freeze([
  ['xyz:GOLD', ['XAUUSD', 'GOLD', 'GC1!', 'GC', 'XAU']],
  ['xyz:SILVER', ['XAGUSD', 'SILVER', 'SI1!', 'SI', 'XAG']],
  ['xyz:PLATINUM', ['XPTUSD', 'PLATINUM', 'PL1!', 'XPT']],
  ['xyz:PALLADIUM', ['XPDUSD', 'PALLADIUM', 'PA1!', 'XPD']],
  ['xyz:COPPER', ['COPPER', 'XCUUSD', 'HG1!']],
  ['xyz:CL', ['USOIL', 'WTI', 'CL1!', 'WTIUSD', 'CL']],
  ['xyz:BRENTOIL', ['UKOIL', 'BRENT', 'BRN1!', 'BCOUSD', 'BZ']],
  ['xyz:NATGAS', ['NATGAS', 'NG1!', 'XNGUSD']],
  ['xyz:EUR', ['EURUSD']],
  ['xyz:GBP', ['GBPUSD']],
  ['xyz:JPY', ['USDJPY']],
  ['xyz:SP500', ['SPX500', 'SP500', 'US500', 'ES1!', 'SPY']],
  ['xyz:XYZ100', ['NDX', 'NAS100', 'US100', 'NQ1!', 'QQQ']],
  ['xyz:JP225', ['NI225', 'JP225', 'JPN225', 'NKD1!']],
  ['xyz:KR200', ['KOSPI200', 'KR200']],
]);

const AKTIEN = Object.freeze([
  'AAPL', 'MSFT', 'NVDA', 'TSLA', 'AMZN', 'GOOGL', 'META', 'NFLX', 'AMD', 'INTC', 'PLTR', 'HOOD', 'MSTR', 'ORCL',
  'MU', 'TSM', 'AVGO', 'COST', 'LLY', 'BABA',
]);

// BINANCE:SOLUSDT.P → SOLUSDT
export function signalSymbol(text) {
  const getrimmt = String(text ?? '').trim();
  return getrimmt.slice(getrimmt.lastIndexOf(':') + 1).replace(/\.P$/i, '').toUpperCase();
}

// 30m → 30, 4h → 240, 1d → 1D, 2w → 2W; anything else as typed.
export function signalZeitrahmen(text) {
  const getrimmt = String(text ?? '').trim();
  const m = /^(\d+(?:\.\d+)?)\s*([mhdw])?$/i.exec(getrimmt);
  if (!m) return getrimmt;
  const zahl = Number(m[1]);
  switch ((m[2] ?? 'm').toLowerCase()) {
    case 'h': return String(zahl * 60);
    case 'd': return `${zahl}D`;
    case 'w': return `${zahl}W`;
    default: return String(zahl);
  }
}

// A typed number: a decimal comma reads as a point; the empty text is none.
export function formZahl(text) {
  const getrimmt = String(text ?? '').trim().replace(',', '.');
  return getrimmt === '' ? Number.NaN : Number(getrimmt);
}

// The form's values as sent, or null when the form is incomplete.
export function formLesen(form) {
  if (!form) return null;
  const leverage = formZahl(form.leverage);
  const reserve = formZahl(form.reserve);
  const maxLeer = String(form.max ?? '').trim() === '';
  const max = maxLeer ? null : formZahl(form.max);
  const symbol = signalSymbol(form.symbol);
  const timeframe = String(form.timeframe ?? '').trim();
  const vollstaendig = Number.isInteger(leverage) && Number.isFinite(reserve)
    && (maxLeer || (Number.isFinite(max) && max > 0)) && symbol !== '' && timeframe !== '';
  if (!vollstaendig) return null;
  return {
    leverage, reserve, max, symbol, timeframe: signalZeitrahmen(timeframe),
  };
}

// The twelve values in the bot's order, or null when one is missing.
export function eingabeVektor(satz) {
  if (!satz || typeof satz !== 'object') return null;
  const werte = EINGABE_NAMEN.map((name) => (satz[name] === null || satz[name] === '' ? Number.NaN : Number(satz[name])));
  return werte.every(Number.isFinite) ? werte : null;
}

// The coin a new bot trades for a signal symbol.
export function muenzeFuer(symbol) {
  const a = String(symbol ?? '').trim().toUpperCase().replace(/\.P$/, '');
  const b = a.replace(/USDT$/, '');
  const zeile = MUENZ_TABELLE.find(([, liste]) => liste.includes(a) || liste.includes(b));
  if (zeile) return zeile[0];
  if (AKTIEN.includes(a) || AKTIEN.includes(b)) return `xyz:${b}`;
  return a.replace(/(USDT|USDC|USD|PERP)$/, '');
}

// The coin as typed: "XYZ:gold" → "xyz:GOLD", "eth" → "ETH".
export function muenzeGetippt(text) {
  const getrimmt = String(text ?? '').trim();
  const doppelpunkt = getrimmt.indexOf(':');
  if (doppelpunkt < 0) return getrimmt.toUpperCase();
  return `${getrimmt.slice(0, doppelpunkt).toLowerCase()}:${getrimmt.slice(doppelpunkt + 1).toUpperCase()}`;
}

// Name and slug of a new bot from its coin: "xyz:GOLD" → "GOLD Bot", "gold".
export function nameUndKennung(muenze) {
  const teil = String(muenze ?? '').slice(String(muenze ?? '').lastIndexOf(':') + 1);
  if (!teil) return { name: '', slug: '' };
  return { name: `${teil} Bot`, slug: teil.toLowerCase().replace(/[^a-z0-9]/g, '') };
}

// Leverage from the report: rounded into 1 to 20, as text; empty when none.
export function hebelVorschlag(wert) {
  if (typeof wert !== 'number' || !Number.isFinite(wert)) return '';
  return String(Math.min(20, Math.max(1, Math.round(wert))));
}
