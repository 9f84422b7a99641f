// The control panel card: sets up or updates the password-protected browser
// panel on the server. Shown only when the panel state is known and the
// server card holds a host. The password is never kept beyond the fields.
import {
  rufeAuf, zeigeFehler, zeigeMeldung, frageNach, maskiere, uebersetze,
} from '../../seite.js';
import {
  wegSchritt, istErledigt, kartenKopf, kartenKlasse,
} from '../einrichtung/weg.js';
import { fehlerText } from './server_karte.js';

export const ANKER = 'karte-panel';

// Without the look-alikes i, l, o, I, O, 0 and 1.
export const PANEL_ZEICHEN = 'abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789';
export const PANEL_PW_LAENGE = 14;

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));

export function neuesPanelPasswort() {
  const bytes = crypto.getRandomValues(new Uint8Array(PANEL_PW_LAENGE));
  return [...bytes].map((b) => PANEL_ZEICHEN[b % PANEL_ZEICHEN.length]).join('');
}

function pwFeld(id, label, zeigen, platzhalter) {
  return `<label class="field">${label}
    <span class="field-inline"><input type="${zeigen ? 'text' : 'password'}" id="${id}" autocomplete="off" spellcheck="false"${platzhalter ? ` placeholder="${maskiere(platzhalter)}"` : ''}>
    <button type="button" class="btn btn-icon" data-action="panel-auge" aria-label="${t('bots.pw_zeigen')}" title="${t('bots.pw_zeigen')}">${zeigen ? '👁' : '<s>👁</s>'}</button></span></label>`;
}

export function panelKarte(zustand) {
  const panel = zustand.panel;
  const host = zustand.server?.host ?? '';
  if (!panel || typeof panel !== 'object' || !host) return '';
  const eingerichtet = panel.eingerichtet === true;
  const panelErledigt = istErledigt(wegSchritt(zustand.weg, 'panel'));
  const marke = eingerichtet && !panelErledigt ? `<span class="pill pill-ok">${maskiere(`✓ ${uebersetze('bots.panel_eingerichtet')}`)}</span>` : '';
  const kopf = kartenKopf({ weg: zustand.weg, schritt: 'panel', titel: uebersetze('bots.panel_titel'), extra: marke });
  const adresse = eingerichtet && panel.adresse
    ? `<div class="knopfzeile"><code class="mono" id="panel-adresse">${maskiere(panel.adresse)}</code>
        <button type="button" class="btn" data-action="panel-kopieren">${t('bots.panel_kopieren')}</button></div>
      <p class="hint">${t('bots.panel_anmelden', { benutzer: panel.benutzer || 'admin' })}</p>`
    : '';
  const zeigen = panel.zeigePw === true;
  const knopf = panel.busy
    ? `<button type="button" class="btn-primary" data-action="panel-einrichten" disabled>${t('common.loading')}</button>`
    : `<button type="button" class="btn-primary" data-action="panel-einrichten">${t(eingerichtet ? 'bots.panel_aktualisieren' : 'bots.panel_einrichten')}</button>`;
  return `<div class="${kartenKlasse(zustand.weg, 'panel')}" id="${ANKER}">
    ${kopf}
    <p class="hint">${t('bots.panel_intro')}</p>
    ${adresse}
    <div class="setup-felder">
      <label class="field">${t('bots.panel_benutzer')}
        <input type="text" id="panel-benutzer" value="${maskiere(panel.benutzer || 'admin')}" autocomplete="off" spellcheck="false"></label>
      ${pwFeld('panel-passwort', t('bots.panel_passwort'), zeigen, eingerichtet ? uebersetze('bots.panel_pw_behalten') : '')}
      ${pwFeld('panel-passwort2', t('bots.panel_pw_wiederholen'), zeigen, '')}
    </div>
    <div class="knopfzeile">
      <button type="button" class="btn" data-action="panel-erzeugen">${t('bots.panel_pw_erzeugen')}</button>
      ${knopf}
    </div>
    <p class="hint">${t('bots.panel_pw_hinweis')}</p>
  </div>`;
}

const wert = (behaelter, id) => (behaelter?.querySelector(`#${id}`)?.value ?? '').trim();

function setzePasswoerter(behaelter, eins, zwei) {
  const a = behaelter?.querySelector('#panel-passwort');
  const b = behaelter?.querySelector('#panel-passwort2');
  if (a) a.value = eins;
  if (b) b.value = zwei;
}

// The typed passwords survive a redraw of the view.
function zeichneMitPasswoertern(zeichne, behaelter) {
  const eins = behaelter?.querySelector('#panel-passwort')?.value ?? '';
  const zwei = behaelter?.querySelector('#panel-passwort2')?.value ?? '';
  zeichne();
  setzePasswoerter(behaelter, eins, zwei);
}

function auge({ zustand, zeichne, behaelter }) {
  if (!zustand.panel) return;
  zustand.panel.zeigePw = !zustand.panel.zeigePw;
  zeichneMitPasswoertern(zeichne, behaelter);
}

function erzeuge({ zustand, zeichne, behaelter }) {
  if (!zustand.panel) return;
  const passwort = neuesPanelPasswort();
  zustand.panel.zeigePw = true;
  zeichne();
  setzePasswoerter(behaelter, passwort, passwort);
}

async function kopiere({ zustand }) {
  try {
    await navigator.clipboard.writeText(zustand.panel?.adresse ?? '');
    zeigeMeldung(uebersetze('bots.server_copied'), 'ok');
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  }
}

// Answers true after a successful set-up (the guide is read again then).
async function richteEin({ zustand, zeichne, behaelter }) {
  const panel = zustand.panel;
  if (!panel) return false;
  const benutzer = wert(behaelter, 'panel-benutzer');
  const eins = wert(behaelter, 'panel-passwort');
  const zwei = wert(behaelter, 'panel-passwort2');
  if (panel.eingerichtet !== true && eins === '') {
    zeigeMeldung(uebersetze('bots.panel_pw_fehlt'), 'warn');
    return false;
  }
  if (eins !== zwei) {
    zeigeMeldung(uebersetze('bots.panel_pw_ungleich'), 'warn');
    return false;
  }
  if (!(await frageNach(uebersetze('bots.panel_confirm', { host: zustand.server?.host ?? '' })))) return false;
  const rohEins = behaelter?.querySelector('#panel-passwort')?.value ?? '';
  const rohZwei = behaelter?.querySelector('#panel-passwort2')?.value ?? '';
  panel.busy = true;
  zeichneMitPasswoertern(zeichne, behaelter);
  try {
    const stand = await rufeAuf('web_panel_einrichten', { benutzer, passwort: eins === '' ? null : eins });
    zustand.panel = { ...stand, busy: false, zeigePw: false };
    zeigeMeldung(uebersetze('bots.panel_fertig'), 'ok');
    zeichne();
    return true;
  } catch (fehler) {
    panel.busy = false;
    zeigeFehler(fehlerText(fehler), { bleibt: true });
    zeichne();
    setzePasswoerter(behaelter, rohEins, rohZwei);
    return false;
  }
}

export const PANEL_AKTIONEN = Object.freeze({
  'panel-auge': auge,
  'panel-erzeugen': erzeuge,
  'panel-kopieren': kopiere,
  'panel-einrichten': richteEin,
});
