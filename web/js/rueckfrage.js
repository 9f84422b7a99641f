// Every confirmation of the page is the native warning dialog with OK and
// Cancel in the page's language; the answer is true only for OK.
import { invoke } from './bridge.js';
import { uebersetze } from './uebersetzung.js';

export async function frageNach(text) {
  try {
    const antwort = await invoke('plugin:dialog|message', {
      message: String(text ?? ''),
      title: 'Korvex·Core',
      kind: 'warning',
      buttons: 'OkCancel',
      okLabel: uebersetze('common.ok'),
      cancelLabel: uebersetze('common.cancel'),
    });
    return antwort === 'Ok';
  } catch (fehler) {
    console.error('Rückfrage nicht möglich:', fehler);
    return false;
  }
}

// Replaces the browser's own confirm as long as the shell's bridge is there.
export function ersetzeConfirm() {
  if (typeof invoke === 'function') window.confirm = frageNach;
}
