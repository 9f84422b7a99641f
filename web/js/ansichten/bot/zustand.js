// The Bot Monitor's state: kept for as long as the page lives, so leaving
// the view and coming back shows the last known bots at once.
export const INTERVALL_MS = 10_000;
export const TABELLE_AB = 9; // from this many bots on: a table
export const KOMPAKT_AB = 5; // from this many bots on: compact tiles
export const LOG_ZEILEN = 10;
export const EREIGNISSE = 8;
export const LIQ_WARNUNG_PROZENT = 10;

export const monitorZustand = {
  statuses: [], // one BotStatus per active bot, in the order delivered
  configs: [], // every registered bot, active or not
  events: [], // the selected bot's connection events
  selected: null, // the selected bot's id (decimal text)
  lastUpdate: null, // local time of the last successful refresh
  loading: true, // until the first refresh has finished
  holt: false, // the refresh button's own refresh is running
};

export function liste(wert) {
  return Array.isArray(wert) ? wert : [];
}
