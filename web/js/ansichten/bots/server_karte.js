// The server card of the bots view: the application's public key and how to
// install it, the server's address and user, the connection check with the
// server's facts, and the preparation for bots. Its record is the member
// `server` of the view's state and outlives the view.
import {
  rufeAuf, zeigeFehler, zeigeMeldung, maskiere, uebersetze, geheZu,
} from '../../seite.js';
import { frageAssistenten } from '../../haken.js';
import { installZeile } from './installzeile.js';
import { schlageAdresseVor } from './adressvorschlag.js';
import {
  wegSchritt, istErledigt, kartenKopf, kartenKlasse, handheldSchritt,
} from '../einrichtung/weg.js';

export const ANKER = 'karte-server';

export function leererServer() {
  return {
    host: '', user: '', publicKey: '', abdruck: '', error: null, info: null, busy: false, busyText: null, schritte: null,
  };
}

// The record, made empty when an action comes before the first load.
function datensatz(zustand) {
  zustand.server ??= leererServer();
  return zustand.server;
}

export function fehlerText(fehler) {
  if (typeof fehler === 'string') return fehler;
  if (fehler instanceof Error || fehler instanceof DOMException) return fehler.message;
  return String(fehler);
}

// ---------- load ----------

// Refreshes key, address, user and fingerprint; the facts of an earlier
// check, a running check and the step lines stay.
export async function ladeServer(zustand) {
  const server = zustand.server ?? leererServer();
  try {
    const zugang = await rufeAuf('get_server_zugang');
    server.host = String(zugang?.host ?? '');
    server.user = String(zugang?.user ?? '');
    server.publicKey = String(zugang?.public_key ?? '');
    server.abdruck = String(zugang?.abdruck ?? '');
    server.error = null;
  } catch (fehler) {
    server.error = fehlerText(fehler);
  }
  zustand.server = server;
}

// ---------- drawing ----------

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));

function pill(text, art = '') {
  return `<span class="pill${art ? ` pill-${art}` : ''}">${maskiere(text)}</span>`;
}

function hilfe(server) {
  const punkte = [1, 2, 3, 4].map((n) => `<li>${t(`bots.server_hilfe_${n}`)}</li>`).join('');
  const schritte = [1, 2, 3, 4, 5].map((n) => `<li>${t(`bots.server_schritt_${n}`)}</li>`).join('');
  return `<details class="server-hilfe"${server.info ? '' : ' open'}>
    <summary>${t('bots.server_hilfe_titel')}</summary>
    <ul>${punkte}</ul>
    <h3>${t('bots.server_schritte_titel')}</h3>
    <ol>${schritte}</ol>
    <p class="hint">${t('bots.server_claude')}</p>
    <button type="button" class="btn" data-action="server-claude">${t('bots.server_claude_knopf')}</button>
  </details>`;
}

function eingaben(server) {
  return `<div class="server-zeile">
    <label>${t('bots.server_host')}
      <input type="text" id="server-host" placeholder="203.0.113.10" value="${maskiere(server.host)}" autocomplete="off" spellcheck="false"></label>
    <label>${t('bots.server_user')}
      <input type="text" id="server-user" value="${maskiere(server.user || 'root')}" autocomplete="off" spellcheck="false"></label>
    <button type="button" class="btn-primary" data-action="server-save">${t('bots.save')}</button>
  </div>`;
}

function schluesselBlock(server) {
  if (!server.publicKey) return '';
  const zeile = installZeile(server.publicKey);
  const zeilenTeil = zeile === null
    ? ''
    : `<p class="hint">${t('bots.server_key_existing')}</p>
      <pre class="server-schluessel" id="server-zeile">${maskiere(zeile)}</pre>`;
  return `<div class="server-schluessel-block">
    <div class="server-label">${t('bots.server_key')}</div>
    <pre class="server-schluessel" id="server-key">${maskiere(server.publicKey)}</pre>
    <p class="hint">${t('bots.server_key_new')}</p>
    ${zeilenTeil}
  </div>`;
}

