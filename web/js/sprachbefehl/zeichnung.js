// What the header button and the voice panel show, drawn from the voice
// state. Texts from the native side (engine, device names) are escaped like
// every other text put into markup.
import { uebersetze } from '../uebersetzung.js';
import { maskiere } from '../maskiere.js';

const t = (schluessel) => maskiere(uebersetze(schluessel));

export function zeichneKnopf(modus) {
  const knopf = document.getElementById('mic-toggle');
  if (!knopf) return;
  const hoert = modus === 'listening';
  knopf.dataset.state = modus;
  knopf.setAttribute('aria-label', uebersetze(hoert ? 'voice.listening' : 'voice.button'));
  knopf.title = `${uebersetze('voice.button')} · ${uebersetze('voice.shortcut')}`;
  const beschriftung = document.getElementById('mic-label');
  if (beschriftung) beschriftung.textContent = hoert ? uebersetze('voice.listening') : '';
}

const knoepfe = (...liste) =>
  `<div class="voice-knoepfe">${liste
    .map(([aktion, schluessel, art = 'btn-quiet']) => `<button type="button" class="${art}" data-voice="${aktion}">${t(schluessel)}</button>`)
    .join('')}</div>`;

function hoeren() {
  return {
    titel: uebersetze('voice.listening'),
    inhalt: `<div class="voice-welle" aria-hidden="true">${'<span></span>'.repeat(5)}</div>
      <p class="hint">${t('voice.listening_hint')}</p>
      ${knoepfe(['cancel', 'common.cancel'])}`,
  };
}

function zustimmung(einstellungen) {
  return {
    titel: uebersetze('voice.consent_title'),
    inhalt: `<p class="hint">${t('voice.consent_text')}</p>
      <p class="hint hint-quiet voice-engine">${maskiere(einstellungen?.engine ?? '')}</p>
      ${knoepfe(['always', 'voice.allow_always', 'btn-primary'], ['once', 'voice.allow_once'], ['cancel', 'common.cancel'])}`,
  };
}

function diagnose(befund) {
  const teile = [`<p class="hint hint-warn">${t(befund?.message_key ? `mic.${befund.message_key}` : 'mic.unknown')}</p>`];
  if (befund?.action_key) teile.push(`<p class="hint">${t(`mic.${befund.action_key}`)}</p>`);
  const geraete = Array.isArray(befund?.devices) ? befund.devices : [];
  if (geraete.length) {
    teile.push(`<p class="hint hint-quiet voice-geraete">${t('mic.devices')}: ${geraete.map((g) => maskiere(g)).join(', ')}</p>`);
  }
  teile.push(knoepfe(['retry', 'mic.diagnose', 'btn-primary'], ['setup', 'mic.open_setup']));
  return { titel: uebersetze('mic.title'), inhalt: teile.join('') };
}

// `ansicht`: listening, consent or diagnostic.
export function zeichnePanel(ansicht, { einstellungen, diagnose: befund }) {
  const panel = document.getElementById('voice-panel');
  if (!panel) return;
  const { titel, inhalt } =
    ansicht === 'listening' ? hoeren() : ansicht === 'consent' ? zustimmung(einstellungen) : diagnose(befund);
  panel.dataset.view = ansicht;
  document.getElementById('voice-panel-title').textContent = titel;
  document.getElementById('voice-body').innerHTML = inhalt;
}
