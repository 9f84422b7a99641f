// The chart's strategy sources: the last scan and each saved analysis, with
// the strategy's twelve values, symbol and timeframe read from an analysis.
export const PARAMETER_NAMEN = Object.freeze([
  'linreg_smooth', 'linreg_length', 'ut_key', 'ut_atr', 'stc_length', 'stc_fast', 'stc_slow', 'stc_factor',
  'adx_length', 'adx_threshold', 'exhaust_lookback', 'exhaust_max_fall',
]);

export const LETZTER = 'letzter';
export const archivSchluessel = (id) => `archiv-${id}`;

export function zeitrahmen(text) {
  const t = String(text ?? '').trim().toLowerCase();
  if (t === '60' || t === '1h' || t === '60m') return '1h';
  if (t === '30' || t === '30m') return '30m';
  return t;
}

export const intervallSekunden = (tf) => (tf === '30m' ? 1800 : 3600);

export function anzeigeSymbol(symbol) {
  const nachDoppelpunkt = String(symbol ?? '').split(':').at(-1);
  return nachDoppelpunkt.replace(/\.p$/i, '').replace(/usdt$/i, '');
}

const istObjekt = (w) => w !== null && typeof w === 'object' && !Array.isArray(w);

// A value as a finite number, or undefined: numbers and numeric texts as
// they read, null, false and the empty text as 0, true as 1.
export function wertAlsZahl(wert) {
  if (wert === null || wert === false || wert === '') return 0;
  if (wert === true) return 1;
  if (typeof wert === 'number') return Number.isFinite(wert) ? wert : undefined;
  if (typeof wert === 'string') {
    const zahl = Number(wert.trim());
    return wert.trim() !== '' && Number.isFinite(zahl) ? zahl : undefined;
  }
  return undefined;
}

// The twelve values of a parameter map, or null when one is missing or no number.
export function zwoelfWerte(map) {
  if (!istObjekt(map)) return null;
  const werte = {};
  for (const name of PARAMETER_NAMEN) {
    // A missing member reads as undefined and fails like any other non-number.
    const zahl = wertAlsZahl(map[name]);
    if (zahl === undefined) return null;
    werte[name] = zahl;
  }
  return werte;
}

const textOderLeer = (w) => (typeof w === 'string' ? w : '');

// {parameter, symbol, timeframe} of an analysis object, or null.
export function strategieAus(analyse) {
  if (!istObjekt(analyse)) return null;
  const results = istObjekt(analyse.results) ? analyse.results : {};
  const summary = istObjekt(results.summary) ? results.summary : {};
  const bericht = istObjekt(analyse.bericht) ? analyse.bericht : {};
  const best = istObjekt(analyse.refineResult) && istObjekt(analyse.refineResult.best) ? analyse.refineResult.best : {};
  const roh = best.params ?? bericht.parameter ?? summary.parameters;
  if (roh === undefined || roh === null) return null;
  const parameter = zwoelfWerte(roh);
  if (!parameter) return null;
  const symbol = textOderLeer(bericht.symbol) || textOderLeer(summary.asset);
  const timeframe = zeitrahmen(textOderLeer(bericht.timeframe) || textOderLeer(summary.timeframe));
  if (!symbol.trim() || !timeframe) return null;
  return { parameter, symbol, timeframe };
}

// The entry of the last scan from the setting's text, or null.
export function letzterEintrag(text, name) {
  if (typeof text !== 'string' || text.trim() === '') return null;
  let analyse;
  try {
    analyse = JSON.parse(text);
  } catch {
    return null;
  }
  const strategie = strategieAus(analyse);
  if (!strategie) return null;
  return {
    key: LETZTER,
    name: `${name} (${anzeigeSymbol(strategie.symbol)} ${strategie.timeframe})`,
    symbol: strategie.symbol,
    timeframe: strategie.timeframe,
    parameter: strategie.parameter,
  };
}

export function archivEintrag(zeile) {
  const symbol = textOderLeer(zeile?.symbol);
  const timeframe = zeitrahmen(zeile?.timeframe);
  const name = String(zeile?.name ?? '');
  return {
    key: archivSchluessel(zeile?.id),
    name: symbol ? `${name} · ${anzeigeSymbol(symbol)} ${timeframe}` : name,
    symbol,
    timeframe,
    parameter: null,
    archivId: zeile?.id,
  };
}

// Connection failures in whatever words they come.
const NETZ = /error sending request|nicht erreichbar|timed out|dns|connect|network|netz/i;
const ADRESSE = /\s*[(<[]?\b(?:https?|wss?|ftp):\/\/[^\s)>\]]*[)>\]]?/gi;

// The text shown for a failed load: connection failures as one text, any
// other without its web addresses.
export function fehlerAnzeige(fehler, netzText) {
  const text = String(fehler?.message ?? fehler ?? '');
  if (NETZ.test(text)) return netzText;
  const rest = text.replace(ADRESSE, '').trim();
  return rest || netzText;
}
