// The head of a setup card tied to a set-up step: badge, title, the card's
// own extra element and the state pill; a done step gives the card the done
// style. Without a checklist (or the step missing from it) neither badge nor
// pill shows.
import { maskiere } from '../../maskiere.js';
import { uebersetze } from '../../uebersetzung.js';
import { wegSchritt, istErledigt, schrittBadge, schrittPill } from '../bots/schritt.js';

// A dictionary text, escaped for markup.
export const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));

export function kartenKopf({ weg, schritt: id, titel, extra = '', handheld = false }) {
  const schritt = wegSchritt(weg, id);
  return `<div class="card-kopf">
      <h2>${schrittBadge(schritt)}${maskiere(titel)}</h2>
      <span class="pills">${extra}${schrittPill(schritt, { handheld })}</span>
    </div>`;
}

export function kartenKlasse(weg, id) {
  return istErledigt(wegSchritt(weg, id)) ? 'card card-erledigt' : 'card';
}
