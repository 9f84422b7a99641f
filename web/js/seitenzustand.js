// State that views hand to each other, e.g. the archived analysis the
// overview asks the scan view to open.
export const seitenZustand = { analyseOeffnen: null };
