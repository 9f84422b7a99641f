// Which view the main area shows; kept apart so that views can ask without
// importing the navigation that imports them.
let aktuell = 'uebersicht';

export function aktuelleAnsicht() {
  return aktuell;
}

export function setzeAktuelleAnsicht(id) {
  aktuell = id;
}
