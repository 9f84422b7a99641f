// The scan view drawn in headless Chromium with a result, its closing report
// and 200 archived analyses in the open archive table: the view's render
// (state to markup, markup into the page, laid out) against assigning the
// same finished markup to innerHTML.
//   render, result + report + 200 entries  vs  innerHTML of its markup   (goal ≤ 3×)
//
//     node bench/scan_ansicht_seite.mjs
//
// Serves web/ from disk; the view is not mounted, so no command is asked.
// Not run by the tests. Prints the median of 41 runs of each.
import { benchSeite } from './support/seite.mjs';

const LAEUFE = 41;
const EINTRAEGE = 200;

const { browser, page } = await benchSeite({
  body: '<head><link rel="stylesheet" href="/style.css"><link rel="stylesheet" href="/bericht.css"></head><body><main id="main" class="main"></main></body>',
});

const ergebnis = await page.evaluate(async ({ laeufe, eintraege }) => {
  const { starteUebersetzung } = await import('/js/uebersetzung.js');
  const codes = ['de', 'en', 'es', 'fr', 'it', 'pt', 'ru', 'tr', 'zh'];
  const woerterbuecher = Object.fromEntries(await Promise.all(codes.map(async (c) => [c, await (await fetch(`/i18n/${c}.json`)).json()])));
  await starteUebersetzung('de', { woerterbuecher, handheld: false });
  const { zustand: z } = await import('/js/ansichten/optuna/zustand.js');
  const modul = await import('/js/ansichten/optuna/index.js');

  const parameter = {
    linreg_smooth: 3, linreg_length: 21, ut_key: 1.5, ut_atr: 10, stc_length: 12, stc_fast: 26, stc_slow: 50,
    stc_factor: 0.5, adx_length: 14, adx_threshold: 22, exhaust_lookback: 8, exhaust_max_fall: 2.5,
  };
  const gates = ['Trades', 'PF Training', 'PF Holdout', 'Holdout/Training', 'Win-Rate', 'Reproduzierbar']
    .map((label, i) => ({ label, passed: i !== 2, value: i === 5 ? ' Ja ' : String(1.2 + i) }));
  z.results = {
    accepted: false, gates, warnings: ['Zu wenige Trades im Holdout', 'PF schwankt zwischen den Startwerten'], duration_seconds: 1234,
    summary: {
      asset: 'SOL', timeframe: '1h', parameters: parameter, trades_total: 180, trades_train: 120, trades_holdout: 60,
      win_rate: 55.25, pf_train: 1.9, pf_holdout: 1.75, holdout_ratio_pct: 92.1,
    },
  };
  const monate = Array.from({ length: 12 }, (_, i) => ({
    monat: `2025-${String(i + 1).padStart(2, '0')}`, start: 1000 + i * 30, ende: 1030 + i * 30, rendite: 3 - (i % 4), trades: 15,
  }));
  const stufen = Array.from({ length: 12 }, (_, i) => ({ hebel: i + 1, endkapital: 1000 * (1 + i), rendite: 100 * i, faktor: 1 + i, liquidiert: i >= 10, liquidiert_am: null }));
  z.bericht = {
    symbol: 'SOL', timeframe: '1h', waehrung: 'USDT', quelle: 'scan', erstellt: '2026-06-14', startkapital: 1000, empfohlener_hebel: 7.6,
    kennzahlen: {
      trades: 180, gewinner: 100, verlierer: 80, trefferquote: 55.5, profit_factor: 1.8, schlechteste_exkursion: 6.5, max_hebel: 12.1,
      von_ms: Date.UTC(2025, 0, 1), bis_ms: Date.UTC(2025, 11, 31),
    },
    verteilung: Array.from({ length: 20 }, (_, i) => ({ von: -5 + i * 0.5, bis: -4.5 + i * 0.5, anzahl: 1 + ((i * 7) % 20) })),
    monate, hebelstufen: stufen, ohne_hebel: stufen[0], mit_hebel: stufen[4], parameter, gates,
    zeitraum_text: '14.06.2025 bis 14.06.2026', kerzen: 8760, scan_versuche: 20000, feinschliff_versuche: 0, versuche: 20000, vorgabe_versuche: 20000, dauer_s: 1300,
  };
  z.archiv = Array.from({ length: eintraege }, (_, i) => ({
    id: eintraege - i, name: `Analyse ${i} <${i}>`, symbol: i % 3 ? 'BINANCE:SOLUSDT' : null, timeframe: i % 2 ? '1h' : '30m',
    von: '2025-06-14T00:00:00.000Z', bis: i % 5 ? '2026-06-14T00:00:00.000Z' : null, rendite: (i % 40) - 15, profit_factor: 1 + i / 100,
    trades: 100 + i, exkursion: 3 + (i % 9) / 3, max_hebel: 5 + i / 10, endkapital: 1000 + i * 7, gespeichert_am: '2026-06-14 10:00:00',
  }));
  z.archivOffen = true;

  const main = document.getElementById('main');
  const { renderGegenHtml } = await import('/bench/messung.js');
  const { render, nurHtml, laenge } = renderGegenHtml(main, laeufe, () => modul.default.render());
  const zaehlung = {
    zeilen: main.querySelectorAll('.archiv-tabelle tbody tr').length,
    bericht: main.querySelectorAll('#bericht').length,
    ergebnis: main.querySelectorAll('#scan-ergebnis').length,
  };
  return { render, nurHtml, zaehlung, laenge };
}, { laeufe: LAEUFE, eintraege: EINTRAEGE });
await browser.close();

const { zaehlung } = ergebnis;
if (zaehlung.zeilen !== EINTRAEGE || zaehlung.bericht !== 1 || zaehlung.ergebnis !== 1) throw new Error(`nicht vollständig gezeichnet: ${JSON.stringify(zaehlung)}`);
console.log(`scan view render, result + report + ${EINTRAEGE} entries: ${ergebnis.render.toFixed(2)} ms (median of ${LAEUFE}, ${ergebnis.laenge} characters)`);
console.log(`innerHTML of the same markup:                       ${ergebnis.nurHtml.toFixed(2)} ms (median of ${LAEUFE})`);
console.log(`ratio render / innerHTML: ${(ergebnis.render / ergebnis.nurHtml).toFixed(2)}x (goal ≤ 3x)`);
