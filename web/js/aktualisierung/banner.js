// The update offer in the page's banner: checked once after start, shown only
// when a newer version is offered, installed on request.
import { rufeAuf, rufeSicher } from '../aufrufe.js';
import { uebersetze } from '../uebersetzung.js';

export function fehlerText(fehler) {
  if (typeof fehler === 'string') return fehler;
  if (fehler instanceof Error || fehler instanceof DOMException) return fehler.message;
  return String(fehler);
}

export function handheldModus() {
  return document.documentElement.classList.contains('android');
}

export async function pruefeUpdate() {
  const stand = await rufeSicher('check_for_update', {}, null);
  if (!stand || stand.available !== true) return;
  const banner = document.getElementById('update-banner');
  const text = document.getElementById('update-text');
  const knopf = document.getElementById('update-install');
  const zu = document.getElementById('update-dismiss');
  if (!banner || !text || !knopf) return;
  // Every text from the manifest goes in as text, never as markup.
  text.textContent = uebersetze('update.available', { version: String(stand.version ?? '') });
  knopf.textContent = uebersetze('update.install');
  knopf.disabled = false;
  banner.hidden = false;
  zu?.addEventListener('click', () => { banner.hidden = true; });
  knopf.addEventListener('click', async () => {
    if (knopf.disabled) return;
    knopf.disabled = true;
    knopf.textContent = uebersetze('update.downloading');
    try {
      await rufeAuf('install_update');
      knopf.textContent = uebersetze(handheldModus() ? 'update.im_browser' : 'update.restart');
    } catch (fehler) {
      knopf.textContent = `${uebersetze('update.failed')}: ${fehlerText(fehler)}`;
      knopf.disabled = false;
    }
  });
}
