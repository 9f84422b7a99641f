// Every view of the page by id. Views whose subsystem has not arrived yet
// stand in as placeholders until their own module replaces them here.
import { platzhalterAnsicht } from './platzhalter.js';
import controlpanel from './controlpanel.js';
import mehr from './mehr.js';
import bots from './bots/index.js';
import setup from './setup/index.js';
import history from './history/index.js';
import bot from './bot/index.js';
import strategy from './strategy.js';
import einrichtung from './einrichtung/index.js';
import uebersicht from './uebersicht/index.js';
import optuna from './optuna/index.js';

export { ZIELE as MEHR_LISTE } from './mehr.js';

const MODULE = [
  strategy,
  uebersicht,
  setup,
  optuna,
  platzhalterAnsicht('chart'),
  bots,
  bot,
  platzhalterAnsicht('briefing'),
  mehr,
  history,
  controlpanel,
  einrichtung,
];

export const ANSICHTEN = new Map(MODULE.map((modul) => [modul.id, modul]));

// Sidebar order: the upper group, a spacer, then the lower group.
export const SEITENLEISTE_OBEN = Object.freeze(['strategy', 'uebersicht', 'setup', 'optuna', 'chart', 'bots', 'bot', 'briefing', 'mehr']);
export const SEITENLEISTE_UNTEN = Object.freeze(['history', 'controlpanel']);
export const KURZ_BESCHRIFTET = Object.freeze(['uebersicht', 'optuna']);

export function istAnsicht(id) {
  return typeof id === 'string' && ANSICHTEN.has(id);
}
