// The page's set-up path: reading the checklist, finding a step in it, the
// numbered card heads the set-up, bots and scan views put on their cards,
// and "Hin" — the view and card where a checklist step is done.
import { uebersetze } from '../../uebersetzung.js';
import { maskiere } from '../../maskiere.js';
import { rufeSicher } from '../../aufrufe.js';

// Where each checklist step is done: the view and the card anchor.
export const WEG_PFADE = Object.freeze({
  claude: { view: 'setup', anker: 'karte-claude' },
  suche: { view: 'optuna', anker: null },
  server: { view: 'bots', anker: 'karte-server' },
  geheimnisse: { view: 'bots', anker: 'karte-vps' },
  telegram: { view: 'setup', anker: 'karte-telegram' },
  panel: { view: 'bots', anker: 'karte-panel' },
  konto: { view: 'setup', anker: 'karte-konten' },
  strategie: { view: 'optuna', anker: 'scan-asset' },
  bot: { view: 'optuna', anker: 'bot-werte' },
  start: { view: 'optuna', anker: 'bot-werte' },
  alarm: { view: 'optuna', anker: 'bot-werte' },
  waechter: { view: 'bots', anker: 'karte-server' },
});

// The view and anchor of a step, or null for a step without a path. An
// existing bot ("bot" as source) is started and registered on its card in
// the bots view, not from the scan report.
export function wegPfad(schritt, quelle = null) {
  if (quelle === 'bot' && (schritt === 'start' || schritt === 'alarm')) return { view: 'bots', anker: null };
  return Object.hasOwn(WEG_PFADE, schritt) ? WEG_PFADE[schritt] : null;
}

// Opens the step's place through the page's navigation request.
export function wegOeffnen(schritt, quelle = null) {
  const pfad = wegPfad(schritt, quelle);
  if (!pfad) return false;
  document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view: pfad.view, anker: pfad.anker } }));
  return true;
}

// The checklist, or null when it cannot be read. The set-up and scan views
// first let the scan engine check itself so the checklist sees its state.
export async function wegLesen({ engine = false } = {}) {
  if (engine) await rufeSicher('optuna_engine_status', {}, null);
  return rufeSicher('einrichtung_stand', {}, null);
}

// The checklist step with that id, or null (no checklist, or no such step).
// The checklist is a list of steps or a record holding them as `schritte`.
export function wegSchritt(weg, id) {
  const liste = Array.isArray(weg) ? weg : weg?.schritte;
  const schritte = Array.isArray(liste) ? liste : [];
  return schritte.find((s) => s?.id === id) ?? null;
}

export function istErledigt(schritt) {
  return schritt?.erledigt === true;
}

export function schrittBadge(schritt) {
  if (!schritt) return '';
  const titel = uebersetze('weg.schritt', { n: schritt.nr });
  return `<span class="weg-badge" title="${maskiere(titel)}">${istErledigt(schritt) ? '✓' : maskiere(schritt.nr)}</span>`;
}

// "Erledigt" or "Noch einrichten"; on a handheld an optional open step reads "Freiwillig".
export function schrittPill(schritt, { handheld = false } = {}) {
  if (!schritt) return '';
  if (istErledigt(schritt)) return `<span class="pill pill-ok">${maskiere(uebersetze('optuna.erledigt'))}</span>`;
  if (handheld && schritt.empfohlen === true) return `<span class="pill">${maskiere(uebersetze('bots.freiwillig'))}</span>`;
  return `<span class="pill">${maskiere(uebersetze('weg.noch_einrichten'))}</span>`;
}

// The head of a card tied to a set-up step: badge, title, the card's own
// extra element and the state pill. Without a checklist (or the step missing
// from it) neither badge nor pill shows.
export function kartenKopf({ weg, schritt: id, titel, extra = '', handheld = false }) {
  const schritt = wegSchritt(weg, id);
  return `<div class="card-kopf">
      <h2>${schrittBadge(schritt)}${maskiere(titel)}</h2>
      <span class="pills">${extra}${schrittPill(schritt, { handheld })}</span>
    </div>`;
}

// A done step gives its card the done style.
export function kartenKlasse(weg, id) {
  return istErledigt(wegSchritt(weg, id)) ? 'card card-erledigt' : 'card';
}

// The handheld frame of a set-up card: a collapsible step, open when the
// trader opened it or navigated to the card.
export function handheldSchritt({ schluessel, schritt, titel, offen, inhalt }) {
  return `<details class="weg-schritt" data-klapp="${maskiere(schluessel)}"${offen ? ' open' : ''}>
    <summary>${schrittBadge(schritt)}<span class="weg-schritt-titel">${maskiere(titel)}</span>${schrittPill(schritt, { handheld: true })}</summary>
    ${inhalt}
  </details>`;
}
