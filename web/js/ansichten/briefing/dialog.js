// The dialog "Märkte & Quellen": the market groups with their symbols, the
// own stock symbols, and the keys of the two optional sources. The normal
// form saves the choice; the first-run form then makes the first briefing.
import {
  rufeAuf, uebersetze, maskiere, oeffneDialog, zeigeMeldung, setzeBeschaeftigt,
} from '../../seite.js';
import { fehlerText } from '../bots/server_karte.js';
import {
  zustand as z, GRUPPEN, ANGEBOT, BESCHRIFTUNG, EIGENE_GRUPPE, QUELLEN, gruppeVon, zaehlendeGruppen,
} from './zustand.js';
import { gezeigteSymbole, symbolListe } from './werte.js';

const t = (key, werte) => maskiere(uebersetze(key, werte));

// The open dialog's box and its close function; the dialog routine closes it
// on ×, Escape and the backdrop by itself, so "open" is asked of the page.
let offenerDialog = null;
let schliessen = null;

export function dialogOffen() {
  return Boolean(offenerDialog?.isConnected);
}

export function schliesseDialog() {
  const zu = schliessen;
  offenerDialog = null;
  schliessen = null;
  zu?.();
}

function symbolBox(symbol, angehakt) {
  const label = BESCHRIFTUNG[symbol];
  const text = label
    ? `${maskiere(label)} <span class="mono quiet">${maskiere(symbol)}</span>`
    : maskiere(symbol);
  return `<label class="briefing-symbol"><input type="checkbox" data-symbol="${maskiere(symbol)}"${angehakt ? ' checked' : ''}> ${text}</label>`;
}

function gruppenBox(name) {
  const gespeichert = gruppeVon(z.markets, name);
  const an = gespeichert?.enabled === true;
  const gewaehlt = Array.isArray(gespeichert?.symbols) ? gespeichert.symbols : [];
  const symbole = gezeigteSymbole(ANGEBOT[name], gewaehlt)
    .map((symbol) => symbolBox(symbol, gewaehlt.includes(symbol)))
    .join('');
  const eigene = name === EIGENE_GRUPPE
    ? `<label class="field briefing-eigene"><span class="field-label">${t('briefing.own_symbols')}</span>
        <input type="text" id="briefing-eigene" placeholder="MSFT, AMZN, META" autocomplete="off" spellcheck="false"></label>`
    : '';
  return `<div class="briefing-gruppe${an ? ' ist-gewaehlt' : ''}" data-box="${name}">
      <label class="briefing-gruppe-kopf"><input type="checkbox" data-gruppe="${name}"${an ? ' checked' : ''}> ${t(`briefing.group_${name}`)}</label>
      <div class="briefing-symbole">${symbole}</div>${eigene}
    </div>`;
}

function quellenBox(quelle) {
  const eingerichtet = z.config[`${quelle}_configured`] === true;
  const pill = eingerichtet
    ? `<span class="pill pill-ok">${t('briefing.configured')}</span>`
    : `<span class="pill pill-idle">${t('briefing.not_configured')}</span>`;
  const entfernen = eingerichtet
    ? `<button type="button" class="btn btn-ghost" data-action="key-remove" data-source="${quelle}">${t('briefing.remove_key')}</button>`
    : '';
  return `<div class="briefing-quelle" data-quelle="${quelle}">
      <div class="card-kopf"><strong>${t(`briefing.source_${quelle}`)}</strong>${pill}</div>
      <p class="hint">${t(`briefing.source_${quelle}_hint`)}</p>
      <div class="row">
        <input type="password" id="briefing-key-${quelle}" placeholder="${t('briefing.key_placeholder')}" autocomplete="off" spellcheck="false">
        <button type="button" class="btn" data-action="key-save" data-source="${quelle}">${t('briefing.save_key')}</button>${entfernen}
      </div>
    </div>`;
}

