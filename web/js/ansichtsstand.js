// Which view the main area shows, and the request to show another; kept
// apart so that views can ask without importing the navigation that imports
// them.
let aktuell = 'uebersicht';

export function aktuelleAnsicht() {
  return aktuell;
}

export function setzeAktuelleAnsicht(id) {
  aktuell = id;
}

// Sends the page-internal navigation request; the shell opens the view.
export function geheZu(view, anker = null) {
  document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view, anker } }));
}
