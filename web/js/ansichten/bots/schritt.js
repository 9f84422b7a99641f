// The guided set-up's step as the bots view's set-up cards show it: the
// badge before the title, the state pill, and on a handheld the collapsible
// step around the whole card.
import { uebersetze } from '../../uebersetzung.js';
import { maskiere } from '../../maskiere.js';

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

// The handheld frame of a set-up card: a collapsible step, open when the
// trader opened it or navigated to the card.
export function handheldSchritt({ schluessel, schritt, titel, offen, inhalt }) {
  return `<details class="weg-schritt" data-klapp="${maskiere(schluessel)}"${offen ? ' open' : ''}>
    <summary>${schrittBadge(schritt)}<span class="weg-schritt-titel">${maskiere(titel)}</span>${schrittPill(schritt, { handheld: true })}</summary>
    ${inhalt}
  </details>`;
}
