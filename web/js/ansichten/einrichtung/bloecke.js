// The blocks of the server, exchange and account screens.
import { maskiere } from '../../maskiere.js';
import {
  ez, et, ANBIETER, BOERSEN,
} from './zustand.js';

// The do-it-yourself text as points: split before every "N." (an optional
// blank after it) that opens the text or follows white space or "。" and is
// followed by something other than a digit, so "26.04" stays whole.
const PUNKT_ANFANG = /(?:^|(?<=[\s。]))(?=\d+\.(?! ?\d))/u;
const NUMMER = /^\d+\. ?/u;

export function selbstPunkte(text) {
  const teile = String(text).split(PUNKT_ANFANG).map((teil) => teil.trim()).filter(Boolean);
  if (teile.length <= 1) return teile;
  return teile.map((teil) => teil.replace(NUMMER, '').trim()).filter(Boolean);
}

function selbstListe() {
  const punkte = selbstPunkte(et('server_selbst_text'));
  if (punkte.length > 1) return `<ol class="einr-selbst">${punkte.map((p) => `<li>${maskiere(p)}</li>`).join('')}</ol>`;
  return punkte.map((p) => `<p class="einr-selbst">${maskiere(p)}</p>`).join('');
}

export function serverBlock() {
  const anbieter = ANBIETER.map((a) => {
    const gewaehlt = ez.anbieter === a.id;
    return `<button type="button" class="btn${gewaehlt ? ' is-gewaehlt' : ''}" data-einr="anbieter" data-anbieter="${a.id}"${gewaehlt ? ' aria-pressed="true"' : ''}>${maskiere(a.name)}</button>`;
  }).join('');
  const sonstige = ez.sonstige
    ? `<span class="einr-eigen"><input type="text" id="einr-anbieter" placeholder="${maskiere(et('anbieter_name'))}" aria-label="${maskiere(et('anbieter_name'))}">
        <button type="button" class="btn" data-einr="anbieter-eigen">${maskiere(et('mit_claude_weiter'))}</button></span>`
    : `<button type="button" class="btn" data-einr="sonstige">${maskiere(et('sonstige'))}</button>`;
  const kopieren = ez.schluessel
    ? `<p><button type="button" class="btn" data-einr="ssh-kopieren">${maskiere(et('server_ssh_kopieren'))}</button></p>`
    : '';
  return `<div class="einr-block" data-block="server">
      <p>${maskiere(et('server_vorher'))}</p>
      <p class="einr-anbieter"><span>${maskiere(et('zum_beispiel'))}</span> ${anbieter} ${sonstige}</p>
      <p class="einr-wichtig">${maskiere(et('server_wichtig'))}</p>
      <p><button type="button" class="btn-quiet" data-einr="selbst" aria-expanded="${ez.selbst}">${ez.selbst ? '▾' : '▸'} ${maskiere(et('server_selbst'))}</button></p>
      ${ez.selbst ? selbstListe() : ''}
      ${kopieren}
      <div class="einr-land">
        <strong>${maskiere(et('land_titel'))}</strong>
        <p>${maskiere(et('land_text'))}</p>
        <button type="button" class="btn" data-einr="land">${maskiere(et('claude_fragen'))}</button>
      </div>
    </div>`;
}

function boersenWahl() {
  const optionen = BOERSEN.map((b) => `<option value="${b.id}"${ez.boerse === b.id ? ' selected' : ''}>${maskiere(b.name)}</option>`).join('');
  return `<select class="einr-boerse" data-einr-wahl="boerse" aria-label="${maskiere(et('konto_boerse_bitte'))}">
      <option value=""${ez.boerse ? '' : ' selected'}>${maskiere(et('konto_boerse_bitte'))}</option>${optionen}
    </select>`;
}

export function boerseBlock() {
  const link = ez.boerse
    ? `<button type="button" class="btn" data-einr="link" data-ziel="boerse_${ez.boerse}">${maskiere(et('boerse_link'))}</button>`
    : '';
  return `<div class="einr-block" data-block="boerse"><p>${boersenWahl()} ${link}</p></div>`;
}

export function kontoBlock() {
  const weg = ez.boerse
    ? `<p class="einr-konto-weg">${maskiere(et(`konto_weg_${ez.boerse}`))}</p><p class="einr-klein">${maskiere(et('konto_weg_hinweis'))}</p>`
    : '';
  return `<div class="einr-block" data-block="konto">
      <p>${maskiere(et('konto_boerse_waehlen'))} ${boersenWahl()}</p>
      ${weg}
    </div>`;
}
