// The microphone card: the last diagnosis as a pill, the device and its
// format, what went wrong and what to do about it, the level of the last
// test, and the two buttons.
import { uebersetze } from '../uebersetzung.js';
import { maskiere } from '../maskiere.js';

const t = (schluessel) => maskiere(uebersetze(schluessel));

// The test's peak as a whole percentage, at most 100; x.5 rounds up. The
// product is cut to twelve digits first, so 0.285 × 100 (28.499999… in
// binary) counts as the 28.5 it stands for.
export function pegelProzent(peak) {
  const wert = typeof peak === 'number' && Number.isFinite(peak) && peak > 0 ? peak : 0;
  return Math.min(100, Math.round(Number((wert * 100).toPrecision(12))));
}

function pill(mic) {
  if (!mic) return `<span class="pill pill-idle">${t('common.loading')}</span>`;
  if (mic.status === 'ok') return `<span class="pill pill-ok">${t('mic.ok')}</span>`;
  return `<span class="pill pill-off">${t(`mic.status_${mic.status}`)}</span>`;
}

function zeile(label, wert) {
  const text = typeof wert === 'string' && wert !== '' ? wert : '—';
  return `<div class="detail-row"><span class="detail-label">${t(label)}</span><span class="detail-value mono">${maskiere(text)}</span></div>`;
}

const hinweis = (schluessel, warnung = false) => `<p class="hint${warnung ? ' hint-warn' : ''}">${t(`mic.${schluessel}`)}</p>`;

function pegel(test) {
  const r = pegelProzent(test.peak);
  const stufe = `${uebersetze('mic.level')}: ${r}%`;
  const teile = [
    `<div class="mic-level" role="img" aria-label="${maskiere(stufe)}"><div class="mic-level-fill" style="width: ${r}%"></div></div>`,
    `<p class="hint-quiet mono mic-level-text">${maskiere(`${stufe} · ${uebersetze(`mic.${test.message_key}`)}`)}</p>`,
  ];
  if (test.action_key) teile.push(hinweis(test.action_key));
  return teile.join('\n');
}

export function mikrofonKarte(z) {
  const { mic, micTest, micBusy } = z;
  const aus = micBusy ? ' disabled' : '';
  const teile = [
    `<div class="row row-between"><h2>${t('mic.title')}</h2>${pill(mic)}</div>`,
    `<div class="detail-block">${zeile('mic.device', mic?.device_name)}${zeile('mic.format', mic?.config)}</div>`,
  ];
  if (mic && mic.status !== 'ok') teile.push(hinweis(mic.message_key, true));
  if (mic?.action_key) teile.push(hinweis(mic.action_key));
  if (micTest) teile.push(pegel(micTest));
  teile.push(`<div class="knopfzeile">
      <button type="button" class="btn-primary btn-inline" data-action="mic-diagnose"${aus}>${t('mic.diagnose')}</button>
      <button type="button" class="btn-ghost" data-action="mic-test"${aus}>${t(micBusy ? 'mic.testing' : 'mic.test')}</button>
    </div>`);
  return `<section class="card" id="karte-mikrofon" data-karte="mikrofon">${teile.join('\n')}</section>`;
}
