// Corrections of the web engine's final results: the names this application
// deals in, as a speech service tends to mishear them. The local engine's
// texts arrive cleaned by the native side and do not pass through here.

// Whole words: no letter, digit or underscore on either side.
const VOR = '(?<![\\p{L}\\p{N}_])';
const NACH = '(?![\\p{L}\\p{N}_])';
// How a recogniser writes the family word: K or C, v or w, x or a spelled-out x.
const FAMILIE = '[kc]or[vw]e(?:x|ks|cks|chs|cs)';
// The same word with the x heard as the Roman ten.
const FAMILIE_ZAHL = '[kc]or[vw]e?[\\s-]?10';
const KERN_WORTE = 'cores|core|chor|cor|kor';
const KERN = `(?:${KERN_WORTE})`;
const ZWISCHEN = '[\\s-]*';

const regel = (muster, flags, ersatz) => [new RegExp(muster, flags), ersatz];

const REGELN = [
  regel(`${VOR}${FAMILIE}${ZWISCHEN}${KERN}${NACH}`, 'giu', 'Korvex·Core'),
  regel(`${VOR}${FAMILIE}${ZWISCHEN}scan${NACH}`, 'giu', 'Korvex·Scan'),
  regel(`${VOR}${FAMILIE_ZAHL}${ZWISCHEN}(?:arcor|${KERN_WORTE})${NACH}`, 'giu', 'Korvex·Core'),
  regel(`${VOR}${FAMILIE_ZAHL}${ZWISCHEN}scan${NACH}`, 'giu', 'Korvex·Scan'),
  regel(`${VOR}K\\.?V\\.?[\\s-]?(?:Core|Chor)${NACH}`, 'gu', 'Korvex·Core'),
  regel(`${VOR}(?:Klaude|Klaud|Claud)${NACH}`, 'gu', 'Claude'),
  regel(`${VOR}hyper[ -]?liqui[dt]${NACH}`, 'giu', 'Hyperliquid'),
  regel('trading[ -]view', 'giu', 'TradingView'),
];

export function korrigiereErkannt(text) {
  let ergebnis = String(text ?? '').trim();
  for (const [muster, ersatz] of REGELN) ergebnis = ergebnis.replace(muster, ersatz);
  // A short command reads better without the full stop the service adds.
  if (ergebnis.split(/\s+/).filter(Boolean).length <= 3) ergebnis = ergebnis.replace(/[.。]$/u, '');
  return ergebnis;
}
