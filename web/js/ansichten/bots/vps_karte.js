// The VPS connection card: the bots' common address and the control
// password, both kept in the keyring. While nothing is stored (or the trader
// asked to change it) it shows the form, with an address proposed from the
// registered bots or the server card.
import {
  rufeAuf, rufeSicher, zeigeFehler, zeigeMeldung, frageNach, maskiere, uebersetze,
} from '../../seite.js';
import { schlageAdresseVor } from './adressvorschlag.js';
import {
  wegSchritt, istErledigt, kartenKopf, kartenKlasse,
} from '../einrichtung/weg.js';
import { fehlerText } from './server_karte.js';

export const ANKER = 'karte-vps';

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));

const pillOk = (text) => `<span class="pill pill-ok">${maskiere(text)}</span>`;

export function vpsKarte(zustand) {
  if (zustand.konfiguriert === null) {
    return `<div class="card" id="${ANKER}"><p class="hint">${t('common.loading')}</p></div>`;
  }
  const geheimnisse = istErledigt(wegSchritt(zustand.weg, 'geheimnisse'));
  if (zustand.konfiguriert) {
    const kopf = kartenKopf({
      weg: zustand.weg, schritt: 'geheimnisse', titel: uebersetze('bots.vps_title'),
      extra: geheimnisse ? '' : pillOk(`✓ ${uebersetze('bots.connected')}`),
    });
    return `<div class="${kartenKlasse(zustand.weg, 'geheimnisse')}" id="${ANKER}">
      ${kopf}
      <p class="hint">${t('bots.vps_stored')}</p>
      <div class="knopfzeile"><button type="button" class="btn" data-action="vps-aendern">${t('bots.vps_change')}</button></div>
    </div>`;
  }
  const kopf = kartenKopf({ weg: zustand.weg, schritt: 'geheimnisse', titel: uebersetze('bots.vps_title') });
  const quelle = { server: 'bots.vps_suggested_server', bots: 'bots.vps_suggested' }[zustand.vorschlagQuelle];
  const platzhalter = zustand.steuerPasswort ? uebersetze('bots.secret_keep') : '••••••••';
  return `<div class="${kartenKlasse(zustand.weg, 'geheimnisse')}" id="${ANKER}">
    ${kopf}
    <p class="hint">${t('bots.vps_intro')}</p>
    <label class="field">${t('bots.vps_url')}
      <input type="text" id="vps-url" class="mono" value="${maskiere(zustand.vorschlag)}" placeholder="https://203.0.113.10" autocomplete="off" spellcheck="false"></label>
    <label class="field">${t('bots.secret')}
      <span class="field-inline"><input type="password" id="vps-secret" value="${maskiere(zustand.vpsEntwurf ?? '')}" placeholder="${maskiere(platzhalter)}" autocomplete="off">
      <button type="button" class="btn" data-action="secret-erzeugen">${t('bots.secret_generate')}</button></span></label>
    <p class="hint">${t('bots.secret_choice_hint')}</p>
    <div class="knopfzeile"><button type="button" class="btn-primary" data-action="save-vps">${t('bots.save')}</button>
      ${quelle ? `<span class="hint" id="vps-vorschlag">${t(quelle)}</span>` : ''}</div>
  </div>`;
}

// Forty lower-case hex characters from twenty random bytes.
export function neuesSteuerPasswort() {
  const bytes = crypto.getRandomValues(new Uint8Array(20));
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

async function aendere({ zustand, zeichne }) {
  const gespeichert = await rufeSicher('load_credential', { key: 'vps_base_url' }, null);
  if (typeof gespeichert === 'string' && gespeichert.trim() !== '') {
    zustand.vorschlag = gespeichert;
    zustand.vorschlagQuelle = null;
  } else {
    const vorschlag = schlageAdresseVor(zustand.registriert, zustand.server?.host);
    zustand.vorschlag = vorschlag.adresse;
    zustand.vorschlagQuelle = vorschlag.quelle;
  }
  zustand.konfiguriert = false;
  zeichne();
}

async function erzeuge({ zustand, behaelter }) {
  if (zustand.steuerPasswort && !(await frageNach(uebersetze('bots.secret_replace_confirm')))) return;
  const feld = behaelter?.querySelector('#vps-secret');
  if (!feld) return;
  feld.value = neuesSteuerPasswort();
  zeigeMeldung(uebersetze('bots.secret_generated'), 'ok');
}

// `auffrischen`: the full refresh of the bot cards after a save.
export function vpsAktionen(auffrischen) {
  async function speichere({ zustand, zeichne, behaelter }) {
    const adresse = (behaelter?.querySelector('#vps-url')?.value ?? '').trim();
    const geheim = (behaelter?.querySelector('#vps-secret')?.value ?? '').trim();
    if (adresse === '' || (geheim === '' && !zustand.steuerPasswort)) {
      zeigeMeldung(uebersetze('bots.fields_missing'), 'warn');
      return false;
    }
    zustand.vorschlag = adresse;
    try {
      await rufeAuf('save_vps_credentials', { baseUrl: adresse, controlSecret: geheim === '' ? null : geheim, webhookSecret: null });
    } catch (fehler) {
      // The view is drawn again after the guide; a generated secret stays.
      zustand.vpsEntwurf = geheim;
      zeigeFehler(fehlerText(fehler));
      return;
    }
    zustand.vpsEntwurf = null;
    zustand.konfiguriert = true;
    if (geheim !== '') zustand.steuerPasswort = true;
    zeigeMeldung(uebersetze('bots.saved'), 'ok');
    zeichne();
    auffrischen();
  }
  return {
    'vps-aendern': aendere,
    'secret-erzeugen': erzeuge,
    'save-vps': speichere,
  };
}