function inhalt(ersterLauf) {
  const titel = ersterLauf ? t('briefing.first_run_title') : t('briefing.settings');
  const hinweis = ersterLauf ? t('briefing.first_run_hint') : t('briefing.settings_hint');
  const speichern = ersterLauf ? t('briefing.save_and_start') : t('db.save');
  return `<div class="briefing-dialog" data-form="${ersterLauf ? 'first-run' : 'settings'}">
      <h2>${titel}</h2>
      <p class="hint">${hinweis}</p>
      <h3>${t('briefing.markets')}</h3>
      <div class="briefing-gruppen">${GRUPPEN.map(gruppenBox).join('')}</div>
      <h3>${t('briefing.sources')}</h3>
      <p class="hint">${t('briefing.sources_hint')}</p>
      ${QUELLEN.map(quellenBox).join('')}
      <div class="modal-knoepfe">
        <button type="button" class="btn btn-ghost" data-action="dialog-cancel">${t('common.cancel')}</button>
        <button type="button" class="btn btn-primary" data-action="dialog-save">${speichern}</button>
      </div>
    </div>`;
}

// The choice as the form holds it, for all six groups.
export function auswahlAusFormular(dialog) {
  const markets = {};
  for (const name of GRUPPEN) {
    const box = dialog.querySelector(`[data-box="${name}"]`);
    const angehakt = [...box.querySelectorAll('input[data-symbol]')].filter((el) => el.checked).map((el) => el.dataset.symbol);
    const eigene = name === EIGENE_GRUPPE ? box.querySelector('#briefing-eigene')?.value ?? '' : '';
    markets[name] = {
      enabled: box.querySelector(`input[data-gruppe="${name}"]`).checked,
      symbols: symbolListe(angehakt, eigene),
    };
  }
  return { markets };
}

async function schluesselSpeichern(dialog, quelle) {
  const key = (dialog.querySelector(`#briefing-key-${quelle}`)?.value ?? '').trim();
  if (!key) {
    zeigeMeldung(uebersetze('briefing.key_missing'), 'warn');
    return;
  }
  try {
    await rufeAuf('save_briefing_key', { source: quelle, key });
    zeigeMeldung(uebersetze('briefing.key_saved'), 'ok');
    z.config[`${quelle}_configured`] = true;
  } catch (fehler) {
    zeigeMeldung(fehlerText(fehler), 'warn');
  }
}

// Strict: a key the store kept must not be reported gone.
async function schluesselEntfernen(quelle) {
  try {
    await rufeAuf('save_briefing_key', { source: quelle, key: '' });
  } catch (fehler) {
    zeigeMeldung(fehlerText(fehler), 'warn');
    return;
  }
  z.config[`${quelle}_configured`] = false;
  zeigeMeldung(uebersetze('briefing.key_removed'), 'info');
}

// `nachher`: {neuLaden, erstellen} of the view.
async function speichern(dialog, ersterLauf, nachher) {
  const auswahl = auswahlAusFormular(dialog);
  if (zaehlendeGruppen(auswahl).length === 0) {
    zeigeMeldung(uebersetze('briefing.no_markets'), 'warn');
    return;
  }
  try {
    await rufeAuf('save_market_config', { markets: auswahl });
  } catch (fehler) {
    zeigeMeldung(fehlerText(fehler), 'warn');
    return;
  }
  z.markets = auswahl;
  z.config.markets_chosen = true;
  schliesseDialog();
  await nachher.neuLaden();
  if (ersterLauf) await nachher.erstellen();
}

// Opens the dialog unless one is open or the choice is not loaded yet.
export function oeffneEinstellungen(ersterLauf, nachher) {
  if (dialogOffen() || !z.markets) return false;
  const aktionen = {
    'key-save': (dialog, el) => schluesselSpeichern(dialog, el.dataset.source),
    'key-remove': (dialog, el) => schluesselEntfernen(el.dataset.source),
    'dialog-save': (dialog) => speichern(dialog, ersterLauf, nachher),
    'dialog-cancel': () => schliesseDialog(),
  };
  const zu = oeffneDialog(inhalt(ersterLauf), (dialog) => {
    offenerDialog = dialog;
    dialog.classList.add('briefing-modal');
    dialog.addEventListener('click', async (e) => {
      const el = e.target.closest('[data-action]');
      const aktion = el && aktionen[el.dataset.action];
      if (!aktion || el.disabled) return;
      setzeBeschaeftigt(el, true);
      try {
        await aktion(dialog, el);
      } finally {
        if (el.isConnected) setzeBeschaeftigt(el, false);
      }
    });
    dialog.addEventListener('change', (e) => {
      const name = e.target.dataset?.gruppe;
      if (name) dialog.querySelector(`[data-box="${name}"]`)?.classList.toggle('ist-gewaehlt', e.target.checked);
    });
  });
  schliessen = zu;
  return true;
}
