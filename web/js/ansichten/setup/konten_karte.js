// The accounts card ("API-Zugänge") of the setup view: one block per trading
// account with its exchange, its credentials (only ever shown as set or not
// set), the API-wallet date, the test-net switch and the push to its bots.
import {
  rufeAuf, rufeSicher, zeigeMeldung, uebersetze, maskiere, datumText, datumInTagen,
} from '../../seite.js';
import { BOERSEN_NAMEN } from '../../kopfleiste.js';
import { t } from './text.js';
import { kartenKopf, kartenKlasse } from '../einrichtung/weg.js';
import { liste, alsKarte } from './zustand.js';

export const ANKER = 'karte-konten';
export const PUNKTE = '••••••••••••';
export const NAME_GRENZE = 60;

// Credential fields per exchange, in order.
const HL_FELDER = Object.freeze(['hl_private_key', 'hl_master_address', 'hl_account_address']);
const MIT_PASSPHRASE = Object.freeze(['bx_api_key', 'bx_api_secret', 'bx_api_passphrase']);
const OHNE_PASSPHRASE = Object.freeze(['bx_api_key', 'bx_api_secret']);
const PASSPHRASE_BOERSEN = Object.freeze(['okx', 'bitget', 'kucoin']);
// Exchanges without a test net of their own.
const OHNE_TESTNETZ = Object.freeze(['kucoin', 'mexc']);
// The plain keys of the time before accounts.
const ALTE_SCHLUESSEL = HL_FELDER;
const HALTBARKEIT_TAGE = 180;

// An unknown or empty exchange id counts as Hyperliquid.
export function boerseVon(konto) {
  const id = String(konto?.boerse ?? '');
  return Object.hasOwn(BOERSEN_NAMEN, id) ? id : 'hyperliquid';
}

export function felderVon(boerse) {
  if (boerse === 'hyperliquid') return HL_FELDER;
  return PASSPHRASE_BOERSEN.includes(boerse) ? MIT_PASSPHRASE : OHNE_PASSPHRASE;
}

// "hl_private_key" → "private_key": the AccountItem flag is "has_" plus that.
const kurzName = (feld) => feld.replace(/^(hl|bx)_/, '');
export const istGesetzt = (konto, feld) => konto?.[`has_${kurzName(feld)}`] === true;
const vollerSchluessel = (feld, id) => `${feld}__${id}`;

// ---------- drawing ----------

const id = (konto) => maskiere(konto.id);

function ablaufText(ablauf) {
  const tage = Number(ablauf.days_remaining);
  return tage <= 0 ? uebersetze('bots.expiry_expired') : uebersetze('bots.expiry_days', { days: tage });
}

const ablaufKlasse = (ablauf) => `ablauf ablauf-${['ok', 'warn', 'critical'].includes(ablauf.color) ? ablauf.color : 'critical'}`;

function kopfNormal(konto, offen) {
  const boerse = boerseVon(konto);
  const felder = felderVon(boerse);
  const gesetzt = felder.filter((f) => istGesetzt(konto, f)).length;
  const fehlen = gesetzt < felder.length
    ? `<span class="konto-angaben">${t('setup.account_fields_set', { set: gesetzt, alle: felder.length })}</span>`
    : '';
  const ablauf = konto.api_ablauf
    ? `<span class="${ablaufKlasse(konto.api_ablauf)}">${maskiere(ablaufText(konto.api_ablauf))}</span>`
    : '';
  const testnetz = konto.testnet === true ? `<span class="konto-testnetz">· ${t('hl_account.testnet_badge')}</span>` : '';
  return `<div class="konto-kopf">
      <button type="button" class="btn-icon konto-auf" data-action="account-toggle" data-id="${id(konto)}" aria-expanded="${offen}">${offen ? '▾' : '▸'}</button>
      <span class="konto-name">${maskiere(konto.name)}</span>
      ${fehlen}
      <span class="konto-boerse">· ${maskiere(BOERSEN_NAMEN[boerse])}</span>
      ${ablauf}${testnetz}
      <span class="konto-knoepfe">
        <button type="button" class="btn-icon" data-action="account-rename-open" data-id="${id(konto)}" title="${t('hl_account.rename_btn')}" aria-label="${t('hl_account.rename_btn')}">✎</button>
        <button type="button" class="btn-icon" data-action="account-remove" data-id="${id(konto)}" title="${t('hl_account.delete_btn')}" aria-label="${t('hl_account.delete_btn')}">✕</button>
      </span>
    </div>`;
}

