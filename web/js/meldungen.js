// The one error banner and the toasts.
import { uebersetze } from './uebersetzung.js';

export const FEHLER_DAUER_MS = 8000;
export const MELDUNG_DAUER_MS = 4200;

function behaelter(id) {
  let el = document.getElementById(id);
  if (!el) {
    el = document.createElement('div');
    el.id = id;
    el.className = id;
    document.body.append(el);
  }
  return el;
}

// Only one banner at a time: a later error replaces an earlier one.
export function zeigeFehler(text, { bleibt = false } = {}) {
  const host = behaelter('error-host');
  host.replaceChildren();
  const banner = document.createElement('div');
  banner.className = 'error-banner';
  banner.setAttribute('role', 'alert');
  const inhalt = document.createElement('span');
  inhalt.className = 'error-text';
  inhalt.textContent = `⚠ ${text}`;
  const zu = document.createElement('button');
  zu.type = 'button';
  zu.className = 'error-close';
  zu.textContent = '✕';
  zu.setAttribute('aria-label', uebersetze('common.close'));
  zu.addEventListener('click', () => banner.remove());
  banner.append(inhalt, zu);
  host.append(banner);
  if (!bleibt) setTimeout(() => banner.remove(), FEHLER_DAUER_MS);
  return banner;
}

export function entferneFehler() {
  document.getElementById('error-host')?.replaceChildren();
}

const ARTEN = ['info', 'ok', 'warn'];

export function zeigeMeldung(text, art = 'info') {
  const host = behaelter('toast-host');
  const toast = document.createElement('div');
  toast.className = `toast toast-${ARTEN.includes(art) ? art : 'info'}`;
  toast.setAttribute('role', 'status');
  toast.textContent = text;
  host.append(toast);
  setTimeout(() => toast.remove(), MELDUNG_DAUER_MS);
  return toast;
}
