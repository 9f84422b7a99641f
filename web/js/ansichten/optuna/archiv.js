// The archive of saved analyses in the scan view: its card, the save block
// under the final report, saving, loading back and deleting.
import {
  rufeAuf, rufeSicher, uebersetze, maskiere, fmt, kurzDatum, zeigeFehler, zeigeMeldung,
} from '../../seite.js';
import { fehlerText } from '../bots/server_karte.js';
import { zustand as z, BERICHT_FASSUNG, TAG_MS } from './zustand.js';
import { scanZeitraum } from './zeitraum.js';
import { dauerAufwerten, letztenBerichtSchreiben } from './ergebnis.js';
import { zeichneNeu } from './zeichnen.js';

export const NAME_LAENGE = 40;
const HANDHELD = '(max-width: 700px)';
const STRICH = '—';

const t = (schluessel, teile) => maskiere(uebersetze(schluessel, teile));
const zahl = (wert) => typeof wert === 'number' && Number.isFinite(wert);
const knopf = (aktion, text, id) => `<button type="button" class="btn" data-action="${aktion}" data-id="${maskiere(id)}">${text}</button>`;

// ---------- the list ----------

export async function archivListeLaden() {
  const liste = await rufeSicher('scan_archiv_liste', {}, []);
  z.archiv = Array.isArray(liste) ? liste : [];
}

function spalten(e) {
  const asset = `${maskiere(e.symbol || STRICH)}${e.timeframe ? ` · ${maskiere(e.timeframe)}` : ''}`;
  return {
    asset,
    endkapital: maskiere(fmt.currency(e.endkapital, '$', 0)),
    rendite: maskiere(fmt.percent(e.rendite, 0, true)),
    pf: maskiere(fmt.number(e.profit_factor, 3)),
    trades: maskiere(fmt.number(e.trades, 0)),
    exkursion: maskiere(fmt.percent(e.exkursion, 1, false)),
    hebel: zahl(e.max_hebel) ? `${maskiere(fmt.number(e.max_hebel, 2))}×` : STRICH,
    bis: maskiere(kurzDatum(e.bis || e.gespeichert_am)),
  };
}

function tabelle(liste) {
  const kopf = ['name', 'asset', 'aus_1000', 'rendite', 'profit_factor', 'trades', 'exkursion', 'hebel', 'geprueft_bis']
    .map((k) => `<th>${t(`archiv.spalte_${k}`)}</th>`).join('');
  const zeilen = liste.map((e) => {
    const s = spalten(e);
    return `<tr data-id="${maskiere(e.id)}"><td class="archiv-name">${maskiere(e.name)}</td><td>${s.asset}</td><td>${s.endkapital}</td><td>${s.rendite}</td><td>${s.pf}</td><td>${s.trades}</td><td>${s.exkursion}</td><td>${s.hebel}</td><td>${s.bis}</td>
        <td>${knopf('archiv-laden', t('archiv.laden'), e.id)}</td><td>${knopf('archiv-loeschen', t('archiv.loeschen'), e.id)}</td></tr>`;
  }).join('');
  return `<table class="archiv-tabelle"><thead><tr>${kopf}<th></th><th></th></tr></thead><tbody>${zeilen}</tbody></table>`;
}

function karten(liste) {
  return `<div class="archiv-karten">${liste.map((e) => {
    const s = spalten(e);
    return `<div class="archiv-eintrag" data-id="${maskiere(e.id)}">
        <div class="archiv-name">${maskiere(e.name)}</div><div class="archiv-datum">${s.bis}</div>
        <div>${s.asset} · ${s.endkapital} · PF ${s.pf} · ${s.trades} ${t('archiv.trades_wort')}</div>
        <div class="knopfzeile">${knopf('archiv-laden', t('archiv.laden'), e.id)}${knopf('archiv-loeschen', t('archiv.loeschen'), e.id)}</div>
      </div>`;
  }).join('')}</div>`;
}

export function archivKarte() {
  const liste = Array.isArray(z.archiv) ? z.archiv : [];
  const titel = `<h2>${t('archiv.titel', { anzahl: liste.length })}</h2>`;
  if (!liste.length) {
    return `<section class="card" id="scan-archiv"><div class="card-head">${titel}</div><p class="hinweis">${t('archiv.leer_hinweis')}</p></section>`;
  }
  const umschalten = `<button type="button" class="btn" data-action="archiv-toggle">${t(z.archivOffen ? 'archiv.zuklappen' : 'archiv.aufklappen')}</button>`;
  const inhalt = z.archivOffen
    ? `<p class="hinweis">${t('archiv.hinweis')}</p>${karten(liste)}${tabelle(liste)}<p class="hinweis">${t('archiv.zeitraum_hinweis')}</p>`
    : '';
  return `<section class="card" id="scan-archiv"><div class="card-head">${titel}${umschalten}</div>${inhalt}</section>`;
}

// ---------- saving ----------

