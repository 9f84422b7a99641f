// The language card (desktop only): one button per language; a choice is
// stored at once and the view is drawn in it, the rest of the page follows
// at its next re-localisation.
import { SPRACHEN, setzeSprache, schreibeEinstellung, maskiere } from '../../seite.js';
import { markiereSprache } from '../../kopfleiste.js';
import { t } from './text.js';

export function spracheKarte() {
  const aktuell = document.documentElement.lang;
  const knoepfe = SPRACHEN.map(
    ({ code, label }) => `<button type="button" class="btn sprache-knopf" data-action="language" data-lang="${code}" aria-pressed="${code === aktuell}">${maskiere(label)}</button>`,
  ).join('');
  return `<section class="card" id="karte-sprache" data-karte="sprache">
    <h2>${t('setup.step1_title')}</h2>
    <p class="hint">${t('setup.step1_hint')}</p>
    <div class="knopfzeile sprache-knoepfe">${knoepfe}</div>
  </section>`;
}

export const SPRACH_AKTIONEN = {
  language: async ({ element }) => {
    const code = setzeSprache(element.dataset.lang);
    await schreibeEinstellung('language', code);
    document.documentElement.lang = code;
    markiereSprache();
  },
};
