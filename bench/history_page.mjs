// The history view's two heavy jobs in headless Chromium, each against the
// least the browser must do anyway:
//   export of 100,000 fills and 5,000 funding days  vs  joining the same
//     cells, already formatted, into the file text        (goal ≤ 6×)
//   drawing 1,500 grouped rows, the curve and the bars  vs  assigning the
//     produced HTML to innerHTML                           (goal ≤ 3×)
//
//     node bench/history_page.mjs
//
// Serves web/ from memory to the page; not run by the tests. Prints the
// median times of seven runs and their ratios.
import { benchSeite } from './support/seite.mjs';

const { browser, page } = await benchSeite({ body: '<body><main id="main"></main></body>', kontext: { timezoneId: 'Europe/Berlin' } });

const ergebnis = await page.evaluate(async () => {
  const { starteUebersetzung } = await import('/js/uebersetzung.js');
  const codes = ['de', 'en', 'es', 'fr', 'it', 'pt', 'ru', 'tr', 'zh'];
  const woerterbuecher = Object.fromEntries(await Promise.all(codes.map(async (c) => [c, await (await fetch(`/i18n/${c}.json`)).json()])));
  await starteUebersetzung('de', { woerterbuecher, handheld: false });
  const { baueCsv } = await import('/js/ansichten/history/csv.js');
  const { historieZustand: z } = await import('/js/ansichten/history/zustand.js');
  const ansicht = await import('/js/ansichten/history/index.js');

  const median = (werte) => werte.sort((a, b) => a - b)[Math.floor(werte.length / 2)];
  const miss = (fn, laeufe = 7) => {
    fn();
    const zeiten = [];
    for (let i = 0; i < laeufe; i += 1) {
      const start = performance.now();
      fn();
      zeiten.push(performance.now() - start);
    }
    return median(zeiten);
  };

  const beginn = new Date(2025, 0, 1).getTime();
  const richtungen = ['Open Long', 'Close Long', 'Open Short', 'Close Short'];
  const fills = (anzahl, jeOrder) => Array.from({ length: anzahl }, (_, i) => ({
    zeit: beginn + (anzahl - i) * 60_000, konto: `k${i % 3}`, coin: ['BTC', 'ETH', '@107'][i % 3], seite: i % 2 ? 'A' : 'B',
    richtung: richtungen[i % 4], preis: (2000 + (i % 97) / 8).toString(), menge: (0.001 * (1 + (i % 13))).toFixed(3),
    gebuehr: '0.0123', gebuehr_waehrung: i % 50 ? 'USDC' : 'BNB', gewinn: i % 4 === 1 ? '-1.25' : '0.5',
    hash: `0x${i.toString(16).padStart(64, '0')}`, oid: jeOrder ? 1 + Math.floor(i / jeOrder) : 0,
  }));
  const konten = [0, 1, 2].map((k) => ({ konto: `k${k}`, name: `Bot ${k}`, summe: { trades: 1, gewinn: 1, gebuehren: 1, finanzierung: 1, ergebnis: 1, andere_waehrung: 0 } }));
  const funding = Array.from({ length: 5000 }, (_, i) => {
    const d = new Date(2025, 0, 1 + (i % 365));
    const tag = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    return { tag, konto: `k${i % 3}`, coin: 'BTC', betrag: -0.0123 * (i % 7), zahlungen: 24 };
  });

  // Export against joining the very cells it writes.
  const exportDaten = { jahr: 2025, jahre: [2025], konten, trades: fills(100_000, 0), finanzierung: funding, summe: {}, auswertung: null };
  let text = '';
  const exportMs = miss(() => { text = baueCsv(exportDaten); }, 5);
  const zeilen = text.slice(1).split('\r\n').map((zeile) => zeile.split(';'));
  const joinMs = miss(() => `\uFEFF${zeilen.map((zellen) => zellen.join(';')).join('\r\n')}`, 5);

  // Drawing against assigning the same markup.
  const verlauf = Array.from({ length: 1000 }, (_, i) => [beginn + i * 3_600_000 * 8, Math.sin(i / 40) * 50 + i / 10]);
  const jeTag = Array.from({ length: 300 }, (_, i) => {
    const d = new Date(2025, 0, 1 + i);
    return [`${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`, (i % 9) - 4];
  });
  const gruppiert = fills(4500, 3);
  z.daten = {
    jahr: 2025, jahre: [2025], konten, trades: gruppiert, finanzierung: funding.slice(0, 300),
    summe: { trades: 1500, gewinn: 1, gebuehren: 1, finanzierung: 1, ergebnis: 1, andere_waehrung: 90 },
    auswertung: {
      trades: 1500, gewinner: 900, verlierer: 600, summe_gewinne: 1000, summe_verluste: -400, groesster_gewinn: 20, groesster_verlust: -9,
      verlauf, je_tag: jeTag, ergebnisse: gruppiert.filter((_, i) => i % 6 === 0).map((f) => ({ konto: f.konto, coin: f.coin, zeit: f.zeit, ergebnis: 1.5 })),
    },
  };
  z.offen = { summen: true, jeBot: true, liste: true };
  z.breite = 1100;
  const main = document.getElementById('main');
  let html = '';
  const zeichnenMs = miss(() => { html = ansicht.render(); main.innerHTML = html; });
  const zuweisenMs = miss(() => { main.innerHTML = html; });
  const zeilenZahl = main.querySelectorAll('[data-karte="liste"] tbody tr').length;
  return { exportMs, joinMs, bytes: text.length, zeichnenMs, zuweisenMs, zeilenZahl };
});

const f = (ms) => `${ms.toFixed(1)} ms`;
console.log(`export 100,000 fills + 5,000 funding days: ${f(ergebnis.exportMs)} (${ergebnis.bytes} characters)`);
console.log(`join of the same cells:                    ${f(ergebnis.joinMs)}`);
console.log(`ratio export / join: ${(ergebnis.exportMs / ergebnis.joinMs).toFixed(2)}× (goal ≤ 6×)`);
console.log(`draw 1,500 grouped rows (${ergebnis.zeilenZahl} shown), curve, bars: ${f(ergebnis.zeichnenMs)}`);
console.log(`assign the same HTML to innerHTML:         ${f(ergebnis.zuweisenMs)}`);
console.log(`ratio draw / assign: ${(ergebnis.zeichnenMs / ergebnis.zuweisenMs).toFixed(2)}× (goal ≤ 3×)`);
await browser.close();
