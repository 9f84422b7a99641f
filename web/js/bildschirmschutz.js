// While a pairing code or a visible control-panel password is on screen the
// native side is asked to protect the window from screen capture.
import { rufeSicher } from './aufrufe.js';

export const GEHEIM_SICHTBAR = ".geraete-code-wert, input[type='text'][id^='panel-passwort']";

export function beobachteBildschirmschutz(wurzel = document) {
  let gemeldet = false;
  const pruefe = () => {
    const an = wurzel.querySelector(GEHEIM_SICHTBAR) !== null;
    if (an === gemeldet) return;
    gemeldet = an;
    rufeSicher('bildschirm_schuetzen', { an }, null);
  };
  const beobachter = new MutationObserver(pruefe);
  beobachter.observe(wurzel, { subtree: true, childList: true, attributes: true, attributeFilter: ['type'] });
  return () => beobachter.disconnect();
}
