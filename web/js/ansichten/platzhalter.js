// A view whose subsystem has not arrived yet: its heading and nothing else.
import { uebersetze } from '../uebersetzung.js';
import { maskiere } from '../maskiere.js';
import { SYMBOLE } from './symbole.js';

export function platzhalterAnsicht(id) {
  return Object.freeze({
    id,
    icon: SYMBOLE[id],
    render: () => `<section class="view" data-ansicht="${id}"><h1>${maskiere(uebersetze(`nav.${id}`))}</h1></section>`,
  });
}