function kopfUmbenennen(konto) {
  return `<div class="konto-kopf">
      <input type="text" id="account-rename" maxlength="${NAME_GRENZE}" value="${maskiere(konto.name)}" autocomplete="off">
      <button type="button" class="btn-primary btn-inline" data-action="account-rename-save" data-id="${id(konto)}">${t('credential.save')}</button>
      <button type="button" class="btn-quiet btn-inline" data-action="account-rename-cancel" data-id="${id(konto)}">${t('common.cancel')}</button>
    </div>`;
}

function zeile(label, wert, knoepfe, { hinweis = '', klasse = '' } = {}) {
  return `<div class="konto-zeile${klasse ? ` ${klasse}` : ''}">
      <span class="konto-label">${label}</span>
      <span class="konto-wert">${wert}</span>
      <span class="konto-zeile-knoepfe">${knoepfe}</span>
      ${hinweis}
    </div>`;
}

function boersenZeile(konto, boerse) {
  const optionen = Object.entries(BOERSEN_NAMEN).map(
    ([wert, name]) => `<option value="${wert}"${wert === boerse ? ' selected' : ''}>${maskiere(name)}</option>`,
  ).join('');
  let hinweis = '';
  if (boerse !== 'hyperliquid') {
    let text = uebersetze('hl_account.boerse_hinweis');
    if (boerse === 'binance') text += ` ${uebersetze('hl_account.boerse_hinweis_binance')}`;
    if (PASSPHRASE_BOERSEN.includes(boerse)) text += ` ${uebersetze('hl_account.boerse_hinweis_passphrase')}`;
    hinweis = `<p class="hint quiet konto-hinweis">${maskiere(text)}</p>`;
  }
  const wahl = `<select class="boerse-wahl" data-id="${id(konto)}" aria-label="${t('hl_account.boerse')}">${optionen}</select>`;
  return zeile(t('hl_account.boerse'), wahl, '', { hinweis });
}

function feldZeile(z, konto, feld) {
  const schluessel = vollerSchluessel(feld, konto.id);
  const label = t(`hl_account.${kurzName(feld)}`);
  if (z.editing === schluessel) {
    const eingabe = `<input type="password" id="cred-${maskiere(schluessel)}" autocomplete="off" spellcheck="false" placeholder="${t('credential.enter')}">`;
    const knoepfe = `<button type="button" class="btn-primary btn-inline" data-action="cred-save" data-key="${maskiere(schluessel)}">${t('credential.save')}</button>
      <button type="button" class="btn-quiet btn-inline" data-action="cred-cancel">${t('common.cancel')}</button>`;
    return zeile(label, eingabe, knoepfe);
  }
  const gesetzt = istGesetzt(konto, feld);
  const wert = gesetzt ? `<span class="mono">${PUNKTE}</span>` : `<span class="quiet">${t('credential.not_set')}</span>`;
  const knoepfe = `<button type="button" class="btn btn-inline" data-action="cred-edit" data-key="${maskiere(schluessel)}">${t(gesetzt ? 'credential.change' : 'credential.set')}</button>
    ${gesetzt ? `<button type="button" class="btn-icon" data-action="cred-delete" data-key="${maskiere(schluessel)}" title="${t('credential.delete')}" aria-label="${t('credential.delete')}">✕</button>` : ''}`;
  return zeile(label, wert, knoepfe);
}

