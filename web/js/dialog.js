// Modal dialogs of the views: close button, Escape and a click on the
// backdrop close them.
import { uebersetze } from './uebersetzung.js';

function obersterDialog() {
  const alle = [...document.querySelectorAll('.modal-backdrop')];
  return alle[alle.length - 1] ?? null;
}

export function oeffneDialog(innerHtml, onOpen) {
  const hintergrund = document.createElement('div');
  hintergrund.className = 'modal-backdrop';
  const dialog = document.createElement('div');
  dialog.className = 'modal modal-form';
  dialog.setAttribute('role', 'dialog');
  dialog.setAttribute('aria-modal', 'true');
  const zu = document.createElement('button');
  zu.type = 'button';
  zu.className = 'modal-zu';
  zu.textContent = '×';
  zu.setAttribute('aria-label', uebersetze('common.close'));
  zu.title = uebersetze('common.close');
  dialog.append(zu);
  dialog.insertAdjacentHTML('beforeend', innerHtml);
  hintergrund.append(dialog);

  let offen = true;
  const taste = (ereignis) => {
    // Only the dialog on top answers Escape.
    if (ereignis.key === 'Escape' && obersterDialog() === hintergrund) {
      ereignis.preventDefault();
      schliesse();
    }
  };
  function schliesse() {
    if (!offen) return;
    offen = false;
    document.removeEventListener('keydown', taste);
    hintergrund.remove();
  }
  zu.addEventListener('click', schliesse);
  hintergrund.addEventListener('click', (ereignis) => {
    if (ereignis.target === hintergrund) schliesse();
  });
  document.addEventListener('keydown', taste);
  document.body.append(hintergrund);
  onOpen?.(dialog, schliesse);
  return schliesse;
}
