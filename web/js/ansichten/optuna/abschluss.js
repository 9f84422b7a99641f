// The final report of a result: which parameters it uses, building it with
// the back end's report builder, and its card with the report drawn in.
import {
  rufeAuf, rufeSicher, uebersetze, maskiere,
} from '../../seite.js';
import { baueBericht, bindeBericht, gespeichertInhalt } from '../../bericht.js';
import { fehlerText } from '../bots/server_karte.js';
import { zustand as z, STARTWERTE } from './zustand.js';
import { scanZeitraum, zeitraumZuruecksetzen, heute, vorEinemJahr } from './zeitraum.js';
import { letztenBerichtSchreiben, parameterSatz } from './ergebnis.js';
import { zeichneNeu } from './zeichnen.js';
import { botWerteBlock } from './uebergabe.js';

export const PUFFER = 0.15;
export const STARTKAPITAL = 1000;
const VORGABE_VERSUCHE = 500;
const VORGABE_TRAIN = 65;

const t = (schluessel, teile) => maskiere(uebersetze(schluessel, teile));

const feinschliff = () => (typeof z.refineResult?.runs === 'number' ? z.refineResult.runs : 0);

function zeitraumText() {
  if (z.zeitraum !== 'eigen') return uebersetze('optuna.range_year_from', { von: vorEinemJahr(), bis: heute() });
  if (!z.dateFrom || !z.dateTo) return uebersetze('optuna.range_pick');
  return `${z.dateFrom} – ${z.dateTo}`;
}

function kerzenZahl(timeframe) {
  const zeilen = Array.isArray(z.loaded) ? z.loaded : [];
  const zeile = zeilen.find((r) => r?.timeframe === timeframe);
  if (zeile) return zeile.candles ?? null;
  const summe = zeilen.reduce((s, r) => s + (typeof r?.candles === 'number' ? r.candles : 0), 0);
  return summe > 0 ? summe : null;
}

// What the view adds to the builder's report.
async function ergaenze(bericht, timeframe) {
  const studies = z.timeframes.size;
  const scan = z.trials * studies * STARTWERTE;
  const fein = feinschliff();
  const kerzenS = z.kerzenDauer && z.kerzenDauer.symbol === z.symbol ? z.kerzenDauer.sekunden : 0;
  const sucheS = typeof z.results?.duration_seconds === 'number' ? z.results.duration_seconds : 0;
  const dauer = Math.round(kerzenS + sucheS);
  const train = typeof z.trainPct === 'number' ? z.trainPct : VORGABE_TRAIN;
  return {
    ...bericht,
    versuche: scan + fein,
    gates: Array.isArray(z.results?.gates) ? z.results.gates : [],
    parameter: parameterSatz(),
    zeitraum_text: zeitraumText(),
    zeitraum_satz: z.zeitraum === 'jahr' ? uebersetze('bericht.in_einem_jahr') : null,
    scan_versuche: scan,
    feinschliff_versuche: fein,
    vorgabe_versuche: VORGABE_VERSUCHE * studies * STARTWERTE + fein,
    kerzen: kerzenZahl(timeframe),
    dauer_teile: { kerzen_s: kerzenS, suche_s: sucheS, kette_s: 0 },
    dauer_s: dauer === 0 ? null : dauer,
    fassung: await rufeSicher('get_app_version', {}, null),
    holdout_pct: Math.round((1 - train / 100) * 100),
  };
}

export async function berichtBauen() {
  z.s2Error = null;
  zeitraumZuruecksetzen(z);
  const { von, bis } = scanZeitraum(z);
  const vorher = z.bericht;
  Object.assign(z, { berichtLaeuft: true, berichtDatei: null, archivGespeichert: false });
  zeichneNeu();
  const s = z.results?.summary ?? {};
  const timeframe = s.timeframe ?? '';
  const zeile = Array.isArray(z.loaded) ? z.loaded.find((r) => r?.timeframe === timeframe) : null;
  try {
    const bericht = await rufeAuf('build_report', {
      symbol: s.asset ?? z.symbol,
      timeframe,
      vonMs: von,
      bisMs: bis,
      puffer: PUFFER,
      startkapital: STARTKAPITAL,
      kerzenDatei: zeile?.stored_at || null,
      parameter: parameterSatz(),
    });
    z.bericht = bericht;
    if (bericht !== null && typeof bericht === 'object') {
      z.bericht = await ergaenze(bericht, timeframe);
      delete z.kerzenDauer;
    }
    await letztenBerichtSchreiben();
  } catch (fehler) {
    z.bericht = vorher;
    z.s2Error = fehlerText(fehler);
  }
  z.berichtLaeuft = false;
  zeichneNeu();
}

// ---------- the card ----------

export function berichtKarte() {
  const satz = parameterSatz();
  if (!satz && !z.bericht) return '';
  const da = Boolean(z.bericht);
  const aus = z.berichtLaeuft || !satz;
  const bauen = `<button type="button" class="btn${da ? '' : ' btn-primary'}" data-action="bericht-bauen"${aus ? ' disabled' : ''}>${t(da ? 'optuna.bericht_neu' : 'optuna.bericht_bauen')}</button>`;
  const datei = da && z.berichtDatei ? `<div class="bericht-gespeichert">${gespeichertInhalt(z.berichtDatei)}</div>` : '';
  return `<section class="card" id="scan-bericht">
      <div class="card-head"><h2>${t('optuna.bericht_titel')}</h2>${da ? `<span class="pill pill-ok">${t('optuna.erledigt')}</span>` : ''}</div>
      <p class="hinweis">${t('optuna.bericht_hint')}</p>
      <div class="knopfzeile">${bauen}</div>
      ${z.berichtLaeuft ? `<p class="bericht-laeuft">${t('bericht.wird_gebaut')}</p>` : ''}
      ${z.s2Error ? `<p class="warnung bericht-fehler">${maskiere(z.s2Error)}</p>` : ''}
      <div class="bericht-halter">${da ? baueBericht(z.bericht) : ''}${datei}</div>
      ${da && z.results ? botWerteBlock() : ''}
    </section>`;
}

// The report's own buttons (file, print, open) after every drawing.
export function berichtVerdrahten(wurzel) {
  // The whole card: the glossary buttons of the bot values sit beside the report.
  const karte = wurzel.querySelector('#scan-bericht');
  if (!karte || !karte.querySelector('#bericht')) return () => {};
  return bindeBericht(karte, z.bericht, {
    scanSymbol: z.symbol,
    datei: z.berichtDatei,
    beiGespeichert: (pfad) => {
      z.berichtDatei = pfad;
      zeichneNeu();
    },
  });
}