function datumZeile(z, konto) {
  const label = t('hl_account.api_valid_until');
  const hinweis = `<p class="hint quiet konto-hinweis">${t('hl_account.api_valid_hint')}</p>`;
  if (z.editingValid === konto.id) {
    const eingabe = `<input type="date" id="valid-${id(konto)}" value="${maskiere(konto.api_valid_until ?? '')}">`;
    const knoepfe = `<button type="button" class="btn-primary btn-inline" data-action="valid-save" data-id="${id(konto)}">${t('credential.save')}</button>
      <button type="button" class="btn btn-inline" data-action="valid-180" data-id="${id(konto)}">${t('hl_account.api_valid_180')}</button>
      <button type="button" class="btn-quiet btn-inline" data-action="valid-cancel">${t('common.cancel')}</button>`;
    return zeile(label, eingabe, knoepfe, { hinweis });
  }
  const ablauf = konto.api_ablauf;
  const wert = ablauf
    ? `<span class="${ablaufKlasse(ablauf)}">${maskiere(datumText(ablauf.expires_at))} · ${maskiere(ablaufText(ablauf))}</span>`
    : `<span class="quiet">${t('credential.not_set')}</span>`;
  const knoepfe = `<button type="button" class="btn btn-inline" data-action="valid-edit" data-id="${id(konto)}">${t(ablauf ? 'credential.change' : 'credential.set')}</button>
    ${ablauf ? `<button type="button" class="btn-icon" data-action="valid-delete" data-id="${id(konto)}" title="${t('credential.delete')}" aria-label="${t('credential.delete')}">✕</button>` : ''}`;
  return zeile(label, wert, knoepfe, { hinweis });
}

function testnetzZeile(konto, boerse) {
  const name = BOERSEN_NAMEN[boerse];
  const an = konto.testnet === true;
  const knopf = (schluessel) => `<button type="button" class="btn btn-inline" data-action="testnet-toggle" data-id="${id(konto)}">${t(schluessel)}</button>`;
  if (OHNE_TESTNETZ.includes(boerse)) {
    if (!an) return '';
    return zeile(t('hl_account.testnet'), t('hl_account.testnet_on'), knopf('hl_account.testnet_switch_real'), {
      hinweis: `<p class="hint warn konto-hinweis">${t('hl_account.testnet_keins', { boerse: name })}</p>`,
      klasse: 'konto-testnetz-zeile',
    });
  }
  const hinweis = boerse === 'hyperliquid'
    ? t('hl_account.testnet_hint')
    : t('hl_account.testnet_hint_boerse', { boerse: name });
  return zeile(
    t('hl_account.testnet'),
    t(an ? 'hl_account.testnet_on' : 'hl_account.testnet_off'),
    knopf(an ? 'hl_account.testnet_switch_real' : 'hl_account.testnet_switch_test'),
    { hinweis: `<p class="hint quiet konto-hinweis">${hinweis}</p>`, klasse: 'konto-testnetz-zeile' },
  );
}

function anBotsZeile(konto) {
  return zeile(
    t('hl_account.an_bots_label'),
    `<span class="hint">${t('hl_account.an_bots_text')}</span>`,
    `<button type="button" class="btn btn-inline" data-action="an-bots" data-id="${id(konto)}">${t('hl_account.an_bots')}</button>`,
  );
}

function kontoBlock(z, konto) {
  const offen = z.expandedAccount === konto.id;
  const boerse = boerseVon(konto);
  const kopf = z.renamingAccount === konto.id ? kopfUmbenennen(konto) : kopfNormal(konto, offen);
  const zeilen = offen
    ? `<div class="konto-zeilen">
        ${boersenZeile(konto, boerse)}
        ${felderVon(boerse).map((feld) => feldZeile(z, konto, feld)).join('')}
        ${boerse === 'hyperliquid' ? datumZeile(z, konto) : ''}
        ${testnetzZeile(konto, boerse)}
        ${anBotsZeile(konto)}
      </div>`
    : '';
  return `<div class="konto${offen ? ' konto-offen' : ''}" data-konto="${id(konto)}">${kopf}${zeilen}</div>`;
}

function neuesKonto() {
  return `<div class="konto-neu setup-felder">
      <label>${t('hl_account.name_label')}
        <input type="text" id="account-name" maxlength="${NAME_GRENZE}" placeholder="${t('hl_account.name_placeholder')}" autocomplete="off"></label>
      <button type="button" class="btn-primary" data-action="account-add-save">${t('hl_account.name_save')}</button>
      <button type="button" class="btn-quiet" data-action="account-add-cancel">${t('common.cancel')}</button>
    </div>`;
}

