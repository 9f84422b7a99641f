// The compact start page of narrow screens: the signal service, the
// exchanges, the newest saved analysis and the bots, each as a small card.
import { rufeSicher } from '../../aufrufe.js';
import { maskiere } from '../../maskiere.js';
import { seitenZustand } from '../../seitenzustand.js';
import { ladeFortschritt } from '../einrichtung/stationen.js';
import { bots, istKomplett, listeVon } from './zustand.js';
import { t } from './texte.js';

export const SCHMAL = '(max-width: 700px)';

export function istSchmal() {
  return globalThis.matchMedia?.(SCHMAL).matches === true;
}

// The newest analysis by `gespeichert_am` (text order), or null.
export function neuesteAnalyse(liste) {
  return listeVon(liste).reduce(
    (beste, a) => (beste === null || String(a.gespeichert_am ?? '') > String(beste.gespeichert_am ?? '') ? a : beste),
    null,
  );
}

export async function ladeStartseite(z) {
  const [boersen, archiv, fortschritt] = await Promise.all([
    rufeSicher('boersen_status', {}, []),
    rufeSicher('scan_archiv_liste', {}, []),
    ladeFortschritt(),
  ]);
  z.start.boersen = listeVon(boersen);
  z.start.scan = neuesteAnalyse(archiv);
  if (fortschritt) z.fortschritt = fortschritt;
}

function karte(name, titel, wert, knopf = '') {
  return `<section class="card ue-start-karte" data-start="${name}">
    <h2>${titel}</h2>
    <div class="ue-start-wert">${wert}</div>
    ${knopf}
  </section>`;
}

const ZIRPEL_HINWEIS = { ok: 'start.signal_ok', warn: 'start.signal_teil', error: 'start.signal_aus' };

function signalKarte() {
  const stand = Object.hasOwn(ZIRPEL_HINWEIS, seitenZustand.zirpel) ? seitenZustand.zirpel : null;
  const wert = !stand ? t('start.pruefe')
    : `<span class="ue-dot ist-${stand}"></span> ${seitenZustand.zirpelDetail ? `${maskiere(seitenZustand.zirpelDetail)} ` : ''}${t('start.erreichbar')}
       <p class="hint">${t(ZIRPEL_HINWEIS[stand])}</p>`;
  return karte('signal', t('uebersicht.k_alarm'), wert);
}

function boersenKarte(z) {
  const liste = z.start.boersen;
  const wert = liste === null ? t('start.pruefe')
    : !liste.length ? t('start.keine_boerse')
      : liste.map((b) => `<span class="ue-boerse"><span class="ue-dot${b.erreichbar === true ? ' ist-ok' : ''}"></span>${maskiere(String(b.boerse ?? '').toUpperCase())}</span>`).join(' ');
  return karte('boerse', t('start.boerse'), wert);
}

function scanKarte(z) {
  const scan = z.start.scan;
  if (!scan) {
    return karte('scan', t('start.letzter_scan'), t('start.kein_scan'),
      `<button type="button" class="btn" data-aktion="gehe-zu" data-ziel="optuna">${t('start.scan_starten')}</button>`);
  }
  return karte('scan', t('start.letzter_scan'), maskiere(scan.name),
    `<button type="button" class="btn" data-aktion="analyse-oeffnen" data-id="${maskiere(scan.id)}">${t('start.bericht_oeffnen')}</button>`);
}

function botsKarte(z) {
  const liste = bots(z.daten);
  return karte('bots', t('nav.bots'), t('start.bots_anzahl', { anzahl: liste.length, fertig: liste.filter(istKomplett).length }),
    `<button type="button" class="btn" data-aktion="gehe-zu" data-ziel="bots">${t('start.zu_den_bots')}</button>`);
}

export function startseite(z) {
  return `<div class="ue-start-karten">${signalKarte()}${boersenKarte(z)}${scanKarte(z)}${botsKarte(z)}</div>
    <button type="button" class="btn ue-alles" data-aktion="alles">${t('start.ganze_uebersicht')}</button>`;
}