function kopierKnoepfe(server) {
  const ohneSchluessel = !server.publicKey;
  const ohneZeile = installZeile(server.publicKey) === null;
  return `<button type="button" class="btn" data-action="server-copy-key"${ohneSchluessel ? ' disabled' : ''}>${t('bots.server_copy_key')}</button>
    <button type="button" class="btn" data-action="server-copy-line"${ohneZeile ? ' disabled' : ''}>${t('bots.server_copy_line')}</button>`;
}

function knopfZeile(server, handheld) {
  const pruefen = server.busy
    ? `<button type="button" class="btn" data-action="server-check" disabled>${t('common.loading')}</button>`
    : `<button type="button" class="btn" data-action="server-check">${t('bots.server_check')}</button>`;
  let vorbereiten = '';
  if (server.info && server.info.vorbereitet === true) {
    vorbereiten = pill(`✓ ${uebersetze('bots.server_prepared')}`, 'ok');
  } else if (server.info) {
    vorbereiten = `<button type="button" class="btn-primary" data-action="server-prepare"${server.busy ? ' disabled' : ''}>${t('bots.server_prepare')}</button>`;
  }
  return `<div class="knopfzeile server-knoepfe">${handheld ? '' : kopierKnoepfe(server)}${pruefen}${vorbereiten}</div>`;
}

function faktenZeile(info) {
  const zeile = uebersetze('bots.server_info', {
    hostname: info.hostname ?? '',
    system: info.system ?? '',
    ram: info.ram_mb ?? 0,
    frei: info.ram_frei_mb ?? 0,
    platte: info.platte_frei ?? '',
    python: info.python ? info.python : '—',
    nginx: info.nginx === true ? '✓' : '—',
  });
  return `<p class="server-info" id="server-info">${maskiere(zeile)}</p>`;
}

function adressHinweis(info) {
  if (info.adresse_ipv6 === true) {
    return `<p class="hint warn" id="server-adresse">${t('bots.server_ipv6_adresse')}</p>`;
  }
  const ipv4 = Array.isArray(info.ipv4) ? info.ipv4 : [];
  if (ipv4.length > 0) {
    return `<p class="hint ok" id="server-adresse">✓ ${t('bots.server_ipv4_ok', { ip: ipv4.join(', ') })}</p>`;
  }
  return `<p class="hint warn" id="server-adresse">${t('bots.server_ipv4_fehlt')}</p>`;
}

// The card alone, as on a wide screen; on a handheld without the copy
// buttons, which go with the key into a collapsible block.
function karte(server, weg, handheld, offen = new Set()) {
  const erledigt = istErledigt(wegSchritt(weg, 'server'));
  const verbunden = server.info ? pill(`✓ ${uebersetze('bots.server_connected')}`, 'ok') : '';
  const schluesselAufHandheld = handheld && !server.info && !erledigt
    ? `<details class="server-schluessel-klapp" data-klapp="server-schluessel"${offen.has('server-schluessel') ? ' open' : ''}>
        <summary>${t('bots.schluessel_anzeigen')}</summary>
        <p class="hint">${t('bots.schluessel_wohin')}</p>
        ${schluesselBlock(server)}
        <div class="knopfzeile">${kopierKnoepfe(server)}</div>
      </details>`
    : '';
  const schritte = Array.isArray(server.schritte) && server.schritte.length > 0
    ? `<pre class="server-schritte" id="server-schritte">${maskiere(server.schritte.join('\n'))}</pre>`
    : '';
  return `<div class="${kartenKlasse(weg, 'server')}" id="${ANKER}">
    ${kartenKopf({ weg, schritt: 'server', titel: uebersetze('bots.server_title'), extra: verbunden })}
    <p class="hint">${t('bots.server_intro')}</p>
    ${hilfe(server)}
    ${eingaben(server)}
    ${handheld ? schluesselAufHandheld : schluesselBlock(server)}
    ${server.abdruck ? `<p class="hint quiet">${t('bots.server_abdruck', { abdruck: server.abdruck })}</p>` : ''}
    ${knopfZeile(server, handheld)}
    ${server.busyText ? `<p class="hint quiet" id="server-busy">${maskiere(server.busyText)}</p>` : ''}
    ${server.error ? `<p class="hint warn server-fehler" id="server-fehler">${maskiere(server.error)}</p>` : ''}
    ${server.info ? faktenZeile(server.info) + adressHinweis(server.info) : ''}
    ${schritte}
  </div>`;
}

