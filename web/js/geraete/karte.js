// The devices card of the setup view: pairs another device with a one-time
// code, redeems a code on a device that is not paired yet, and reconciles at
// once. Its state lives as long as the page; a shown code goes when the card
// is mounted again, an error stays until the next action.
import { rufeAuf, rufeSicher } from '../aufrufe.js';
import { zeigeMeldung } from '../meldungen.js';
import { uebersetze } from '../uebersetzung.js';
import { maskiere } from '../maskiere.js';

// Any code of the display form, also in the back end's message.
const BEISPIEL_CODE = '7K3M-Q9XH-2WPA';

export const geraeteZustand = { status: null, code: null, laeuft: false, fehler: null };
const z = geraeteZustand;
let neuZeichnen = () => {};

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));

// Local clock time, two-digit hour and minute.
function uhrzeit(ms) {
  return new Date(ms).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
}

// A rejected command answers its text; anything else as text.
function fehlerText(fehler) {
  if (typeof fehler === 'string') return fehler;
  if (fehler instanceof Error) return fehler.message;
  return String(fehler);
}

const gekoppelt = () => z.status?.gekoppelt === true;

export function geraeteKarte() {
  const aus = z.laeuft ? ' disabled' : '';
  const teile = [`<h2>${t('geraete.titel')}</h2>`, `<p class="hint">${t('geraete.wozu')}</p>`];
  if (gekoppelt()) {
    const zuletzt = z.status.zuletzt != null ? ` ${t('geraete.zuletzt', { zeit: uhrzeit(z.status.zuletzt) })}` : '';
    teile.push(`<p class="hint">${t('geraete.aktiv')}${zuletzt}</p>`);
  }
  if (z.fehler) teile.push(`<p class="hint hint-warn">${maskiere(z.fehler)}</p>`);
  const jetzt = gekoppelt()
    ? `<button type="button" class="btn-ghost" data-geraete="jetzt"${aus}>${t('geraete.jetzt')}</button>`
    : '';
  teile.push(`<div class="knopfzeile">
      <button type="button" class="btn-ghost" data-geraete="koppeln"${aus}>${t('geraete.koppeln')}</button>${jetzt}
    </div>`);
  if (z.code) {
    teile.push(`<div class="geraete-code">
        <div class="geraete-code-wert mono">${maskiere(z.code.code)}</div>
        <p class="hint">${t('geraete.code_hinweis', { bis: uhrzeit(z.code.gueltig_bis_ms) })}</p>
      </div>`);
  }
  if (!gekoppelt()) {
    teile.push(`<h3>${t('geraete.neu_titel')}</h3>
      <p class="hint">${t('geraete.neu_text')}</p>
      <div class="setup-felder">
        <label>${t('geraete.adresse')}
          <input type="text" id="geraete-adresse" class="mono" autocomplete="off" spellcheck="false" placeholder="203.0.113.10"></label>
        <label>${t('geraete.code')}
          <input type="text" id="geraete-code" class="mono" autocomplete="off" spellcheck="false" placeholder="${BEISPIEL_CODE}"></label>
      </div>
      <div class="knopfzeile">
        <button type="button" class="btn-primary" data-geraete="einloesen"${aus}>${t('geraete.einloesen')}</button>
      </div>`);
  }
  return `<section class="card" id="karte-geraete">${teile.join('\n')}</section>`;
}

export async function geraeteStatusLaden() {
  z.status = await rufeSicher('abgleich_status', {}, null);
  neuZeichnen();
}

// One action: busy, the work, then the status read again.
async function handlung(arbeit) {
  z.laeuft = true;
  z.fehler = null;
  neuZeichnen();
  try {
    await arbeit();
  } catch (fehler) {
    z.fehler = fehlerText(fehler);
  }
  z.laeuft = false;
  await geraeteStatusLaden();
}

export function geraeteKoppeln() {
  return handlung(async () => {
    z.code = await rufeAuf('kopplung_starten');
  });
}

export async function geraeteEinloesen(wurzel = document) {
  const adresse = wurzel.querySelector('#geraete-adresse')?.value ?? '';
  const code = wurzel.querySelector('#geraete-code')?.value ?? '';
  if (!adresse.trim() || !code.trim()) {
    z.fehler = uebersetze('geraete.fehlt');
    neuZeichnen();
    return;
  }
  await handlung(async () => {
    const antwort = await rufeAuf('kopplung_einloesen', { adresse, code });
    zeigeMeldung(uebersetze('geraete.erfolg', { anzahl: antwort?.uebernommen }), 'ok');
  });
}

export function geraeteAbgleichen() {
  return handlung(async () => {
    const antwort = await rufeAuf('abgleich_jetzt');
    zeigeMeldung(uebersetze('geraete.abgeglichen', { neu: antwort?.uebernommen, gesendet: antwort?.gesendet }), 'ok');
  });
}

const AKTIONEN = { koppeln: geraeteKoppeln, einloesen: geraeteEinloesen, jetzt: geraeteAbgleichen };

export function geraeteEinbinden(wurzel, zeichne) {
  neuZeichnen = zeichne;
  const klick = (ereignis) => {
    const ziel = ereignis.target?.closest?.('[data-geraete]');
    if (!ziel || z.laeuft) return;
    const aktion = AKTIONEN[ziel.dataset.geraete];
    if (aktion === geraeteEinloesen) aktion(wurzel);
    else aktion?.();
  };
  wurzel.addEventListener('click', klick);
  z.code = null;
  geraeteStatusLaden();
  return () => wurzel.removeEventListener('click', klick);
}