function alteSchluessel(z) {
  const da = ALTE_SCHLUESSEL.filter((k) => z.credentials.get(k) === true);
  if (!da.length) return '';
  const knoepfe = da.map(
    (k) => `<button type="button" class="btn btn-inline" data-action="cred-delete" data-key="${k}"><span class="mono">${k}</span> ${t('credential.delete')}</button>`,
  ).join('');
  return `<div class="setup-warnung" id="alte-schluessel">
      <p class="hint warn">${t('hl_account.legacy_hint')}</p>
      <div class="knopfzeile">${knoepfe}</div>
    </div>`;
}

export function kontenInhalt(z) {
  const konten = z.accounts.length
    ? z.accounts.map((konto) => kontoBlock(z, konto)).join('')
    : `<p class="hint quiet">${t('hl_account.no_accounts')}</p>`;
  return `<p class="hint">${t('credential.intro')}</p>
    ${z.addingAccount ? neuesKonto() : ''}
    <div class="konten">${konten}</div>
    ${alteSchluessel(z)}
    <p class="hint quiet">${t('credential.info')}</p>`;
}

export function kontenKarte(z, { handheld = false } = {}) {
  const hinzu = `<button type="button" class="btn btn-inline" data-action="account-add-open">+ ${t('hl_account.add_btn')}</button>`;
  return `<section class="${kartenKlasse(z.weg, 'konto')}" id="${ANKER}" data-karte="konten">
    ${kartenKopf({ weg: z.weg, schritt: 'konto', titel: uebersetze('hl_account.section_title'), extra: hinzu, handheld })}
    ${kontenInhalt(z)}
  </section>`;
}

// ---------- actions ----------

// After every successful change: accounts (the old list when the read
// fails) and the credentials map (empty when it fails).
export async function ladeKonten(z) {
  z.accounts = liste(await rufeSicher('hl_account_list', {}, z.accounts));
  z.credentials = alsKarte(await rufeSicher('credential_overview', {}, []));
}

const kontoMit = (z, kontoId) => z.accounts.find((k) => k.id === kontoId) ?? null;
const fragt = (text) => window.confirm(text);

async function speichereDatum(z, kontoId, datum) {
  await rufeAuf('hl_account_set_valid_until', { id: kontoId, date: datum });
  z.editingValid = null;
  zeigeMeldung(uebersetze('hl_account.api_valid_saved'), 'ok');
  await ladeKonten(z);
}

