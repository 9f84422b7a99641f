// Dictation into a text field, one target at a time ("tab": the chat view,
// "leiste": the side panel), on the page's one speech recogniser. Kept apart
// from haken.js because the assistant's side panel, which haken.js hands on,
// calls these itself.
import { zeigeMeldung } from './meldungen.js';
import { uebersetze } from './uebersetzung.js';
import { erkennerBereit, starteErkennung } from './sprache/erkennung.js';

let aktuell = null;

const verbinde = (...teile) => teile.map((t) => String(t ?? '').trim()).filter(Boolean).join(' ');

function aktualisiereFeld(diktat) {
  const feld = diktat.holeFeld();
  if (!feld) return;
  feld.value = verbinde(diktat.basis, diktat.fertig, diktat.vorlaeufig);
  feld.dispatchEvent(new Event('input', { bubbles: true }));
  feld.scrollTop = feld.scrollHeight;
}

function schliesseAb(diktat) {
  if (diktat.vorlaeufig) {
    diktat.vorlaeufig = '';
    aktualisiereFeld(diktat);
  }
  if (aktuell === diktat) aktuell = null;
  diktat.beiWechsel();
}

const WARNUNG = { offline: 'speech.offline', mikrofon: 'mic.m_open_failed' };

// The microphone button of a text field: starts, stops or switches dictation.
// `holeFeld()` gives the field, `aktiv()` whether the target still shows,
// `beiWechsel()` redraws the target.
export async function diktiere({ ziel, holeFeld, aktiv, beiWechsel = () => {} }) {
  if (aktuell?.ziel === ziel) {
    if (!aktuell.stoppt) beendeDiktat();
    return;
  }
  if (aktuell) beendeDiktat({ verwerfen: true });
  if (!(await erkennerBereit()) || aktuell) return;
  const diktat = {
    ziel, holeFeld, aktiv, beiWechsel,
    basis: holeFeld()?.value ?? '', fertig: '', vorlaeufig: '', stoppt: false, erkennung: null,
  };
  aktuell = diktat;
  beiWechsel();
  const erkennung = await starteErkennung({
    beiZustand: () => {
      if (aktuell === diktat && !aktiv()) beendeDiktat({ verwerfen: true });
    },
    beiText: ({ fertig, vorlaeufig }) => {
      if (aktuell !== diktat) return;
      if (fertig) diktat.fertig = verbinde(diktat.fertig, fertig);
      diktat.vorlaeufig = vorlaeufig ?? '';
      aktualisiereFeld(diktat);
    },
    beiEnde: ({ grund, fehler }) => {
      if (aktuell !== diktat) return;
      schliesseAb(diktat);
      if (grund === 'fehler') zeigeMeldung(uebersetze(WARNUNG[fehler] ?? 'strategy.mic_error'), 'warn');
    },
    // Another user of the recogniser took it: nothing may stay current on a dead one.
    beiVerlust: () => {
      if (aktuell === diktat) schliesseAb(diktat);
    },
  });
  if (aktuell !== diktat) {
    erkennung.abbruch();
    return;
  }
  diktat.erkennung = erkennung;
  // A stop asked for while the recogniser was starting.
  if (diktat.stoppt) erkennung.stopp();
}

export function diktatAktiv(ziel) {
  return aktuell?.ziel === ziel;
}

export function diktatHoert(ziel) {
  return aktuell?.ziel === ziel && !aktuell.stoppt;
}

// Stops the current dictation; `verwerfen` ends it at once.
export function beendeDiktat({ verwerfen = false } = {}) {
  const diktat = aktuell;
  if (!diktat) return;
  if (verwerfen) {
    diktat.erkennung?.abbruch();
    schliesseAb(diktat);
    return;
  }
  diktat.stoppt = true;
  diktat.erkennung?.stopp();
  diktat.beiWechsel();
}

export const mikrofonSymbol =
  '<svg class="mikrofon-symbol" width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" ' +
  'stroke-width="1.5" stroke-linecap="round" aria-hidden="true"><rect x="5.5" y="1.5" width="5" height="8" rx="2.5"/>' +
  '<path d="M3 7.5a5 5 0 0 0 10 0M8 12.5v2M5.5 14.5h5"/></svg>';
