// Small text pieces several cards of the overview share.
import { uebersetze } from '../../uebersetzung.js';
import { maskiere } from '../../maskiere.js';

export const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));

export function schrittName(id) {
  return uebersetze(`weg.s_${id}`);
}

// The warning for a missing item, or '' when the item has no text.
export function fehltText(id, fehlt) {
  if (!['server', 'geheimnisse', 'konto', 'suche'].includes(id) || typeof fehlt !== 'string' || !fehlt) return '';
  return uebersetze(`weg.fehlt_${id}_${fehlt}`, { defaultValue: '' });
}

// "wird abgefragt …", "nicht erreichbar" or the run state with the position.
export function statusZeile(status, id) {
  if (!Object.hasOwn(status, id)) return `<span class="ue-status">${t('uebersicht.status_laedt')}</span>`;
  const s = status[id];
  if (s === null) return `<span class="ue-status text-down">${t('uebersicht.status_unerreichbar')}</span>`;
  const lauf = s.running === true && s.paused !== true ? 'status_laeuft' : s.paused === true ? 'status_pausiert' : 'status_gestoppt';
  const position = typeof s.position === 'string' ? s.position.toUpperCase() : '';
  const pos = position === 'LONG' ? `<span class="text-up">${t('uebersicht.pos_long')}</span>`
    : position === 'SHORT' ? `<span class="text-down">${t('uebersicht.pos_short')}</span>`
      : t('uebersicht.pos_keine');
  return `<span class="ue-status">${t(`uebersicht.${lauf}`)} · ${pos}</span>`;
}

// One dot per step, green when done, titled with the step's name.
export function punkte(schritte) {
  return `<span class="ue-punkte">${schritte.map((s) => `<span class="ue-punkt${s.erledigt === true ? ' ist-ok' : ''}" data-schritt="${maskiere(s.id)}" title="${maskiere(schrittName(s.id))}"></span>`).join('')}</span>`;
}
