// State that views hand to each other: the signal service's state with its
// detail text (kept by the status bar) and the archived analysis the
// overview asks the scan view to open. Every update fires `app-stand` on the
// window.
export const seitenZustand = { zirpel: 'off', zirpelDetail: null, analyseOeffnen: null };

export function aktualisiereSeitenZustand(felder) {
  Object.assign(seitenZustand, felder);
  globalThis.dispatchEvent?.(new CustomEvent('app-stand', { detail: { ...felder } }));
}
