// Every view of the page by id, each loaded the first time it is shown: the
// page's first draw waits only for the shell and the start view.
import { SYMBOLE } from './symbole.js';

export { ZIELE as MEHR_LISTE } from './mehr.js';

const LADER = Object.freeze({
  strategy: () => import('./strategy.js'),
  uebersicht: () => import('./uebersicht/index.js'),
  setup: () => import('./setup/index.js'),
  optuna: () => import('./optuna/index.js'),
  chart: () => import('./chart/index.js'),
  bots: () => import('./bots/index.js'),
  bot: () => import('./bot/index.js'),
  briefing: () => import('./briefing/index.js'),
  mehr: () => import('./mehr.js'),
  history: () => import('./history/index.js'),
  controlpanel: () => import('./controlpanel.js'),
  einrichtung: () => import('./einrichtung/index.js'),
});

// Sidebar order: the upper group, a spacer, then the lower group.
export const SEITENLEISTE_OBEN = Object.freeze(['strategy', 'uebersicht', 'setup', 'optuna', 'chart', 'bots', 'bot', 'briefing', 'mehr']);
export const SEITENLEISTE_UNTEN = Object.freeze(['history', 'controlpanel']);
export const KURZ_BESCHRIFTET = Object.freeze(['uebersicht', 'optuna']);

export function istAnsicht(id) {
  return typeof id === 'string' && Object.hasOwn(LADER, id);
}

export function ansichtsSymbol(id) {
  return istAnsicht(id) ? SYMBOLE[id] ?? '' : '';
}

const geladen = new Map(); // id → the view, once its module is in
const unterwegs = new Map(); // id → the promise of its module

// The view when its module is already in, else undefined.
export function geladeneAnsicht(id) {
  return geladen.get(id);
}

// The view with that id, loaded once. A failed load is not kept: the next
// call tries again.
export function ladeAnsicht(id) {
  if (!istAnsicht(id)) return Promise.reject(new Error(`unknown view ${id}`));
  if (geladen.has(id)) return Promise.resolve(geladen.get(id));
  if (!unterwegs.has(id)) {
    const laden = LADER[id]()
      .then(({ default: ansicht }) => {
        geladen.set(id, ansicht);
        return ansicht;
      })
      .finally(() => unterwegs.delete(id));
    unterwegs.set(id, laden);
  }
  return unterwegs.get(id);
}
