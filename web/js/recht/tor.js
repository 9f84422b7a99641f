// The legal gate before the first use (and after every change of the English
// texts), and the viewer to read the texts later.
import { NUTZUNGSBEDINGUNGEN_EN, NUTZUNGSBEDINGUNGEN_DE } from './nutzungsbedingungen.js';
import { DATENSCHUTZ_EN, DATENSCHUTZ_DE } from './datenschutz.js';
import { rechtsFassung } from './fassung.js';
import { rechtstextHtml } from './rechtstext.js';
import { SPRACHEN, aktuelleSprache, setzeSprache, uebersetze, datumsLocale } from '../uebersetzung.js';
import { leseEinstellung, rufeAuf, schreibeEinstellung } from '../aufrufe.js';
import { maskiere } from '../maskiere.js';

export { rechtsFassung } from './fassung.js';

// The version of the texts the trader last accepted.
export const FASSUNG_SCHLUESSEL = 'legal_accepted_version';

const TEXTE = {
  terms: { en: NUTZUNGSBEDINGUNGEN_EN, de: NUTZUNGSBEDINGUNGEN_DE },
  privacy: { en: DATENSCHUTZ_EN, de: DATENSCHUTZ_DE },
};

// Builds the dialog; `tor` decides between the gate and the viewer form.
// `stand` carries the shown tab and the German checkbox across rebuilds.
function rechtsDialog({ tor, stand, beiZustimmung, beiSprache }) {
  const deutsch = aktuelleSprache() === 'de';
  const hintergrund = document.createElement('div');
  hintergrund.className = 'modal-backdrop legal-gate';
  hintergrund.id = tor ? 'legal-gate' : 'legal-viewer';
  hintergrund.setAttribute('role', 'dialog');
  hintergrund.setAttribute('aria-modal', 'true');
  hintergrund.setAttribute('aria-labelledby', 'legal-titel');

  const sprachen = tor
    ? `<div class="legal-sprachen" role="group" aria-label="${maskiere(uebersetze('language.label'))}">${SPRACHEN.map(
        ({ code, label }) =>
          `<button type="button" class="lang-btn" data-lang="${code}" lang="${code}" aria-pressed="${code === aktuelleSprache()}">${maskiere(label)}</button>`,
      ).join('')}</div>`
    : '';
  const reiter = ['terms', 'privacy']
    .map(
      (art) =>
        `<button type="button" class="legal-reiter" role="tab" data-text="${art}" aria-selected="${art === stand.text}">${maskiere(
          uebersetze(art === 'terms' ? 'legal.tab_terms' : 'legal.tab_privacy'),
        )}</button>`,
    )
    .join('');
  const deutschWahl = deutsch
    ? `<label class="legal-deutsch"><input type="checkbox" id="legal-deutsch"${stand.deutsch ? ' checked' : ''}> ${maskiere(uebersetze('legal.german'))}</label>`
    : '';
  const fuss = tor
    ? `<label class="legal-zustimmung"><input type="checkbox" id="legal-zustimmung"> <span>${maskiere(uebersetze('legal.consent'))}</span></label>
       <div class="modal-knoepfe"><button type="button" class="btn-primary" id="legal-accept" disabled>${maskiere(uebersetze('legal.accept'))}</button></div>`
    : `<div class="modal-knoepfe"><button type="button" class="btn" id="legal-close" data-action="close">${maskiere(uebersetze('legal.close'))}</button></div>`;

  hintergrund.innerHTML = `<div class="modal legal-modal">
      <div class="legal-brand">KORVEX<span class="brand-dot">·</span>CORE</div>
      ${sprachen}
      <h2 id="legal-titel">${maskiere(uebersetze('legal.title'))}</h2>
      ${tor ? `<p class="legal-intro">${maskiere(uebersetze('legal.intro'))}</p>` : ''}
      <div class="legal-leiste"><div class="legal-reiterzeile" role="tablist">${reiter}</div>${deutschWahl}</div>
      <div class="legal-text" id="legal-text" role="tabpanel" tabindex="0"></div>
      ${fuss}
    </div>`;

  const textFeld = hintergrund.querySelector('#legal-text');
  const zeigeText = () => {
    const sprache = deutsch && stand.deutsch ? 'de' : 'en';
    textFeld.innerHTML = rechtstextHtml(TEXTE[stand.text][sprache]);
    textFeld.lang = sprache;
    textFeld.scrollTop = 0;
    for (const r of hintergrund.querySelectorAll('.legal-reiter')) r.setAttribute('aria-selected', String(r.dataset.text === stand.text));
  };
  zeigeText();

  hintergrund.addEventListener('click', (ereignis) => {
    const r = ereignis.target.closest('.legal-reiter');
    if (r) {
      stand.text = r.dataset.text;
      zeigeText();
      return;
    }
    const sprache = ereignis.target.closest('.legal-sprachen .lang-btn');
    if (sprache) {
      beiSprache?.(sprache.dataset.lang);
      return;
    }
    // The viewer closes on its button and on its backdrop; the gate never.
    if (!tor && (ereignis.target === hintergrund || ereignis.target.closest('#legal-close'))) hintergrund.remove();
  });
  hintergrund.querySelector('#legal-deutsch')?.addEventListener('change', (ereignis) => {
    stand.deutsch = ereignis.target.checked;
    zeigeText();
  });
  if (tor) {
    const haken = hintergrund.querySelector('#legal-zustimmung');
    const knopf = hintergrund.querySelector('#legal-accept');
    haken.addEventListener('change', () => {
      knopf.disabled = !haken.checked;
    });
    knopf.addEventListener('click', () => {
      if (haken.checked) beiZustimmung(knopf);
    });
  }
  return hintergrund;
}

