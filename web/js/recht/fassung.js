// The fingerprint of the authoritative English texts: FNV-1a with 32 bits,
// one step per Unicode code point. Line ends do not count.
import { NUTZUNGSBEDINGUNGEN_EN } from './nutzungsbedingungen.js';
import { DATENSCHUTZ_EN } from './datenschutz.js';

export function fnv1a32(text) {
  let h = 0x811c9dc5;
  for (const zeichen of text) {
    h = Math.imul(h ^ zeichen.codePointAt(0), 16777619) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}

export function rechtsFassung(bedingungen = NUTZUNGSBEDINGUNGEN_EN, datenschutz = DATENSCHUTZ_EN) {
  return fnv1a32(`${bedingungen}\u0000${datenschutz}`.replace(/\r\n?/g, '\n'));
}
