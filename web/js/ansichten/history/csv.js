// The CSV file of the listed fills and funding days, for the trader's
// records and taxes. Pure: the page's language and locales come in through
// the translation module; the file is built as one text.
import { uebersetze, datumsLocale, zahlenLocale } from '../../uebersetzung.js';
import { zahlAusText, istKontowaehrung } from './zahlen.js';
import { richtungsLabel } from './betraege.js';
import { liste, kontoName } from './zustand.js';

const SPALTEN = [
  'csv_date', 'csv_time', 'csv_utc', 'col_bot', 'col_symbol', 'csv_kind', 'col_direction', 'col_size', 'col_price',
  'col_fee', 'csv_fee_token', 'col_pnl', 'kpi_funding', 'kpi_result', 'csv_tx',
];

// Columns the spreadsheet must never read as a formula: typed names and
// texts from exchanges or the trader's server.
const TEXTSPALTEN = new Set([3, 4, 5, 6, 10, 14]);
const FORMELANFANG = /^[=+\-@\t\r]/;

// "0" below half of the eighth decimal; else eight decimals without
// trailing zeros.
export function csvZahl(wert) {
  if (!Number.isFinite(wert) || Math.abs(wert) < 0.000000005) return '0';
  return wert.toFixed(8).replace(/0+$/, '').replace(/\.$/, '');
}

export function csvFormat() {
  const komma = new Intl.NumberFormat(zahlenLocale()).format(1.5).includes(',');
  return { trenner: komma ? ';' : ',', komma };
}

function zelle(text, trenner) {
  const wert = String(text ?? '');
  if (wert.includes(trenner) || /["\r\n]/.test(wert)) return `"${wert.replace(/"/g, '""')}"`;
  return wert;
}

function lokalerTag(text) {
  const teile = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text));
  return teile ? new Date(Number(teile[1]), Number(teile[2]) - 1, Number(teile[3])) : null;
}

// Rows of fills and funding days sorted by time, the header in front.
export function baueCsv(daten) {
  const { trenner, komma } = csvFormat();
  const locale = datumsLocale();
  const datum = new Intl.DateTimeFormat(locale, { day: '2-digit', month: '2-digit', year: 'numeric' });
  const uhr = new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' });
  const zahl = komma ? (text) => String(text ?? '').replace('.', ',') : (text) => String(text ?? '');
  const namen = new Map(liste(daten.konten).map((k) => [k.konto, k.name]));
  const name = (konto) => (namen.has(konto) ? namen.get(konto) : konto);
  const handel = uebersetze('history.csv_kind_trade');

  const zeilen = [];
  for (const f of liste(daten.trades)) {
    const zeit = new Date(typeof f.zeit === 'number' ? f.zeit : Number.NaN);
    const lesbar = !Number.isNaN(zeit.getTime());
    const gebuehr = istKontowaehrung(f.gebuehr_waehrung) ? zahlAusText(f.gebuehr) : 0;
    zeilen.push({
      zeit: lesbar ? zeit.getTime() : Number.NEGATIVE_INFINITY,
      zellen: [
        lesbar ? datum.format(zeit) : '', lesbar ? uhr.format(zeit) : '', lesbar ? zeit.toISOString() : '',
        name(f.konto), f.coin, handel, richtungsLabel(f.richtung), zahl(f.menge), zahl(f.preis), zahl(f.gebuehr),
        f.gebuehr_waehrung === '' || f.gebuehr_waehrung == null ? 'USDC' : f.gebuehr_waehrung,
        zahl(f.gewinn), '', zahl(csvZahl(zahlAusText(f.gewinn) - gebuehr)), f.hash,
      ],
    });
  }
  for (const tag of liste(daten.finanzierung)) {
    const d = lokalerTag(tag.tag);
    const ende = d ? new Date(d.getFullYear(), d.getMonth(), d.getDate(), 23, 59, 59, 999).getTime() : Number.NEGATIVE_INFINITY;
    const wert = zahl(csvZahl(Number(tag.betrag)));
    zeilen.push({
      zeit: ende,
      zellen: [
        d ? datum.format(d) : String(tag.tag ?? ''), '', '', name(tag.konto), tag.coin,
        uebersetze('history.csv_kind_funding', { anzahl: tag.zahlungen }), '', '', '', '', '', '', wert, wert, '',
      ],
    });
  }
  zeilen.sort((a, b) => a.zeit - b.zeit);

  const kopf = SPALTEN.map((s) => uebersetze(`history.${s}`));
  const schreibe = (zellen, geschuetzt) => zellen
    .map((text, i) => {
      const wert = String(text ?? '');
      return zelle(geschuetzt && TEXTSPALTEN.has(i) && FORMELANFANG.test(wert) ? `'${wert}` : wert, trenner);
    })
    .join(trenner);
  const text = [schreibe(kopf, false), ...zeilen.map((z) => schreibe(z.zellen, true))].join('\r\n');
  return `\uFEFF${text}\r\n`;
}

// "Korvex-Core-Bot-Trades-{year}{account}.csv" with every run of characters
// a file name must not hold turned into one "-".
export function csvDateiname(daten, konto) {
  const jahr = daten.jahr === 0 ? uebersetze('history.all_years') : String(daten.jahr);
  const zusatz = konto ? `-${kontoName(daten, konto)}` : '';
  return `Korvex-Core-Bot-Trades-${jahr}${zusatz}.csv`.replace(/[\\/:*?"<>|\s]+/g, '-');
}
