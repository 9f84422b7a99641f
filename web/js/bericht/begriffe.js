// The "?" after a technical word: its explanation from the glossary section.
import { uebersetze } from '../uebersetzung.js';
import { maskiere } from '../maskiere.js';

export const BEGRIFFE = Object.freeze([
  'hebel', 'liquidation', 'marge', 'reserve', 'stop_loss', 'hoechster_einsatz', 'profit_factor', 'trefferquote',
  'exkursion', 'long_short', 'holdout',
]);

export function begriffMitKnopf(begriff, text) {
  const wort = maskiere(text);
  if (!BEGRIFFE.includes(begriff)) return wort;
  const name = maskiere(uebersetze('begriffe.was_heisst', { wort: text }));
  return `${wort}<button type="button" class="begriff-knopf" data-begriff="${begriff}" aria-label="${name}">?</button>`;
}
