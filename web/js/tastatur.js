// Keyboard shortcuts of the page and the close callback of the voice panel.
import { zeigeAnsicht, zeichneAnsichtNeu, klappeSeitenleiste, letzterDialog, sichtbar } from './navigation.js';
import { entferneFehler, zeigeMeldung } from './meldungen.js';
import { uebersetze } from './uebersetzung.js';

const ZIFFERN = { 1: 'bot', 2: 'optuna', 3: 'briefing', 4: 'setup' };

function versteckeUpdateBanner() {
  const banner = document.getElementById('update-banner');
  if (!sichtbar(banner)) return false;
  banner.hidden = true;
  return true;
}

function tipptGerade(el) {
  return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable);
}

export function beiTaste(ereignis) {
  if (ereignis.key === 'Escape') {
    if (!letzterDialog() && !sichtbar(document.getElementById('voice-panel'))) {
      entferneFehler();
      versteckeUpdateBanner();
    }
    return;
  }
  if (!(ereignis.ctrlKey || ereignis.metaKey) || ereignis.altKey) return;
  const taste = ereignis.key.length === 1 ? ereignis.key.toLowerCase() : ereignis.key;
  if (ZIFFERN[taste]) {
    ereignis.preventDefault();
    zeigeAnsicht(ZIFFERN[taste]);
    return;
  }
  if (taste !== 'r' && taste !== 'b') return;
  if (tipptGerade(document.activeElement)) return;
  ereignis.preventDefault();
  if (taste === 'r') {
    zeichneAnsichtNeu();
    zeigeMeldung(uebersetze('shortcut.refreshed'), 'info');
  } else {
    klappeSeitenleiste();
  }
}

export function installiereTastatur() {
  document.addEventListener('keydown', beiTaste);
}

// The voice panel's "close": the top dialog (never the legal gate), else the
// update offer, else a short note that nothing is open.
export function schliesseEtwas() {
  const dialog = letzterDialog();
  if (dialog && dialog.id !== 'legal-gate') {
    dialog.remove();
    return;
  }
  if (!dialog && versteckeUpdateBanner()) return;
  if (dialog) return;
  zeigeMeldung(uebersetze('voice.nothing_to_close'), 'info');
}
