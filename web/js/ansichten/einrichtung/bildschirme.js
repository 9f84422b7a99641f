// The wizard's screens: the head line with its bar, the list of all steps,
// the two end screens and the screen of one step, in the order the trader
// reads them.
import { maskiere } from '../../maskiere.js';
import { uebersetze } from '../../uebersetzung.js';
import { SCHRITTE, fortschritt } from './stationen.js';
import {
  ez, et, hatText, erledigt, claudeErledigt, offeneIndizes, gezeigt, ENDE, STEP_LINKS,
} from './zustand.js';
import { serverBlock, boerseBlock, kontoBlock } from './bloecke.js';

const knopf = (aktion, text, { klasse = 'btn', extra = '' } = {}) =>
  `<button type="button" class="${klasse}" data-einr="${aktion}"${extra}>${maskiere(text)}</button>`;

const absatz = (schluessel, klasse = '') =>
  (hatText(schluessel) ? `<p${klasse ? ` class="${klasse}"` : ''}>${maskiere(et(schluessel))}</p>` : '');

const titel = (index) => et(`${SCHRITTE[index].id}_titel`);

function kopf(index) {
  const stand = fortschritt(ez.weg, ez.boerseOk);
  const schrittScreen = !ez.alle && index < ENDE;
  const links = schrittScreen ? et('schritt_von', { nr: index + 1, alle: stand.alle }) : et('titel');
  const anteil = Math.round((stand.fertig / stand.alle) * 100);
  return `<div class="einr-kopf">
      <span class="einr-stand"><strong>${maskiere(links)}</strong> · ${maskiere(et('erledigt_zahl', { x: stand.fertig }))}</span>
      ${knopf('spaeter', et('spaeter'), { klasse: 'btn-quiet' })}
    </div>
    <div class="einr-balken" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${anteil}"><span style="width:${anteil}%"></span></div>`;
}

function zeile(index) {
  const fertig = erledigt(index);
  return `<button type="button" class="einr-zeile${fertig ? ' is-erledigt' : ''}" data-einr="gehe" data-nr="${index + 1}">
      <span class="weg-badge">${fertig ? '✓' : index + 1}</span><span>${maskiere(titel(index))}</span>
    </button>`;
}

function liste() {
  const teil = (name, kopfText) => `<h3>${maskiere(kopfText)}</h3>
      <div class="einr-zeilen">${SCHRITTE.map((s, i) => (s.teil === name ? zeile(i) : '')).join('')}</div>`;
  return `<div class="einr-liste" data-screen="liste">
      <h2>${maskiere(et('weg_titel'))}</h2>
      ${teil('einmal', et('teil_einmal'))}
      ${teil('bot', et('teil_bot'))}
      <p>${maskiere(et('von_selbst'))}</p>
      <p class="einr-klein">${maskiere(et('weg_kosten'))}</p>
      ${knopf('weiter', et('weiter_naechster'), { klasse: 'btn-primary' })}
    </div>`;
}

function fertigScreen() {
  return `<div class="einr-screen" data-screen="fertig">
      <h2>${maskiere(et('fertig_titel'))}</h2>
      <p>${maskiere(et('fertig_text'))}</p>
      <p class="knopfzeile">${knopf('zu-bots', et('zu_den_bots'), { klasse: 'btn-primary' })} ${knopf('freiwillig', et('fertig_control'))}</p>
      <div class="einr-fuss">${knopf('zurueck', et('zurueck'))} ${knopf('alle', et('alle_schritte'))}</div>
    </div>`;
}

function abschlussScreen() {
  const offen = offeneIndizes();
  return `<div class="einr-screen" data-screen="abschluss">
      <h2>${maskiere(et('abschluss_titel', { n: offen.length }))}</h2>
      <p>${maskiere(et('abschluss_text'))}</p>
      <div class="einr-zeilen">${offen.map(zeile).join('')}</div>
      <p class="knopfzeile">${knopf('weiter', et('abschluss_knopf'), { klasse: 'btn-primary' })} ${knopf('spaeter', et('abschluss_start'))}</p>
    </div>`;
}

function punkte(id) {
  const ip = ez.host || et('server_adresse');
  const liste = [];
  for (let n = 1; n <= 5; n += 1) {
    let schluessel = `${id}_punkt_${n}`;
    if (id === 'konto' && n === 3 && !ez.host) schluessel = 'konto_punkt_3_ohne';
    if (hatText(schluessel)) liste.push(et(schluessel, { ip }));
  }
  return liste.length ? `<ol class="einr-punkte">${liste.map((p) => `<li>${maskiere(p)}</li>`).join('')}</ol>` : '';
}

function warnung(schluessel, werte) {
  return `<p class="einr-warnung">${maskiere(et(schluessel, werte))}</p>`;
}