// `optionen`: handheld (the handheld layout), anker (the anchor the page
// navigated to in this view), offen (the collapsible parts the trader opened).
export function serverKarte(zustand, { handheld = false, anker = null, offen = new Set() } = {}) {
  const server = zustand.server;
  if (!server) return `<div class="card" id="${ANKER}"><p class="hint">${t('common.loading')}</p></div>`;
  const schritt = wegSchritt(zustand.weg, 'server');
  if (!handheld) return karte(server, zustand.weg, false);
  const angesteuert = anker === ANKER;
  if ((istErledigt(schritt) || server.info) && !angesteuert) return '';
  return handheldSchritt({
    schluessel: 'server',
    schritt,
    titel: uebersetze('bots.server_title'),
    offen: angesteuert || offen.has('server'),
    inhalt: karte(server, zustand.weg, true, offen),
  });
}

// ---------- actions ----------

// `ansicht`: {zustand, zeichne(), behaelter}; each action keeps the record
// current and redraws the view through it.

async function speichere({ zustand, zeichne, behaelter }) {
  const host = (behaelter?.querySelector('#server-host')?.value ?? '').trim();
  const user = (behaelter?.querySelector('#server-user')?.value ?? '').trim();
  const server = datensatz(zustand);
  try {
    await rufeAuf('save_server_zugang', { host, user });
    server.host = host;
    server.user = user || 'root';
    server.info = null;
    server.error = null;
    if (!zustand.konfiguriert && zustand.vorschlagQuelle !== 'bots') {
      const vorschlag = schlageAdresseVor(zustand.registriert, server.host);
      zustand.vorschlag = vorschlag.adresse;
      zustand.vorschlagQuelle = vorschlag.quelle;
    }
    zeigeMeldung(uebersetze('bots.server_saved'), 'ok');
  } catch (fehler) {
    server.error = fehlerText(fehler);
  }
  zeichne();
}

async function pruefe({ zustand, zeichne }) {
  const server = datensatz(zustand);
  server.busy = true;
  server.error = null;
  zeichne();
  try {
    server.info = await rufeAuf('server_pruefen');
  } catch (fehler) {
    server.info = null;
    server.error = fehlerText(fehler);
  }
  server.busy = false;
  zeichne();
}

async function bereiteVor({ zustand, zeichne }) {
  const server = datensatz(zustand);
  if (!(await window.confirm(uebersetze('bots.server_prepare_confirm', { host: server.host })))) return;
  server.busy = true;
  server.busyText = uebersetze('bots.server_prepare_busy');
  server.error = null;
  server.schritte = null;
  zeichne();
  try {
    const schritte = await rufeAuf('server_vorbereiten');
    server.schritte = Array.isArray(schritte) ? schritte.map(String) : [];
    server.busyText = null;
    zeigeMeldung(uebersetze('bots.server_prepare_done'), 'ok');
    server.info = await rufeAuf('server_pruefen');
    server.busy = false;
  } catch (fehler) {
    server.error = fehlerText(fehler);
    server.busy = false;
    server.busyText = null;
  }
  zeichne();
}

async function kopiere(text) {
  if (!text) return;
  try {
    await navigator.clipboard.writeText(text);
    zeigeMeldung(uebersetze('bots.server_copied'), 'ok');
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  }
}

function fragClaude({ zustand }) {
  if (!istErledigt(wegSchritt(zustand.weg, 'claude'))) {
    zeigeMeldung(uebersetze('bots.server_claude_fehlt'), 'warn');
    geheZu('setup', 'karte-claude');
    return;
  }
  frageAssistenten(uebersetze('bots.server_claude_frage'));
}

export const SERVER_AKTIONEN = Object.freeze({
  'server-save': speichere,
  'server-check': pruefe,
  'server-prepare': bereiteVor,
  'server-copy-key': ({ zustand }) => kopiere(zustand.server?.publicKey ?? ''),
  'server-copy-line': ({ zustand }) => kopiere(installZeile(zustand.server?.publicKey) ?? ''),
  'server-claude': fragClaude,
});
