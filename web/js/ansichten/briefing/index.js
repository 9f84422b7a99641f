// The briefing view: one stored briefing on screen, the last ones as a list,
// a new one on request, and the dialog of markets and sources, which opens by
// itself once per page load while no choice is stored. The state lives as
// long as the page; every visible change draws the whole view again.
import {
  rufeAuf, rufeSicher, uebersetze, maskiere, zeigeMeldung, setzeBeschaeftigt, aktuelleSprache,
} from '../../seite.js';
import { SYMBOLE } from '../symbole.js';
import { fehlerText } from '../bots/server_karte.js';
import { zustand as z, zaehlendeGruppen, gruppeVon } from './zustand.js';
import { briefingKarten, historieKarte } from './karten.js';
import { oeffneEinstellungen, schliesseDialog } from './dialog.js';

export const ID = 'briefing';
export const KEINE_MAERKTE = 'no_markets_selected';

const t = (key, werte) => maskiere(uebersetze(key, werte));

let behaelter = null;
// The current mount; a reload begun by an earlier one offers no dialog.
let aktiverMount = null;
// Offered at most once per page load; never stored.
let ersterLaufAngeboten = false;

function marktLeiste() {
  if (!z.markets) return '';
  const gruppen = zaehlendeGruppen(z.markets);
  if (gruppen.length === 0) return `<p class="hint hint-warn briefing-maerkte">${t('briefing.no_markets')}</p>`;
  const teile = gruppen.map((name) => `${t(`briefing.group_${name}`)} (${gruppeVon(z.markets, name).symbols.length})`);
  return `<p class="hint briefing-maerkte">${t('briefing.your_markets')}: ${teile.join(' · ')}</p>`;
}

function render() {
  const knopf = z.busy ? t('briefing.working') : t('briefing.create');
  let inhalt = '';
  if (z.briefing) inhalt = briefingKarten(z.briefing);
  else if (!z.busy) inhalt = `<p class="hint briefing-leer">${t('briefing.empty')}</p>`;
  return `<section class="view" data-ansicht="${ID}">
      <div class="row row-between">
        <h1>${t('module.briefing.title')}</h1>
        <div class="row">
          <button type="button" class="btn" data-action="open-settings">${t('briefing.settings')}</button>
          <button type="button" class="btn btn-primary" data-action="generate"${z.busy ? ' disabled' : ''}>${knopf}</button>
        </div>
      </div>
      <p class="view-desc">${t('module.briefing.desc')}</p>
      ${marktLeiste()}
      ${z.busy ? `<p class="hint briefing-arbeitet" role="status">${t('briefing.working_hint')}</p>` : ''}
      ${inhalt}
      ${historieKarte(z.history, z.briefing)}
    </section>`;
}

function zeichne() {
  const alt = behaelter?.querySelector(`section[data-ansicht="${ID}"]`);
  if (alt) alt.outerHTML = render();
}

// The three reads side by side; a failed one keeps what the view had (the
// history becomes empty).
async function neuLaden() {
  const [config, history, markets] = await Promise.all([
    rufeSicher('get_briefing_config', {}, null),
    rufeSicher('get_briefings', {}, []),
    rufeSicher('get_market_config', {}, null),
  ]);
  if (config && typeof config === 'object') z.config = { ...z.config, ...config };
  z.history = Array.isArray(history) ? history : [];
  if (markets && typeof markets === 'object') z.markets = markets;
  if (!z.briefing && z.history.length > 0) [z.briefing] = z.history;
  zeichne();
}

async function erstellen() {
  if (zaehlendeGruppen(z.markets).length === 0) {
    zeigeMeldung(uebersetze('briefing.no_markets'), 'warn');
    return;
  }
  z.busy = true;
  zeichne();
  try {
    const briefing = await rufeAuf('generate_morning_briefing', { language: aktuelleSprache() });
    z.briefing = briefing;
    await neuLaden();
  } catch (fehler) {
    const text = fehlerText(fehler);
    zeigeMeldung(text.includes(KEINE_MAERKTE) ? uebersetze('briefing.no_markets') : text, 'warn');
  } finally {
    z.busy = false;
    zeichne();
  }
}

function zeige(element) {
  const eintrag = z.history.find((e) => String(e.id) === element.dataset.id);
  if (!eintrag) return;
  z.briefing = eintrag;
  zeichne();
}

const NACHHER = Object.freeze({ neuLaden, erstellen });

const AKTIONEN = {
  'open-settings': () => { oeffneEinstellungen(false, NACHHER); },
  generate: erstellen,
  show: zeige,
};

async function fuehreAus(element) {
  setzeBeschaeftigt(element, true);
  try {
    await AKTIONEN[element.dataset.action]?.(element);
  } finally {
    if (element.isConnected) setzeBeschaeftigt(element, false);
  }
}

function verdrahte(wurzel) {
  const klick = (e) => {
    const element = e.target.closest('[data-action]');
    if (element && wurzel.contains(element) && !element.disabled) fuehreAus(element);
  };
  wurzel.addEventListener('click', klick);
  return () => wurzel.removeEventListener('click', klick);
}

function mount(container) {
  const meiner = {};
  aktiverMount = meiner;
  behaelter = container;
  const loesen = verdrahte(container);
  neuLaden()
    .then(() => {
      if (aktiverMount !== meiner || z.config.markets_chosen || ersterLaufAngeboten) return;
      ersterLaufAngeboten = true;
      oeffneEinstellungen(true, NACHHER);
    })
    .catch((fehler) => console.error('[korvex-core] briefing:', fehler));
  return () => {
    loesen();
    schliesseDialog();
    if (aktiverMount === meiner) {
      aktiverMount = null;
      behaelter = null;
    }
  };
}

export const briefingAnsicht = Object.freeze({
  id: ID, part: 'briefing', icon: SYMBOLE.briefing, render, mount,
});
export default briefingAnsicht;
