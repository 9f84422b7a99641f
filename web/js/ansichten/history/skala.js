// The arithmetic of the charts, apart from drawing: scale, time ticks and
// the grouping of days into days, weeks or months.
export const TAG_MS = 86_400_000;
const STUNDE_MS = 3_600_000;

// A scale of round steps covering low … high, with its grid values.
export function schoeneSkala(tief, hoch) {
  const spanne = hoch - tief || Math.max(Math.abs(hoch), 1);
  const basis = 10 ** Math.floor(Math.log10(spanne / 5));
  const schritt = [1, 2, 2.5, 5, 10].map((f) => f * basis).find((s) => spanne / s <= 5) ?? 10 * basis;
  const unten = Math.floor(tief / schritt) * schritt;
  let oben = Math.ceil(hoch / schritt) * schritt;
  if (!(oben > unten)) oben = unten + schritt;
  const linien = [];
  for (let i = 0; unten + i * schritt <= oben + schritt / 2; i += 1) linien.push(unten + i * schritt);
  return { unten, oben, schritt, linien };
}

// Every ⌈n/k⌉-th entry, starting with the first.
export function ausduennen(eintraege, hoechstens) {
  const jedes = Math.max(1, Math.ceil(eintraege.length / hoechstens));
  return eintraege.filter((_, i) => i % jedes === 0);
}

// Local midnight of the day that holds `zeit`.
export function mitternacht(zeit) {
  const d = new Date(zeit);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

// The curve's time ticks between t0 and t1: months over 120 days, days over
// one day, else hours in steps of 1, 2, 3 or 6.
export function zeitTicks(t0, t1) {
  const spanne = t1 - t0;
  const ticks = [];
  if (spanne > 120 * TAG_MS) {
    const d = new Date(t0);
    for (let m = 1; ; m += 1) {
      const zeit = new Date(d.getFullYear(), d.getMonth() + m, 1).getTime();
      if (zeit > t1) break;
      ticks.push(zeit);
    }
    return { art: 'monat', ticks: ausduennen(ticks, 6) };
  }
  if (spanne > TAG_MS) {
    const d = new Date(t0);
    for (let i = 1; ; i += 1) {
      const zeit = new Date(d.getFullYear(), d.getMonth(), d.getDate() + i).getTime();
      if (zeit > t1) break;
      ticks.push(zeit);
    }
    return { art: 'tag', ticks: ausduennen(ticks, 7) };
  }
  const stunden = [1, 2, 3, 6].find((s) => spanne / (s * STUNDE_MS) <= 6) ?? 6;
  const d = new Date(t0);
  let zeit = new Date(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours() + 1).getTime();
  for (; zeit <= t1; zeit += stunden * STUNDE_MS) ticks.push(zeit);
  return { art: 'stunde', schritt: stunden, ticks };
}

// The drawn curve: a point at local midnight of the first day in front when
// the curve spans more than a day and starts later than midnight.
export function kurvenPunkte(verlauf) {
  const punkte = verlauf
    .filter((p) => Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1]))
    .map(([zeit, wert]) => ({ zeit, wert }));
  if (punkte.length < 2) return punkte;
  const erster = punkte[0];
  const letzter = punkte[punkte.length - 1];
  const nacht = mitternacht(erster.zeit);
  if (letzter.zeit - erster.zeit > TAG_MS && nacht < erster.zeit) punkte.unshift({ zeit: nacht, wert: erster.wert });
  return punkte;
}

function lokalerTag(text) {
  const teile = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text));
  return teile ? new Date(Number(teile[1]), Number(teile[2]) - 1, Number(teile[3])) : null;
}

// Days up to 31, weeks from Monday up to 182 days, months above; a group's
// value is the sum of its days. Groups ascending, only those with days.
export function gruppiereTage(jeTag) {
  const tage = jeTag
    .map((p) => (Array.isArray(p) ? { datum: lokalerTag(p[0]), wert: Number(p[1]) } : null))
    .filter((p) => p && p.datum && Number.isFinite(p.wert))
    .sort((a, b) => a.datum - b.datum);
  if (!tage.length) return { art: 'tag', gruppen: [] };
  const spanne = Math.round((tage[tage.length - 1].datum - tage[0].datum) / TAG_MS) + 1;
  const art = spanne <= 31 ? 'tag' : spanne <= 182 ? 'woche' : 'monat';
  const beginn = (d) => {
    if (art === 'tag') return d;
    if (art === 'monat') return new Date(d.getFullYear(), d.getMonth(), 1);
    return new Date(d.getFullYear(), d.getMonth(), d.getDate() - ((d.getDay() + 6) % 7));
  };
  const gruppen = [];
  for (const { datum, wert } of tage) {
    const start = beginn(datum);
    const letzte = gruppen[gruppen.length - 1];
    if (letzte && letzte.start.getTime() === start.getTime()) letzte.wert += wert;
    else gruppen.push({ start, wert });
  }
  return { art, gruppen };
}