// Settles once the current texts are accepted; until then the gate stays.
// Answers whether the gate had to be shown.
export async function rechtsTor() {
  const fassung = rechtsFassung();
  const gespeichert = await leseEinstellung(FASSUNG_SCHLUESSEL).catch(() => '');
  if (gespeichert === fassung) return false;
  await new Promise((fertig) => {
    const stand = { text: 'terms', deutsch: true };
    let dialog = null;
    const zeige = () => {
      const neu = rechtsDialog({ tor: true, stand, beiZustimmung, beiSprache });
      if (dialog) dialog.replaceWith(neu);
      else document.body.append(neu);
      dialog = neu;
      neu.querySelector('#legal-text')?.focus({ preventScroll: true });
    };
    async function beiZustimmung(knopf) {
      knopf.disabled = true;
      await schreibeEinstellung(FASSUNG_SCHLUESSEL, fassung);
      await schreibeEinstellung('legal_accepted_at', new Date().toISOString());
      dialog.remove();
      fertig();
    }
    function beiSprache(code) {
      const sprache = setzeSprache(code);
      document.documentElement.lang = sprache;
      schreibeEinstellung('language', sprache);
      zeige();
    }
    zeige();
  });
  return true;
}

export function zeigeRechtstext(text = 'terms') {
  document.getElementById('legal-viewer')?.remove();
  const dialog = rechtsDialog({ tor: false, stand: { text: text === 'privacy' ? 'privacy' : 'terms', deutsch: true } });
  document.body.append(dialog);
  dialog.querySelector('#legal-text')?.focus({ preventScroll: true });
}

// The local date of the acceptance of the current texts, or null.
// The date of consent in the reader's format, null when never given, and
// undefined when the settings cannot be read right now.
export async function zustimmungsDatum() {
  let fassung;
  let zeit;
  try {
    [fassung, zeit] = await Promise.all(
      [FASSUNG_SCHLUESSEL, 'legal_accepted_at'].map(async (key) => (await rufeAuf('get_setting', { key })) ?? ''),
    );
  } catch {
    return undefined;
  }
  if (fassung !== rechtsFassung() || !zeit) return null;
  const datum = new Date(zeit);
  if (Number.isNaN(datum.getTime())) return null;
  return datum.toLocaleDateString(datumsLocale(), { day: '2-digit', month: '2-digit', year: 'numeric' });
}

export function rechtsHinweis(datum) {
  return datum ? uebersetze('legal.card_hint', { datum }) : uebersetze('legal.card_never');
}

// The card to read the texts again; `datum` from zustimmungsDatum.
export function rechtsKarte(datum) {
  const hinweis = rechtsHinweis(datum);
  return `<section class="card legal-karte" id="karte-rechtliches">
      <h2>${maskiere(uebersetze('legal.card_title'))}</h2>
      <p class="hint">${maskiere(hinweis)}</p>
      <div class="knopfzeile">
        <button type="button" class="btn" data-rechtstext="terms">${maskiere(uebersetze('legal.tab_terms'))}</button>
        <button type="button" class="btn" data-rechtstext="privacy">${maskiere(uebersetze('legal.tab_privacy'))}</button>
      </div>
    </section>`;
}
