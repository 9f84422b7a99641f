// The log view: the newest entries of the activity log in the reader's
// language, refreshed every 5 s, and clearing the log.
import { rufeAuf } from '../aufrufe.js';
import { uebersetze } from '../uebersetzung.js';
import { maskiere } from '../maskiere.js';
import { datumZeit } from '../format.js';
import { merkeListenStand, stelleListenStandHer } from '../listenstand.js';
import { setzeBeschaeftigt } from '../beschaeftigt.js';
import { zeigeFehler, zeigeMeldung } from '../meldungen.js';
import { aktuelleAnsicht } from '../ansichtsstand.js';
import { rechtsKarte, rechtsHinweis, zeigeRechtstext, zustimmungsDatum } from '../recht/tor.js';
import { SYMBOLE } from './symbole.js';

export const ABFRAGE_MS = 5000;
export const GRENZE = 200;

// Plain German sentences of older databases, tried in this order; the
// capture groups give the parameters in the order named.
export const ALTE_MUSTER = Object.freeze([
  [/^Morning Briefing erstellt$/, 'briefing_created', []],
  [/^Standalone-Analyse erstellt$/, 'standalone_created', []],
  [/^Kerzen aus TradingView geladen: (.+) \((\d+) Zeitrahmen\)$/, 'tv_candles', ['symbol', 'count']],
  [/^(?:Web-Panel|Korvex·Core Control) eingerichtet: (\S+) \(Benutzer „(.+)“\)$/, 'panel_ok', ['url', 'user']],
  [/^Analyse „(.+)“ abgelegt$/, 'scan_saved', ['name']],
  [/^Analyse „(.+)“ aus der Ablage entfernt$/, 'scan_removed', ['name']],
  [/^Korvex·Scan (\S+): (\d+) Versuche je Studie — alle Qualitätstore erfüllt$/, 'scan_done_ok', ['symbol', 'count']],
  [/^Korvex·Scan (\S+): (\d+) Versuche je Studie — Qualitätstore nicht erfüllt$/, 'scan_done_fail', ['symbol', 'count']],
  [/^Bot eingerichtet: (.+) \((\S+)\), noch nicht gestartet$/, 'bot_setup_ok', ['name', 'url']],
  [/^Bot hinzugefügt: (.+)$/, 'bot_added', ['name']],
  [/^Bot entfernt: (.+)$/, 'bot_removed', ['name']],
  [/^Hyperliquid-Konto angelegt: (.+)$/, 'hl_account_added', ['name']],
  [/^Hyperliquid-Konto gelöscht: (.+)$/, 'hl_account_deleted', ['name']],
  [/^Strategie angelegt: (.+)$/, 'strategy_created', ['name']],
  [/^Strategie geändert: (.+)$/, 'strategy_changed', ['name']],
  [/^Sprachsteuerung freigegeben$/, 'voice_on', []],
  [/^Sprachsteuerung abgeschaltet$/, 'voice_off', []],
  [/^(.+) ist online$/, 'bot_online', ['name']],
  [/^(.+) ist offline$/, 'bot_offline', ['name']],
]);

function schluesselUndWerte(nachricht) {
  if (nachricht.startsWith('t:')) {
    const { k, p } = JSON.parse(nachricht.slice(2));
    if (typeof k !== 'string') throw new Error('ohne Schlüssel');
    return { k, p: p ?? {} };
  }
  for (const [muster, k, namen] of ALTE_MUSTER) {
    const treffer = muster.exec(nachricht);
    if (treffer) return { k, p: Object.fromEntries(namen.map((name, i) => [name, treffer[i + 1]])) };
  }
  return null;
}

// The entry's sentence in the current language; the stored text when it
// cannot be read or matches nothing.
export function nachrichtText(nachricht) {
  const text = String(nachricht ?? '');
  try {
    const gelesen = schluesselUndWerte(text);
    if (!gelesen) return text;
    const { k, p } = gelesen;
    const werte = { ...p };
    if (k === 'setting_changed') {
      werte.setting = uebersetze(`activity.setting_${p.setting}`, { defaultValue: p.setting });
      if (p.setting === 'language') werte.value = String(p.value).toUpperCase();
    }
    return uebersetze(`activity.${k}`, { ...werte, defaultValue: k });
  } catch {
    return text;
  }
}

let eintraege = [];
let zustimmung = null;
let behaelter = null;
let uhr = null;

