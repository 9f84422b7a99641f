// The voice commands card: what to say for each command, where the audio
// goes, and for the web engine the switch that allows voice control.
import { uebersetze } from '../uebersetzung.js';
import { maskiere } from '../maskiere.js';
import { istHandheld } from '../geraet.js';

const t = (schluessel) => maskiere(uebersetze(schluessel));

function schalter(voice) {
  if (voice?.sends_audio !== true) return '';
  const an = voice.enabled === true;
  return `<label class="check"><input type="checkbox" data-action="voice-toggle"${an ? ' checked' : ''}> <span>${t(an ? 'voice.enabled' : 'voice.disabled')}</span></label>`;
}

function befehle(liste, handheld) {
  if (!liste.length) return '';
  const zeilen = liste.map((befehl) => {
    const phrase = Array.isArray(befehl?.phrases) && typeof befehl.phrases[0] === 'string' ? befehl.phrases[0] : '';
    const wert = handheld
      ? `<span class="detail-value">${maskiere(phrase)}</span>`
      : `<span class="detail-value mono">„${maskiere(phrase)}"</span>`;
    return `<div class="detail-row" data-befehl="${maskiere(String(befehl?.id ?? ''))}"><span class="detail-label">${t(`voice.cmd.${befehl?.id}`)}</span>${wert}</div>`;
  });
  return `<div class="detail-block">${zeilen.join('')}</div>`;
}

export function sprachbefehlKarte(z) {
  const handheld = istHandheld();
  const voice = z.voice;
  const web = voice?.sends_audio === true;
  const inhalt = [
    `<p class="hint">${t('voice.commands_hint')}</p>`,
    web ? `<p class="hint hint-warn">${t('voice.privacy_note_web')}</p>` : `<p class="hint">${t('voice.privacy_note')}</p>`,
    handheld ? '' : `<p class="hint-quiet mono">${t('voice.shortcut')}</p>`,
    befehle(Array.isArray(z.voiceCommands) ? z.voiceCommands : [], handheld),
  ].join('\n');
  if (!handheld) {
    return `<section class="card" id="karte-sprachbefehle" data-karte="sprachbefehle">
      <div class="row row-between"><h2>${t('voice.commands')}</h2>${schalter(voice)}</div>
      ${inhalt}
    </section>`;
  }
  // The setup view remembers which of its blocks are open.
  const offen = z.offen?.has('sprachbefehle') ? ' open' : '';
  const zeile = schalter(voice);
  return `<details class="card" id="karte-sprachbefehle" data-klappe="sprachbefehle" data-setup-klappe="sprachbefehle"${offen}>
      <summary><h2>${t('voice.commands')}</h2></summary>
      ${zeile ? `<div class="row">${zeile}</div>` : ''}
      ${inhalt}
    </details>`;
}
