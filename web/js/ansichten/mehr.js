// The list of views without a button of their own in the bottom bar.
import { uebersetze } from '../uebersetzung.js';
import { maskiere } from '../maskiere.js';
import { SYMBOLE } from './symbole.js';

export const ZIELE = Object.freeze(['setup', 'briefing', 'history', 'controlpanel']);

function render() {
  const zeilen = ZIELE.map(
    (id) => `<button type="button" class="mehr-zeile" data-gehe="${id}">
        <span class="mehr-icon" data-icon-von="${id}" aria-hidden="true"></span>
        <span class="mehr-label">${maskiere(uebersetze(`nav.${id}`))}</span>
        <span class="mehr-pfeil" aria-hidden="true">›</span>
      </button>`,
  ).join('');
  return `<section class="view" data-ansicht="mehr">
    <h1>${maskiere(uebersetze('nav.mehr'))}</h1>
    <div class="mehr-liste">${zeilen}</div>
  </section>`;
}

export default Object.freeze({ id: 'mehr', icon: SYMBOLE.mehr, render });
