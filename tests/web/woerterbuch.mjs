// Loads the page's nine dictionaries from web/i18n for the unit tests.
import { readFileSync } from 'node:fs';

export const CODES = ['de', 'en', 'es', 'fr', 'it', 'pt', 'ru', 'tr', 'zh'];

export function ladeWoerterbuecher() {
  return Object.fromEntries(
    CODES.map((code) => [code, JSON.parse(readFileSync(new URL(`../../web/i18n/${code}.json`, import.meta.url), 'utf8'))]),
  );
}