// The open-step warnings of the last step, each with a way to that step.
function uebenWarnungen() {
  const teile = [];
  for (const [id, schluessel] of [['telegram', 'ueben_telegram_warn'], ['konto', 'ueben_konto_warn']]) {
    const index = SCHRITTE.findIndex((s) => s.id === id);
    if (erledigt(index)) continue;
    teile.push(`<div class="einr-warnung">${maskiere(et(schluessel, { nr: index + 1 }))}
        ${knopf('gehe', et('zu_schritt', { nr: index + 1 }), { extra: ` data-nr="${index + 1}"` })}</div>`);
  }
  return teile.join('');
}

function block(id) {
  if (id === 'server') return serverBlock();
  if (id === 'boerse') return boerseBlock();
  if (id === 'konto') return kontoBlock();
  if (id === 'ueben') return absatz('ueben_felder');
  return '';
}

function linkKnoepfe(id) {
  const links = STEP_LINKS[id] ?? [];
  if (!links.length) return '';
  return `<p class="knopfzeile">${links.map((l) => `<button type="button" class="btn" data-einr="link" data-ziel="${l.ziel}">${maskiere(et(l.text))}</button>`).join(' ')}</p>`;
}

function hauptKnopf(id) {
  if (id === 'boerse') return knopf('boerse-ok', et('boerse_knopf'), { klasse: 'btn-primary' });
  return knopf('hin', et(`${id}_knopf`), { klasse: 'btn-primary' });
}

function hilfe(id) {
  if (id === 'claude') return '';
  if (claudeErledigt()) return knopf('claude', et('mit_claude'));
  if (id === 'telegram' || id === 'strategie') return '';
  return `<p class="einr-klein">${knopf('claude-erst', et('claude_erst', { nr: 1 }), { klasse: 'btn-quiet' })}</p>`;
}

function schrittScreen(index) {
  const { id } = SCHRITTE[index];
  const claude = claudeErledigt();
  const teile = [];
  if (erledigt(index)) teile.push(`<p class="einr-erledigt">✓ ${maskiere(et('erledigt'))}</p>`);
  teile.push(`<h2>${maskiere(titel(index))}</h2>`);
  teile.push(absatz(`${id}_text`));
  teile.push(absatz(`${id}_einleitung`));
  if (id === 'telegram' && hatText('telegram_hinweis')) teile.push(warnung('telegram_hinweis'));
  if (id === 'ueben') teile.push(uebenWarnungen());
  teile.push(punkte(id));
  if (id === 'claude') {
    teile.push(linkKnoepfe(id));
    teile.push(absatz('claude_beruhigung'));
    teile.push(absatz('claude_feste_hilfe'));
  } else if (id !== 'telegram' && hatText(`${id}_hinweis`)) {
    teile.push(warnung(`${id}_hinweis`));
  }
  teile.push(absatz(`${id}_rat`, 'einr-rat'));
  teile.push(block(id));
  teile.push(absatz(`${id}_danach`));
  if (id === 'konto' && ez.host) teile.push(`<p>${knopf('kopieren', `${et('konto_kopieren')}: ${ez.host}`)}</p>`);
  if (claude && hatText(`${id}_claude`)) teile.push(`<p>${knopf('frage-eigen', et(`${id}_claude`), { klasse: 'btn-quiet' })}</p>`);
  if (id !== 'claude') teile.push(linkKnoepfe(id));
  teile.push(`<p class="knopfzeile">${hauptKnopf(id)}</p>`);
  if (claude && ['boerse', 'server', 'konto'].includes(id)) teile.push(absatz('bild_hinweis', 'einr-klein'));
  teile.push(hilfe(id));
  teile.push(`<div class="einr-fuss">
      ${knopf('zurueck', et('zurueck'), { extra: index === 0 ? ' disabled' : '' })}
      ${knopf('alle', et('alle_schritte'))}
      ${knopf('vor', et('vor'), { klasse: 'btn-primary' })}
    </div>`);
  return `<div class="einr-screen" data-screen="${id}" data-index="${index}">${teile.filter(Boolean).join('\n')}</div>`;
}

function inhalt() {
  if (!ez.weg) return `<p class="einr-laedt">${maskiere(uebersetze('common.loading'))}</p>`;
  const index = gezeigt();
  let screen;
  if (ez.alle) screen = liste();
  else if (index < ENDE) screen = schrittScreen(index);
  else screen = offeneIndizes().length ? abschlussScreen() : fertigScreen();
  return `${kopf(index)}${screen}`;
}

export function ansichtHtml() {
  return `<section class="view einrichtung" data-ansicht="einrichtung">${inhalt()}</section>`;
}
