// Changing the language of the open page: every shell text and the current
// view are drawn again at once, without a reload.
import { setzeSprache, uebersetzeSeite, uebersetze } from './uebersetzung.js';
import { schreibeEinstellung } from './aufrufe.js';
import { aktuelleDarstellung, setzeDarstellung } from './darstellung.js';
import { lokalisiereSeitenleiste, zeigeAnsicht, aktuelleAnsicht } from './navigation.js';
import { zeichneStatusleiste } from './statusleiste.js';
import { markiereSprache, zeichneBoersen } from './kopfleiste.js';
import { sprachbefehlNeuZeichnen, lokalisiereAssistentenLeiste } from './haken.js';

// The frame of the page in the current language: the root `lang`, the
// static texts, the title and the status bar. Needs no view.
export function lokalisiereRahmen() {
  uebersetzeSeite();
  document.title = `Korvex·Core — ${uebersetze('app.untertitel')}`;
  zeichneStatusleiste();
}

// `ansicht`: the view to render; the current one when not given.
export function lokalisiere(ansicht = aktuelleAnsicht()) {
  lokalisiereRahmen();
  markiereSprache();
  setzeDarstellung(aktuelleDarstellung());
  lokalisiereSeitenleiste();
  zeigeAnsicht(ansicht);
  zeichneStatusleiste();
  zeichneBoersen();
  sprachbefehlNeuZeichnen();
  lokalisiereAssistentenLeiste();
}

export async function wechsleSprache(code) {
  const sprache = setzeSprache(code);
  const gespeichert = schreibeEinstellung('language', sprache);
  lokalisiere();
  await gespeichert;
  return sprache;
}
