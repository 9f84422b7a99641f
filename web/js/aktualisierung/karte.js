// The update card of the setup view: the running version, the last check's
// state, check again, install, and the release notes.
import { rufeAuf, rufeSicher } from '../aufrufe.js';
import { uebersetze } from '../uebersetzung.js';
import { maskiere } from '../maskiere.js';
import { zeigeMeldung } from '../meldungen.js';
import { fehlerText, handheldModus } from './banner.js';
import { botsMitKonto, zeigeNeuigkeiten } from './neuigkeiten.js';

// The last UpdateStatus received while the page lives; null before the first.
let stand = null;

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));

function statusZeile() {
  if (!stand) return t('common.loading');
  if (stand.available === true) return t('update.available', { version: String(stand.version ?? '') });
  if (stand.offline === true) return t('update.offline');
  return t('update.none');
}

export function updateKarte() {
  const version = stand ? String(stand.current_version ?? '') : '';
  const notizen = stand && typeof stand.notes === 'string' && stand.notes !== '' ? stand.notes : '';
  return `<section class="card update-karte" id="karte-update" data-karte="update">
    <div class="update-kopf">
      <h2>${t('update.title')}</h2>
      <span class="update-installiert">${t('update.current', { version })}</span>
    </div>
    <p class="hint update-stand">${statusZeile()}</p>
    ${notizen ? `<p class="update-notizen">${maskiere(notizen)}</p>` : ''}
    <div class="knopfzeile">
      <button type="button" class="btn" data-action="update-pruefen">${t('update.check')}</button>
      <button type="button" class="btn" data-action="update-neuigkeiten">${t('neu.knopf')}</button>
      ${stand?.available === true ? `<button type="button" class="btn-primary" data-action="update-installieren">${t('update.install')}</button>` : ''}
    </div>
  </section>`;
}

// A failed call keeps the state shown before.
async function pruefe() {
  const antwort = await rufeSicher('check_for_update', {}, null);
  if (antwort && typeof antwort === 'object') stand = antwort;
}

// When the setup view is shown: check, then draw again with the answer.
export function updateKarteEinbinden(_wurzel, neuZeichnen) {
  let aktiv = true;
  pruefe().then(() => {
    if (aktiv) neuZeichnen();
  });
  return () => { aktiv = false; };
}

// The card's buttons, by data-action; the view marks the pressed one busy.
export const UPDATE_AKTIONEN = Object.freeze({
  'update-pruefen': () => pruefe(),
  'update-installieren': async () => {
    try {
      await rufeAuf('install_update');
      zeigeMeldung(uebersetze(handheldModus() ? 'update.im_browser' : 'update.restart'), 'ok');
    } catch (fehler) {
      zeigeMeldung(`${uebersetze('update.failed')}: ${fehlerText(fehler)}`, 'warn');
    }
  },
  'update-neuigkeiten': async () => {
    const version = await rufeSicher('get_app_version', {}, '');
    const gezeigt = zeigeNeuigkeiten(typeof version === 'string' ? version : '', await botsMitKonto());
    if (!gezeigt) zeigeMeldung(uebersetze('neu.keine'), 'info');
  },
});