function gleich(a, b) {
  return a.length === b.length && a.every((e, i) => e.id === b[i].id && e.message === b[i].message);
}

function zeile(eintrag) {
  const kategorie = uebersetze(`controlpanel.cat_${eintrag.category}`, { defaultValue: eintrag.category });
  return `<li class="log-eintrag" data-key="${maskiere(eintrag.id)}">
      <span class="log-zeit mono">${maskiere(datumZeit(eintrag.created_at))}</span>
      <span class="log-kat">${maskiere(kategorie)}</span>
      <span class="log-text">${maskiere(nachrichtText(eintrag.message))}</span>
    </li>`;
}

function aktivitaetKarte() {
  const liste = eintraege.length
    ? `${eintraege.length >= GRENZE ? `<p class="hint quiet log-grenze">${maskiere(uebersetze('controlpanel.shown_limit', { n: GRENZE }))}</p>` : ''}
       <ul class="log" id="aktivitaet-liste" data-liste="aktivitaet">${eintraege.map(zeile).join('')}</ul>`
    : `<p class="hint log-leer">${maskiere(uebersetze('controlpanel.no_activity'))}</p>`;
  return `<div class="card" id="aktivitaet-karte">
      <div class="card-kopf">
        <h2>${maskiere(uebersetze('controlpanel.activity'))}</h2>
        <button type="button" class="btn-quiet" data-action="clear-log">${maskiere(uebersetze('controlpanel.clear_log'))}</button>
      </div>
      ${liste}
    </div>`;
}

function render() {
  return `<section class="view view-wide" data-ansicht="controlpanel">
    <h1>${maskiere(uebersetze('module.controlpanel.title'))}</h1>
    <p class="view-desc">${maskiere(uebersetze('module.controlpanel.desc'))}</p>
    ${aktivitaetKarte()}
    ${rechtsKarte(zustimmung)}
  </section>`;
}

async function lade() {
  const mein = behaelter;
  if (!mein) return;
  let antwort;
  try {
    antwort = await rufeAuf('get_recent_activity', { limit: GRENZE });
  } catch (fehler) {
    // Not reachable right now: the list stays as it is.
    console.warn('[korvex-core] get_recent_activity:', fehler);
    return;
  }
  if (behaelter !== mein) return;
  const liste = Array.isArray(antwort) ? antwort : [];
  if (gleich(liste, eintraege)) return;
  eintraege = liste;
  const karte = mein.querySelector('#aktivitaet-karte');
  if (!karte) return;
  const stand = merkeListenStand(mein);
  karte.outerHTML = aktivitaetKarte();
  stelleListenStandHer(mein, stand);
}

async function raeumeAuf(knopf) {
  setzeBeschaeftigt(knopf, true);
  try {
    if (!(await window.confirm(uebersetze('controlpanel.clear_confirm')))) return;
    const anzahl = await rufeAuf('clear_activity_log');
    zeigeMeldung(uebersetze('controlpanel.cleared', { count: anzahl }), 'ok');
    await lade();
  } catch (fehler) {
    zeigeFehler(String(fehler));
  } finally {
    setzeBeschaeftigt(knopf, false);
  }
}

function mount(container) {
  behaelter = container;
  const klick = (ereignis) => {
    const knopf = ereignis.target.closest('[data-action="clear-log"]');
    if (knopf && container.contains(knopf)) raeumeAuf(knopf);
    const recht = ereignis.target.closest('[data-rechtstext]');
    if (recht && container.contains(recht)) zeigeRechtstext(recht.dataset.rechtstext);
  };
  container.addEventListener('click', klick);
  zustimmungsDatum().then((datum) => {
    // Unknown (not reachable): the hint stays as it is.
    if (datum === undefined) return;
    zustimmung = datum;
    const hinweis = behaelter === container ? container.querySelector('#karte-rechtliches .hint') : null;
    if (hinweis) hinweis.textContent = rechtsHinweis(zustimmung);
  });
  lade();
  uhr = setInterval(lade, ABFRAGE_MS);
  return () => {
    clearInterval(uhr);
    uhr = null;
    container.removeEventListener('click', klick);
    behaelter = null;
    // A re-render of this same view (language change) keeps the list; a new
    // visit starts empty.
    if (aktuelleAnsicht() !== 'controlpanel') eintraege = [];
  };
}

export default Object.freeze({ id: 'controlpanel', icon: SYMBOLE.controlpanel, render, mount });