export const KONTEN_AKTIONEN = {
  'account-add-open': ({ z, zeichne, fokus }) => {
    z.addingAccount = true;
    zeichne();
    fokus('account-name');
  },
  'account-add-cancel': ({ z }) => {
    z.addingAccount = false;
  },
  'account-add-save': async ({ z, feld, leere }) => {
    const name = feld('account-name').trim();
    if (!name) {
      zeigeMeldung(uebersetze('hl_account.name_missing'), 'warn');
      return;
    }
    const neu = await rufeAuf('hl_account_add', { name });
    z.addingAccount = false;
    leere('account-name');
    z.expandedAccount = typeof neu === 'string' ? neu : z.expandedAccount;
    zeigeMeldung(uebersetze('hl_account.added'), 'ok');
    await ladeKonten(z);
  },
  'account-toggle': ({ z, kontoId }) => {
    z.expandedAccount = z.expandedAccount === kontoId ? null : kontoId;
    z.editing = null;
  },
  'account-rename-open': ({ z, zeichne, fokus, kontoId }) => {
    z.renamingAccount = kontoId;
    zeichne();
    fokus('account-rename');
  },
  'account-rename-cancel': ({ z }) => {
    z.renamingAccount = null;
  },
  'account-rename-save': async ({ z, feld, kontoId }) => {
    const name = feld('account-rename').trim();
    if (!name) {
      zeigeMeldung(uebersetze('hl_account.name_missing'), 'warn');
      return;
    }
    await rufeAuf('hl_account_rename', { id: kontoId, name });
    z.renamingAccount = null;
    zeigeMeldung(uebersetze('hl_account.renamed'), 'ok');
    await ladeKonten(z);
  },
  'account-remove': async ({ z, kontoId }) => {
    const konto = kontoMit(z, kontoId);
    if (!(await fragt(uebersetze('hl_account.delete_confirm', { name: konto?.name ?? kontoId })))) return;
    await rufeAuf('hl_account_remove', { id: kontoId });
    if (z.expandedAccount === kontoId) z.expandedAccount = null;
    zeigeMeldung(uebersetze('hl_account.removed'), 'info');
    await ladeKonten(z);
  },
  'cred-edit': ({ z, zeichne, fokus, schluessel }) => {
    z.editing = schluessel;
    zeichne();
    fokus(`cred-${schluessel}`);
  },
  'cred-cancel': ({ z }) => {
    z.editing = null;
  },
  'cred-save': async ({ z, feld, leere, schluessel }) => {
    const wert = feld(`cred-${schluessel}`);
    if (!wert.trim()) {
      zeigeMeldung(uebersetze('credential.value_missing'), 'warn');
      return;
    }
    await rufeAuf('store_credential', { key: schluessel, value: wert });
    leere(`cred-${schluessel}`);
    z.credentials.set(schluessel, true);
    z.editing = null;
    zeigeMeldung(uebersetze('credential.saved'), 'ok');
    await ladeKonten(z);
  },
  'cred-delete': async ({ z, schluessel }) => {
    if (!(await fragt(uebersetze('credential.delete_confirm')))) return;
    await rufeAuf('remove_credential', { key: schluessel });
    z.credentials.set(schluessel, false);
    zeigeMeldung(uebersetze('credential.removed'), 'info');
    await ladeKonten(z);
  },
  'valid-edit': ({ z, zeichne, fokus, kontoId }) => {
    z.editingValid = kontoId;
    zeichne();
    fokus(`valid-${kontoId}`);
  },
  'valid-cancel': ({ z }) => {
    z.editingValid = null;
  },
  'valid-save': async ({ z, feld, kontoId }) => {
    const datum = feld(`valid-${kontoId}`).trim();
    if (!datum) {
      zeigeMeldung(uebersetze('hl_account.api_valid_missing'), 'warn');
      return;
    }
    await speichereDatum(z, kontoId, datum);
  },
  'valid-180': ({ z, kontoId }) => speichereDatum(z, kontoId, datumInTagen(HALTBARKEIT_TAGE)),
  'valid-delete': async ({ z, kontoId }) => {
    if (!(await fragt(uebersetze('hl_account.api_valid_delete_confirm')))) return;
    await rufeAuf('hl_account_set_valid_until', { id: kontoId, date: null });
    zeigeMeldung(uebersetze('hl_account.api_valid_removed'), 'info');
    await ladeKonten(z);
  },
  'testnet-toggle': async ({ z, kontoId }) => {
    const konto = kontoMit(z, kontoId);
    const neu = konto?.testnet !== true;
    const boerse = boerseVon(konto);
    const frage = boerse === 'hyperliquid'
      ? uebersetze(neu ? 'hl_account.testnet_confirm_on' : 'hl_account.testnet_confirm_off')
      : uebersetze(neu ? 'hl_account.testnet_confirm_on_boerse' : 'hl_account.testnet_confirm_off_boerse', { boerse: BOERSEN_NAMEN[boerse] });
    if (!(await fragt(frage))) return;
    await rufeAuf('hl_account_set_testnet', { id: kontoId, testnet: neu });
    zeigeMeldung(uebersetze(neu ? 'hl_account.testnet_on' : 'hl_account.testnet_off'), 'ok');
    await ladeKonten(z);
  },
  'an-bots': async ({ kontoId }) => {
    if (!(await fragt(uebersetze('hl_account.an_bots_frage')))) return;
    const bots = await rufeAuf('konto_an_bots', { accountId: kontoId });
    zeigeMeldung(uebersetze('hl_account.an_bots_ok', { bots: liste(bots).join(', ') }), 'ok');
  },
};

// A changed exchange selection: stored per account, then the card shows the
// new exchange's fields; the card is drawn again also after an error.
export async function wechsleBoerse(z, kontoId, boerse, zeigeFehler) {
  try {
    await rufeAuf('store_credential', { key: vollerSchluessel('bx_boerse', kontoId), value: boerse });
    await ladeKonten(z);
    zeigeMeldung(uebersetze('hl_account.boerse_gespeichert'), 'ok');
  } catch (fehler) {
    zeigeFehler(fehler);
  }
}