// The field shows the saved name, else the result's market without its exchange.
function feldName() {
  if (z.archivName) return z.archivName;
  const asset = String(z.results?.summary?.asset ?? '');
  const doppelpunkt = asset.indexOf(':');
  return doppelpunkt >= 0 ? asset.slice(doppelpunkt + 1) : asset;
}

export function archivAblegen() {
  if (!z.bericht || !z.results) return '';
  const knopfText = t(z.archivGespeichert ? 'archiv.gespeichert_knopf' : 'archiv.speichern');
  return `<div class="archiv-ablegen"><h3>${t('archiv.ablegen')}</h3>
      <p class="hinweis">${t('archiv.speichern_hinweis')}</p>
      <div class="knopfzeile"><input id="archiv-name" type="text" maxlength="${NAME_LAENGE}" placeholder="${t('archiv.name_platzhalter')}" value="${maskiere(feldName())}">
      <button type="button" class="btn${z.archivGespeichert ? '' : ' btn-primary'}" data-action="archiv-speichern">${knopfText}</button></div>
    </div>`;
}

// Typing in the name field: the text is kept and a saved mark goes.
export function nameGetippt(text) {
  z.archivName = text;
  if (!z.archivGespeichert) return false;
  z.archivGespeichert = false;
  return true;
}

const isoText = (ms) => (zahl(ms) ? new Date(ms).toISOString() : null);
const alsText = (wert) => (wert === null || wert === undefined ? null : String(wert));
const oderNull = (wert) => (wert === undefined ? null : wert);

export function archivPaket() {
  return JSON.stringify({
    fassung: BERICHT_FASSUNG, results: z.results, bericht: z.bericht, refineResult: z.refineResult, refinePasses: z.refinePasses,
  });
}

export async function archivSpeichern(wurzel) {
  const feld = wurzel?.querySelector('#archiv-name');
  const name = String(feld ? feld.value : z.archivName).trim();
  if (!name) {
    zeigeFehler(uebersetze('archiv.name_fehlt'));
    return;
  }
  if (!z.bericht || !z.results) return;
  const zeitraum = scanZeitraum(z);
  const bis = zeitraum.bis ?? (zahl(zeitraum.von) ? zeitraum.von + 365 * TAG_MS : null);
  const k = z.bericht.kennzahlen ?? {};
  const o = z.bericht.ohne_hebel ?? {};
  const s = z.results.summary ?? {};
  const eingang = {
    name,
    symbol: oderNull(s.asset),
    timeframe: oderNull(s.timeframe),
    von: isoText(zeitraum.von) ?? alsText(k.von_ms),
    bis: isoText(bis) ?? alsText(k.bis_ms),
    rendite: oderNull(o.rendite),
    profit_factor: oderNull(k.profit_factor),
    trades: oderNull(k.trades),
    max_hebel: oderNull(k.max_hebel),
    exkursion: oderNull(k.schlechteste_exkursion),
    endkapital: oderNull(o.endkapital),
    paket: archivPaket(),
  };
  try {
    await rufeAuf('scan_archiv_speichern', { eingang });
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
    return;
  }
  z.archivName = name;
  z.archivGespeichert = true;
  await archivListeLaden();
  zeigeMeldung(uebersetze('archiv.gespeichert', { name }), 'ok');
  zeichneNeu();
}

// ---------- loading and deleting ----------

const gueltigeId = (id) => {
  const n = Number(id);
  return Number.isInteger(n) && String(id).trim() !== '' ? n : null;
};

export async function archivLaden(idText, wurzel) {
  const id = gueltigeId(idText);
  if (id === null) return;
  let paket;
  try {
    paket = JSON.parse(await rufeAuf('scan_archiv_laden', { id }));
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
    return;
  }
  if (!paket || typeof paket !== 'object') paket = {};
  z.results = paket.results ?? null;
  z.bericht = paket.fassung === BERICHT_FASSUNG ? dauerAufwerten(paket.bericht ?? null, z.results) : null;
  z.refineResult = paket.refineResult ?? null;
  if (typeof paket.refinePasses === 'number') z.refinePasses = paket.refinePasses;
  const eintrag = z.archiv.find((e) => e.id === id);
  z.archivName = eintrag?.name ?? '';
  z.archivGespeichert = true;
  if (eintrag?.symbol) z.symbol = eintrag.symbol;
  await letztenBerichtSchreiben();
  Object.assign(z, { archivOffen: false, scanAufgeklappt: false, berichtDatei: null, restoredAt: null });
  zeigeMeldung(uebersetze('archiv.geladen', { name: z.archivName }), 'ok');
  zeichneNeu();
  if (globalThis.matchMedia?.(HANDHELD).matches === true) wurzel?.querySelector('#scan-bericht')?.scrollIntoView();
}

export async function archivLoeschen(idText) {
  const id = gueltigeId(idText);
  if (id === null) return;
  try {
    await rufeAuf('scan_archiv_loeschen', { id });
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
    return;
  }
  await archivListeLaden();
  zeichneNeu();
}
