// The page's reading of the exchange's amount texts, the same as the native
// side's: a text that does not read counts as 0, and a fee counts only when
// it was charged in the account currency.
const ZAHL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;
const WORT = /^([+-]?)(inf|infinity|nan)$/i;

export function zahlAusText(text) {
  const t = String(text ?? '').trim();
  if (ZAHL.test(t)) return Number(t);
  const wort = WORT.exec(t);
  if (!wort) return 0;
  if (wort[2].toLowerCase() === 'nan') return Number.NaN;
  return wort[1] === '-' ? -Infinity : Infinity;
}

// ASCII letters only, so that no other script's letter folds into "USD".
export function asciiGross(text) {
  return String(text ?? '').replace(/[a-z]/g, (b) => b.toUpperCase());
}

const KONTOWAEHRUNGEN = new Set(['USD', 'USDC', 'USDT']);

export function istKontowaehrung(waehrung) {
  const t = asciiGross(waehrung).trim();
  return t === '' || KONTOWAEHRUNGEN.has(t);
}

// Digits after the decimal point of an amount text (0 without a point).
export function nachkommastellen(text) {
  const treffer = /\.(\d*)/.exec(String(text ?? '').trim());
  return treffer ? treffer[1].length : 0;
}
