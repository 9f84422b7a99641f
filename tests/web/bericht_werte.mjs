// A closing report shaped like the answer of build_report (with the fields
// the scan view adds), for the renderer's tests and its benchmark.
export function beispielBericht(aenderungen = {}) {
  const monate = [
    { monat: '2026-01', start: 1000, ende: 1080, rendite: 8, trades: 20 },
    { monat: '2026-02', start: 1080, ende: 1250, rendite: 15.7, trades: 22 },
    { monat: '2026-03', start: 1250, ende: 1190, rendite: -4.8, trades: 21 },
    { monat: '2026-04', start: 1190, ende: 1400, rendite: 17.6, trades: 27 },
  ];
  return {
    laufender_trade_exkursion: null,
    symbol: 'BINANCE:ETHUSDT.P',
    timeframe: '60',
    waehrung: 'USDT',
    quelle: 'scan',
    vergleich: null,
    indikator: 'Korvex·Signal Auto',
    strategie: 'Korvex·Scan Auto',
    erstellt: '2026-06-14',
    kennzahlen: {
      trades: 90, gewinner: 54, verlierer: 36, trefferquote: 60, profit_factor: 3.2, mittel_je_trade: 0.42,
      avg_gewinn: 1.9, avg_verlust: -0.8, bester: 7.5, schlechtester: -3.1, schlechteste_exkursion: 12.5,
      zweitschlechteste_exkursion: 9.1, median_exkursion: 2.2, max_hebel: 8, equity_drawdown: -9, schlechtester_tag: -3,
      handelstage: 80, long: 50, short: 40, von_ms: Date.UTC(2026, 0, 5, 10), bis_ms: Date.UTC(2026, 3, 28, 10),
      rendite_gesamt: 40,
    },
    verteilung: [
      { von: -4, bis: -2, anzahl: 6 }, { von: -2, bis: 0, anzahl: 30 }, { von: 0, bis: 2, anzahl: 40 }, { von: 2, bis: 4, anzahl: 14 },
    ],
    monate,
    hebelstufen: [
      { hebel: 1, endkapital: 1400, rendite: 40, faktor: 1.4, liquidiert: false, liquidiert_am: null },
      { hebel: 2, endkapital: 1900, rendite: 90, faktor: 1.9, liquidiert: false, liquidiert_am: null },
      { hebel: 3, endkapital: 2500, rendite: 150, faktor: 2.5, liquidiert: false, liquidiert_am: null },
      { hebel: 5, endkapital: 4000, rendite: 300, faktor: 4, liquidiert: false, liquidiert_am: null },
    ],
    empfohlener_hebel: 3,
    startkapital: 1000,
    ohne_hebel: { hebel: 1, endkapital: 1400, rendite: 40, faktor: 1.4, liquidiert: false, liquidiert_am: null },
    mit_hebel: { hebel: 3, endkapital: 2500, rendite: 150, faktor: 2.5, liquidiert: false, liquidiert_am: null },
    verlustserie: { trades: 4, von_ms: Date.UTC(2026, 2, 2), bis_ms: Date.UTC(2026, 2, 9), ohne_hebel: -3.2, mit_hebel: -9.4 },
    rueckgang: { ohne_hebel: -6, mit_hebel: -17, von_ms: Date.UTC(2026, 2, 1), bis_ms: Date.UTC(2026, 2, 20) },
    prop_firmen: [],
    prop_stand: '',
    fassung: '1.4.0',
    zeitraum_text: '05.01.2026 – 28.04.2026',
    parameter: { laenge: 14, faktor: 2.5, adx_min: 20, adx_max: 45, exhaust_len: 3 },
    gates: [
      { id: 'min_trades', label: 'Trades ≥ 60', value: 70, passed: true },
      { id: 'pf_holdout', label: 'PF Holdout ≥ 1.3', value: 1.45, passed: true },
      { id: 'win_rate', label: 'Trefferquote > 45 % (PF 2.0)', value: '40 %', passed: false },
      { id: 'reproducible', label: 'Reproduzierbar', value: true, passed: true },
    ],
    holdout_pct: 30,
    kerzen: 2880,
    scan_versuche: 4000,
    feinschliff_versuche: 300,
    versuche: 4300,
    vorgabe_versuche: 5000,
    dauer_s: 245,
    ...aenderungen,
  };
}
