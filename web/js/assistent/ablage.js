// The input area of a chat place (the chat view or the side panel): the tray
// of attached images, the text field and the image, microphone and send
// buttons. Each place keeps its own tray; the wiring sits on the place's
// stable container, so every drawing of the area is served.
import { maskiere } from '../maskiere.js';
import { uebersetze } from '../uebersetzung.js';
import { zeigeMeldung } from '../meldungen.js';
import { istHandheld } from '../geraet.js';
import { BILD_TYPEN, bereiteBildVor } from './bilder.js';
import { mikrofonSymbol } from '../diktat.js';

export const HOECHSTENS = 3;

const t = (schluessel) => maskiere(uebersetze(schluessel));

export function neueAblage() {
  return { bilder: [], ziel: false };
}

function ablageHtml(ablage) {
  if (!ablage.bilder.length) return '';
  const bilder = ablage.bilder.map(
    (bild, i) => `<span class="chat-anhang"><img src="${maskiere(bild.vorschau)}" alt="">`
      + `<button type="button" class="chat-anhang-weg" data-chat="bild-weg" data-nr="${i}" title="${t('claude_bild.entfernen')}">✕</button></span>`,
  ).join('');
  return `<div class="chat-anhaenge">${bilder}</div><p class="hint quiet chat-bild-hinweis">${t('claude_bild.hinweis')}</p>`;
}

// `textId`, `platzhalter` (key), `busy`, `mikroAn` (a dictation listens).
export function eingabeHtml({ ablage, textId, platzhalter, busy, mikroAn }) {
  const bildTitel = t(istHandheld() ? 'claude_bild.knopf_titel_handy' : 'claude_bild.knopf_titel');
  const aus = busy ? ' disabled' : '';
  return `<div class="chat-eingabe${ablage.ziel ? ' is-ziel' : ''}">
      <div class="chat-ablage">${ablageHtml(ablage)}</div>
      <textarea id="${textId}" class="chat-text" rows="3" placeholder="${t(platzhalter)}"></textarea>
      <div class="chat-knoepfe">
        <button type="button" class="btn-quiet chat-bild-knopf" data-chat="bild" title="${bildTitel}" aria-label="${bildTitel}">🖼</button>
        <input type="file" class="chat-datei" accept="${BILD_TYPEN.join(',')}" multiple hidden>
        <button type="button" class="btn-quiet chat-mikro${mikroAn ? ' is-listening' : ''}" data-chat="mikro" aria-pressed="${mikroAn}" title="${t(mikroAn ? 'strategy.mic_stop' : 'strategy.mic_start')}">${mikrofonSymbol}</button>
        <button type="button" class="btn-primary chat-senden" data-chat="senden"${aus}>${t(busy ? 'strategy.sending' : 'strategy.send')}</button>
      </div>
    </div>`;
}

// Takes files in order into the tray: past the third image the rest is
// refused with one toast; a file that is no image, or does not decode, gives
// its own toast and the next one is tried.
export async function nimmDateien(ablage, dateien, beiAenderung) {
  for (const datei of dateien) {
    if (ablage.bilder.length >= HOECHSTENS) {
      zeigeMeldung(uebersetze('claude_bild.zu_viele'), 'warn');
      break;
    }
    if (!BILD_TYPEN.includes(datei.type)) {
      zeigeMeldung(uebersetze('claude_bild.kein_bild'), 'warn');
      continue;
    }
    try {
      // Checked again: another file may have arrived meanwhile.
      const bild = await bereiteBildVor(datei);
      if (ablage.bilder.length >= HOECHSTENS) {
        zeigeMeldung(uebersetze('claude_bild.zu_viele'), 'warn');
        break;
      }
      ablage.bilder.push(bild);
      beiAenderung();
    } catch (fehler) {
      zeigeMeldung(String(fehler?.message ?? fehler), 'warn');
    }
  }
}

function hatDateien(ereignis) {
  return [...(ereignis.dataTransfer?.types ?? [])].includes('Files');
}

// Paste, drop and the image button, delegated from `wurzel`. `aktionen`:
// {senden, mikro, neuZeichnenAblage}; answers the unwiring function.
export function verdrahteEingabe(wurzel, ablage, aktionen) {
  const bereich = (ziel) => ziel?.closest?.('.chat-eingabe');
  const setzeZiel = (an) => {
    if (ablage.ziel === an) return;
    ablage.ziel = an;
    wurzel.querySelector('.chat-eingabe')?.classList.toggle('is-ziel', an);
  };
  const klick = (ereignis) => {
    const knopf = ereignis.target.closest('[data-chat]');
    if (!knopf || !wurzel.contains(knopf) || knopf.disabled) return;
    const art = knopf.dataset.chat;
    if (art === 'bild') wurzel.querySelector('.chat-datei')?.click();
    else if (art === 'bild-weg') {
      ablage.bilder.splice(Number(knopf.dataset.nr), 1);
      aktionen.neuZeichnenAblage();
    } else if (art === 'senden') aktionen.senden(knopf);
    else if (art === 'mikro') aktionen.mikro();
  };
  const gewaehlt = (ereignis) => {
    const feld = ereignis.target;
    if (!feld.classList?.contains('chat-datei')) return;
    const dateien = [...feld.files];
    feld.value = '';
    nimmDateien(ablage, dateien, aktionen.neuZeichnenAblage);
  };
  const einfuegen = (ereignis) => {
    if (!ereignis.target.classList?.contains('chat-text')) return;
    const dateien = [...(ereignis.clipboardData?.files ?? [])];
    if (!dateien.length) return;
    ereignis.preventDefault();
    nimmDateien(ablage, dateien, aktionen.neuZeichnenAblage);
  };
  const ueber = (ereignis) => {
    if (!hatDateien(ereignis) || !bereich(ereignis.target)) return;
    ereignis.preventDefault();
    setzeZiel(true);
  };
  const weg = (ereignis) => {
    const b = bereich(ereignis.target);
    if (b && !b.contains(ereignis.relatedTarget)) setzeZiel(false);
  };
  const fallen = (ereignis) => {
    if (!bereich(ereignis.target)) return;
    setzeZiel(false);
    const dateien = [...(ereignis.dataTransfer?.files ?? [])];
    if (!dateien.length) return;
    ereignis.preventDefault();
    nimmDateien(ablage, dateien, aktionen.neuZeichnenAblage);
  };
  const taste = (ereignis) => {
    if (!ereignis.target.classList?.contains('chat-text')) return;
    if (ereignis.key !== 'Enter' || ereignis.shiftKey || ereignis.isComposing) return;
    ereignis.preventDefault();
    aktionen.senden(wurzel.querySelector('.chat-senden'));
  };
  const paare = [['click', klick], ['change', gewaehlt], ['paste', einfuegen], ['dragover', ueber], ['dragenter', ueber],
    ['dragleave', weg], ['drop', fallen], ['keydown', taste]];
  for (const [art, f] of paare) wurzel.addEventListener(art, f);
  return () => {
    for (const [art, f] of paare) wurzel.removeEventListener(art, f);
  };
}

// A file dropped anywhere on the page never replaces it.
let seiteGeschuetzt = false;
export function schuetzeSeiteVorDateien() {
  if (seiteGeschuetzt) return;
  seiteGeschuetzt = true;
  const halt = (ereignis) => {
    if (hatDateien(ereignis)) ereignis.preventDefault();
  };
  window.addEventListener('dragover', halt);
  window.addEventListener('drop', halt);
}

// Takes the images out of the tray for sending.
export function leereAblage(ablage) {
  return ablage.bilder.splice(0);
}
