// The Claude part of the setup view: the card that tests, stores and removes
// the Anthropic API key, and the model card below it. Both talk to the native
// side only through the access, tool-status and model-list commands and the
// settings.
import { rufeAuf, rufeSicher } from '../../aufrufe.js';
import { zeigeMeldung, zeigeFehler } from '../../meldungen.js';
import { uebersetze } from '../../uebersetzung.js';
import { maskiere } from '../../maskiere.js';
import { istHandheld } from '../../geraet.js';
import { fehlerText } from '../bots/server_karte.js';
import { t } from './text.js';

export const STANDARD_MODELL = 'haiku';
export const FAMILIEN = Object.freeze([
  ['opus', 'Opus'],
  ['sonnet', 'Sonnet'],
  ['haiku', 'Haiku'],
  ['fable', 'Fable'],
]);

// The fields of the setup view's state this part owns.
export function claudeStartwerte() {
  return {
    authStatus: 'none',
    claudeConnected: false,
    cli: { installed: false, logged_in: false, method: 'none', version: null, geprueft: false },
    busy: false,
    modellListe: null,
  };
}

function modelle(z) {
  return Array.isArray(z.modellListe) ? z.modellListe.filter((m) => m && typeof m.id === 'string') : [];
}

// After `get_setting` for the model, which the view reads first.
export async function ladeClaude(z) {
  const status = await rufeSicher('get_claude_auth_status', {}, 'none');
  z.authStatus = typeof status === 'string' ? status : 'none';
  const cli = await rufeSicher('get_claude_cli_status', {}, z.cli);
  if (cli && typeof cli === 'object') z.cli = { ...z.cli, ...cli, geprueft: true };
  z.claudeConnected = (await rufeSicher('check_claude_connection', {}, false)) === true;
  const liste = await rufeSicher('claude_modelle', {}, []);
  z.modellListe = Array.isArray(liste) ? liste : [];
}

export function claudeKartenInhalt(z) {
  const mitSchluessel = z.authStatus === 'api_key';
  const pill = mitSchluessel && z.claudeConnected ? ` <span class="pill pill-ok">${t('setup.in_use')}</span>` : '';
  const entfernen = mitSchluessel
    ? `<button type="button" class="btn-quiet" data-action="remove-key">${t('setup.remove_key')}</button>`
    : '';
  return `<p class="hint">${t('setup.step2_hint_schluessel')}</p>
    <div class="option${mitSchluessel ? ' is-gewaehlt' : ''}" data-option="api_key">
      <h3>${t('setup.key_title')}${pill}</h3>
      <p class="hint">${t('setup.key_hint')}</p>
      <label>${t('setup.apikey_label')}
        <input type="password" id="api-key" class="mono" autocomplete="off" spellcheck="false" placeholder="${t('setup.apikey_placeholder')}"></label>
      <div class="knopfzeile">
        <button type="button" class="btn-primary" data-action="save-key"${z.busy ? ' disabled' : ''}>${t('setup.test_connection')}</button>
        ${entfernen}
      </div>
      <p class="hint quiet">${t(istHandheld() ? 'setup.apikey_hint_handy' : 'setup.apikey_hint')}</p>
    </div>`;
}

export function gewaehltesModell(z) {
  return z.claudeModel || STANDARD_MODELL;
}

export function modellKarte(z) {
  const wahl = gewaehltesModell(z);
  const liste = modelle(z);
  const option = (wert, text) => `<option value="${maskiere(wert)}"${wert === wahl ? ' selected' : ''}>${maskiere(text)}</option>`;
  const familien = FAMILIEN.map(([wert, name]) => option(wert, uebersetze('setup.model_latest', { reihe: name }))).join('');
  const fest = liste.length
    ? `<optgroup label="${t('setup.model_group_fixed')}">${liste.map((m) => option(m.id, `${m.display_name || m.id} — ${m.id}`)).join('')}</optgroup>`
    : '';
  const bekannt = FAMILIEN.some(([wert]) => wert === wahl) || liste.some((m) => m.id === wahl);
  const extra = bekannt ? '' : option(wahl, wahl);
  const beideWege = !istHandheld() && z.authStatus === 'local_cli';
  const hinweis = `${liste.length ? 'setup.model_live_hint' : 'setup.model_latest_hint'}${beideWege ? '' : '_api'}`;
  return `<section class="card" id="karte-claude-modell" data-karte="claude-modell">
      <h2>${t('setup.claude_model')}</h2>
      <p class="hint">${t('setup.claude_model_hint')}</p>
      <select id="claude-model">
        <optgroup label="${t('setup.model_group_latest')}">${familien}</optgroup>
        ${fest}
        ${extra}
      </select>
      <p class="hint quiet" id="claude-model-hinweis" data-hinweis="${hinweis}">${t(hinweis)}</p>
    </section>`;
}

// Test and store the key typed in; also run by Enter in the key field.
async function speichereSchluessel({ z, zeichne, feld, leere }) {
  const key = feld('api-key').trim();
  if (!key) {
    zeigeMeldung(uebersetze('setup.key_missing'), 'warn');
    return;
  }
  z.busy = true;
  zeichne();
  try {
    const verbunden = (await rufeAuf('save_api_key', { key })) === true;
    z.claudeConnected = verbunden;
    if (verbunden) {
      z.authStatus = 'api_key';
      leere('api-key');
    }
    zeigeMeldung(uebersetze(verbunden ? 'setup.key_ok' : 'setup.key_rejected'), verbunden ? 'ok' : 'warn');
  } catch (fehler) {
    zeigeMeldung(`${uebersetze('setup.key_error')}: ${fehlerText(fehler)}`, 'warn');
  } finally {
    z.busy = false;
    zeichne();
  }
}

// The removal is called strictly: only a removal that happened says so; a
// refused one shows the store's error and the card reads the access again,
// since a key the trader believes gone may still be stored.
async function entferneSchluessel({ z, zeichne }) {
  try {
    await rufeAuf('delete_api_key');
    z.authStatus = 'none';
    z.claudeConnected = false;
    zeigeMeldung(uebersetze('setup.key_removed'), 'info');
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
    const status = await rufeSicher('get_claude_auth_status', {}, z.authStatus);
    if (typeof status === 'string') z.authStatus = status;
  }
  zeichne();
}

export const CLAUDE_AKTIONEN = {
  'save-key': speichereSchluessel,
  'remove-key': entferneSchluessel,
};

// A change of the model select; a failed save puts the choice back.
export async function wechsleModell(z, wahl) {
  const wert = wahl.value;
  try {
    await rufeAuf('set_setting', { key: 'claude_model', value: wert });
    z.claudeModel = wert;
    zeigeMeldung(uebersetze('setup.claude_model_saved', { model: wert }), 'ok');
  } catch (fehler) {
    wahl.value = gewaehltesModell(z);
    zeigeFehler(fehlerText(fehler));
  }
}
