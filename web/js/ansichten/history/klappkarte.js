// A card that opens and closes from its header; its content is only drawn
// while it is open.
import { maskiere } from '../../maskiere.js';

export function klappKarte(z, { id, titel, rechts = '', rechtsKlasse = '', inhalt }) {
  const offen = z.offen[id] === true;
  return `<section class="card leiste" data-karte="${id}">
      <button type="button" class="leiste-kopf" data-klapp="${id}" aria-expanded="${offen}">
        <span class="leiste-pfeil" aria-hidden="true">${offen ? '▾' : '▸'}</span>
        <span class="leiste-titel">${maskiere(titel)}</span>
        <span class="leiste-rechts ${rechtsKlasse}">${rechts}</span>
      </button>
      ${offen ? `<div class="leiste-inhalt">${inhalt()}</div>` : ''}
    </section>`;
}
