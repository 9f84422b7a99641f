// The setup view's state: one record for the page's lifetime, so an open
// account, a running edit or the last Telegram result are still there when
// the view is opened again.
import { claudeStartwerte } from './claude_karte.js';
import { setupMikrofonStartwerte } from '../../haken.js';

export const setupZustand = {
  credentials: new Map(), // key → present, from credential_overview
  accounts: [], // AccountItem list from hl_account_list
  expandedAccount: null,
  addingAccount: false,
  renamingAccount: null,
  editing: null, // full credential key (key, "__", account id)
  editingValid: null, // account id whose API-wallet date is being edited
  telegram: false,
  telegramBusy: false,
  telegramResult: null, // 'ok' | 'fail' | null
  telegramError: null,
  weg: null, // the set-up checklist
  claudeModel: '',
  ...claudeStartwerte(),
  ...setupMikrofonStartwerte(),
  offen: new Set(), // handheld: the steps the trader opened
};

export function liste(wert) {
  return Array.isArray(wert) ? wert : [];
}

// credential_overview answers [key, present] pairs.
export function alsKarte(paare) {
  return new Map(liste(paare).filter((p) => Array.isArray(p) && typeof p[0] === 'string').map(([k, da]) => [k, da === true]));
}
