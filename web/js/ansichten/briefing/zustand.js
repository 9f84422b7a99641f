// The briefing view's one state record for the page's life, and its fixed
// tables: the group order, the symbols offered per group with their labels,
// and the sources whose keys the dialog takes.
export const GRUPPEN = Object.freeze(['indices', 'forex', 'crypto', 'commodities', 'futures', 'stocks']);
export const EIGENE_GRUPPE = 'stocks';
export const QUELLEN = Object.freeze(['fmp', 'fred']);

export const ANGEBOT = Object.freeze({
  indices: Object.freeze(['SPY', 'QQQ', '^DJI', '^VIX', 'DX-Y.NYB']),
  forex: Object.freeze(['EURUSD=X', 'GBPUSD=X', 'USDJPY=X', 'USDCHF=X']),
  crypto: Object.freeze(['BTC-USD', 'ETH-USD']),
  commodities: Object.freeze(['GC=F', 'CL=F']),
  futures: Object.freeze(['ES=F', 'NQ=F']),
  stocks: Object.freeze(['AAPL', 'TSLA', 'NVDA']),
});

export const BESCHRIFTUNG = Object.freeze({
  SPY: 'S&P 500',
  QQQ: 'Nasdaq 100',
  '^DJI': 'Dow Jones',
  '^VIX': 'VIX',
  'DX-Y.NYB': 'Dollar-Index',
  'EURUSD=X': 'EUR/USD',
  'GBPUSD=X': 'GBP/USD',
  'USDJPY=X': 'USD/JPY',
  'USDCHF=X': 'USD/CHF',
  'BTC-USD': 'BTC/USD',
  'ETH-USD': 'ETH/USD',
  'GC=F': 'Gold',
  'CL=F': 'Öl (WTI)',
  'ES=F': 'ES-Future',
  'NQ=F': 'NQ-Future',
});

export function neuerZustand() {
  return {
    briefing: null,
    history: [],
    config: { fmp_configured: false, fred_configured: false, databento_configured: false, markets_chosen: false },
    markets: null,
    busy: false,
  };
}

export const zustand = neuerZustand();

// The stored group of that name in a market choice, if any.
export function gruppeVon(markets, name) {
  const gruppen = markets?.markets;
  if (!gruppen || typeof gruppen !== 'object') return null;
  return gruppen[name] ?? null;
}

// A group counts when the choice holds it, it is enabled and it has symbols.
export function zaehlt(markets, name) {
  const gruppe = gruppeVon(markets, name);
  return Boolean(gruppe && gruppe.enabled === true && Array.isArray(gruppe.symbols) && gruppe.symbols.length > 0);
}

export function zaehlendeGruppen(markets) {
  return GRUPPEN.filter((name) => zaehlt(markets, name));
}
