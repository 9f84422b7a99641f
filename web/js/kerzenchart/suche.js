// Lookups that keep a frame's cost independent of the history's length:
// candles by time through binary search, trades through an index built once
// per data set.
const TAG_MS = 86_400_000;

// The last candle whose time (seconds) is at or before `sekunden`; the first
// candle when the time is earlier than all.
export function kerzeBei(kerzen, sekunden) {
  let lo = 0;
  let hi = kerzen.length - 1;
  if (hi < 0) return 0;
  while (lo < hi) {
    const mitte = (lo + hi + 1) >> 1;
    if (kerzen[mitte][0] <= sekunden) lo = mitte;
    else hi = mitte - 1;
  }
  return lo;
}

// The first candle whose time is at or after `sekunden`, or -1 when none is.
export function ersteAb(kerzen, sekunden) {
  let lo = 0;
  let hi = kerzen.length;
  while (lo < hi) {
    const mitte = (lo + hi) >> 1;
    if (kerzen[mitte][0] < sekunden) lo = mitte + 1;
    else hi = mitte;
  }
  return lo < kerzen.length ? lo : -1;
}

const ms = (wert) => {
  const zahl = Number(wert);
  return Number.isFinite(zahl) ? zahl : 0;
};

// Closed trades sorted by entry, with the latest exit seen up to each place
// (so a long trade entered before the window still finds its band), the open
// trade apart, and the newest trade (the open one, else the list's last).
export function handelsIndex(daten) {
  const liste = Array.isArray(daten?.trades) ? daten.trades : [];
  const eintraege = liste
    .filter((t) => t && typeof t === 'object')
    .map((trade) => ({ trade, ein: ms(trade.eingestiegen), aus: ms(trade.ausgestiegen), offen: false }));
  eintraege.sort((a, b) => a.ein - b.ein);
  const spaetestesAus = new Float64Array(eintraege.length);
  let max = -Infinity;
  eintraege.forEach((e, i) => {
    max = Math.max(max, e.aus);
    spaetestesAus[i] = max;
  });
  const offen = daten?.offen && typeof daten.offen === 'object'
    ? { trade: daten.offen, ein: ms(daten.offen.eingestiegen), aus: Infinity, offen: true }
    : null;
  const neuester = offen ? offen.trade : liste.at(-1) ?? null;
  return { eintraege, spaetestesAus, offen, neuester };
}

// The closed trades that may touch the times von..bis (ms): those entered
// up to `bis`, from a day before `von` on, and the earlier ones still open
// at `von`. In entry order.
export function tradesNahe(index, vonMs, bisMs) {
  const { eintraege, spaetestesAus } = index;
  let lo = 0;
  let hi = eintraege.length;
  const ab = vonMs - TAG_MS;
  while (lo < hi) {
    const mitte = (lo + hi) >> 1;
    if (eintraege[mitte].ein < ab) lo = mitte + 1;
    else hi = mitte;
  }
  let anfang = lo;
  while (anfang > 0 && spaetestesAus[anfang - 1] >= vonMs) anfang -= 1;
  const aus = [];
  for (let i = anfang; i < eintraege.length && eintraege[i].ein <= bisMs; i += 1) aus.push(eintraege[i]);
  return aus;
}

export { TAG_MS };
