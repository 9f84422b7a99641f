// The history view's state, kept for as long as the page lives: leaving the
// view and coming back keeps year, account filter, open cards and the last
// answer.
export const historieZustand = {
  daten: null, // the last HandelListe
  jahr: null, // null lets the native side choose; afterwards the answer's year
  konto: '', // '' = all accounts
  abholung: [], // HandelAbholung list of the last fetch
  abgeholtUm: null, // Date of the last successful fetch
  offen: { summen: false, jeBot: false, liste: false },
  busy: false,
  error: null,
  // "Auf einen Blick": drawing width and the drawn curve's points.
  breite: 900,
  punkte: [],
};

export function liste(wert) {
  return Array.isArray(wert) ? wert : [];
}

export function hatDaten(daten) {
  return Boolean(daten) && (liste(daten.trades).length > 0 || liste(daten.finanzierung).length > 0);
}

// An account id as the trader named it.
export function kontoName(daten, konto) {
  const eintrag = liste(daten?.konten).find((k) => k.konto === konto);
  return eintrag ? eintrag.name : konto;
}
