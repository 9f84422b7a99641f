// A dictionary text, escaped for markup.
import { maskiere } from '../../maskiere.js';
import { uebersetze } from '../../uebersetzung.js';

export const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));
