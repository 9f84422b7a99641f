// One busy pill for all commands: it shows once at least one command has been
// pending for 350 ms and hides when none is left, so quick calls never flicker.
import { uebersetze } from './uebersetzung.js';

export const WARTEZEIT_MS = 350;

let offen = 0;
let uhr = null;

const STIL = `
#kvc-busy { position: fixed; top: 14px; right: 14px; z-index: 2147483000; display: none;
  align-items: center; gap: 8px; padding: 6px 14px 6px 11px; border-radius: 999px;
  background: rgba(18, 18, 18, .88); color: var(--gold, #deb800); font: 700 13px/1.2 system-ui, sans-serif;
  pointer-events: none; box-shadow: 0 2px 10px rgba(0, 0, 0, .35); }
#kvc-busy.sichtbar { display: inline-flex; }
#kvc-busy .kvc-busy-dot { width: 9px; height: 9px; border-radius: 50%; background: currentColor;
  animation: kvc-busy-puls 1s ease-in-out infinite; }
@keyframes kvc-busy-puls { 0% { opacity: .3; transform: scale(.8); } 50% { opacity: 1; transform: scale(1); }
  100% { opacity: .3; transform: scale(.8); } }
@media (prefers-reduced-motion: reduce) { #kvc-busy .kvc-busy-dot { animation: none; } }
`;

function pille() {
  let el = document.getElementById('kvc-busy');
  if (el) return el;
  if (!document.getElementById('kvc-busy-stil')) {
    const stil = document.createElement('style');
    stil.id = 'kvc-busy-stil';
    stil.textContent = STIL;
    document.head.append(stil);
  }
  el = document.createElement('div');
  el.id = 'kvc-busy';
  el.className = 'busy-pill';
  el.setAttribute('role', 'status');
  el.setAttribute('aria-live', 'polite');
  const punkt = document.createElement('span');
  punkt.className = 'kvc-busy-dot';
  punkt.id = 'kvc-busy-dot';
  const text = document.createElement('span');
  text.className = 'kvc-busy-label';
  text.id = 'kvc-busy-label';
  el.append(punkt, text);
  document.body.append(el);
  return el;
}

function zeige() {
  try {
    const el = pille();
    el.querySelector('.kvc-busy-label').textContent = uebersetze('common.working');
    el.classList.add('sichtbar');
  } catch (fehler) {
    console.warn('[korvex-core] busy-pill:', fehler);
  }
}

function verstecke() {
  try {
    document.getElementById('kvc-busy')?.classList.remove('sichtbar');
  } catch (fehler) {
    console.warn('[korvex-core] busy-pill:', fehler);
  }
}

export function aufrufBeginnt() {
  offen += 1;
  if (offen === 1 && uhr === null) {
    uhr = setTimeout(() => {
      uhr = null;
      if (offen > 0) zeige();
    }, WARTEZEIT_MS);
  }
}

export function aufrufEndet() {
  offen = Math.max(0, offen - 1);
  if (offen > 0) return;
  if (uhr !== null) clearTimeout(uhr);
  uhr = null;
  verstecke();
}

export function offeneAufrufe() {
  return offen;
}
