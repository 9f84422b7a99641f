// Whether Hyperliquid answers, as the native connection watch reports it.
let verbunden = null;
const zuhoerer = new Set();

export function hyperliquidVerbunden() {
  return verbunden;
}

export function setzeHyperliquidVerbunden(wert) {
  const neu = typeof wert === 'boolean' ? wert : null;
  if (neu === verbunden) return;
  verbunden = neu;
  for (const fn of [...zuhoerer]) {
    try {
      fn(verbunden);
    } catch (fehler) {
      console.warn('[korvex-core] connection listener:', fehler);
    }
  }
}

// Answers the function that ends the listening.
export function beiVerbindungswechsel(fn) {
  zuhoerer.add(fn);
  return () => zuhoerer.delete(fn);
}
