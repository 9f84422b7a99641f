// The chart view: a strategy's trades on Binance candles. Sources are the
// last scan and the saved analyses; a load fetches candles and trades, a
// timer adds candles that closed since; the drawing is the chart module's.
import {
  rufeAuf, rufeSicher, leseEinstellung, uebersetze, maskiere,
} from '../../seite.js';
import { aktuelleAnsicht } from '../../ansichtsstand.js';
import { SYMBOLE } from '../symbole.js';
import { fehlerText } from '../bots/server_karte.js';
import { kerzenChart } from '../../kerzenchart/index.js';
import { uhrText } from '../../kerzenchart/format.js';
import { ersteAb } from '../../kerzenchart/suche.js';
import {
  zustand as z, fenster, skala, TAGE, AKTUALISIEREN_MS,
} from './zustand.js';
import {
  LETZTER, anzeigeSymbol, intervallSekunden, letzterEintrag, archivEintrag, strategieAus, fehlerAnzeige,
} from './quellen.js';

export const ID = 'chart';
const EINST_BERICHT = 'optuna_last_report';

let behaelter = null;
let chart = null;
let groessenWaechter = null;

const t = (schluessel, werte) => maskiere(uebersetze(schluessel, werte));

const gewaehlt = () => z.quellen.find((q) => q.key === z.quelle) ?? null;
const kerzen = () => (Array.isArray(z.daten?.kerzen) ? z.daten.kerzen : []);
const intervall = () => intervallSekunden(z.daten?.timeframe);

function istBeruehrung() {
  return document.documentElement.classList.contains('android') || globalThis.matchMedia?.('(pointer: coarse)').matches === true;
}

// ---------- markup ----------

function quellenAuswahl() {
  const ohne = z.quellen.length === 0;
  const optionen = ohne
    ? `<option value="">${t('chartb.keine_quelle')}</option>`
    : z.quellen.map((q) => `<option value="${maskiere(q.key)}"${q.key === z.quelle ? ' selected' : ''}>${maskiere(q.name)}</option>`).join('');
  return `<label class="chart-feld"><span>${t('chartb.strategie')}</span>
      <select id="chart-quelle"${ohne ? ' disabled' : ''}>${optionen}</select></label>`;
}

function leiste() {
  const tage = TAGE.map((n) => `<option value="${n}"${n === z.tage ? ' selected' : ''}>${t(`chartb.tage_${n}`)}</option>`).join('');
  const gesperrt = z.busy || z.quellen.length === 0;
  return `<div class="chart-leiste">
      ${quellenAuswahl()}
      <label class="chart-feld"><span>${t('chartb.zeitraum')}</span><select id="chart-tage">${tage}</select></label>
      <button type="button" class="btn btn-primary" id="chart-laden" data-action="laden"${gesperrt ? ' disabled' : ''}>${t(z.busy ? 'common.loading' : 'chartb.laden')}</button>
    </div>`;
}

function springen() {
  const ohne = z.daten ? '' : ' disabled';
  return `<div class="chart-springen">
      <h3>${t('chartb.springen_titel')}</h3>
      <div class="chart-springen-zeile">
        <label class="chart-feld"><span>${t('chartb.datum')}</span><input type="date" id="chart-datum" value="${maskiere(z.datum)}"></label>
        <button type="button" class="btn" data-action="springen"${ohne}>${t('chartb.springen')}</button>
        <button type="button" class="btn" data-action="ende"${ohne}>${t('chartb.heute')}</button>
      </div>
      <p class="hint">${t('chartb.springen_hinweis')}</p>
    </div>`;
}

function infoZeile() {
  if (!z.daten) return '';
  const trades = Array.isArray(z.daten.trades) ? z.daten.trades : [];
  const gewinner = trades.filter((tr) => Number(tr?.rendite) > 0).length;
  const letzte = kerzen().at(-1);
  const stand = letzte ? `<span class="chart-stand">${t('chartb.stand', { zeit: uhrText((letzte[0] + intervall()) * 1000) })}</span>` : '';
  return `<div class="chart-info">
      <span class="chart-markt">${maskiere(anzeigeSymbol(z.daten.symbol))} ${maskiere(z.daten.timeframe)}</span>
      <span>${t('chartb.quelle_binance')}</span>
      <span class="chart-trades">${t('chartb.trades', { anzahl: trades.length, gewinner })}</span>
      ${stand}
      <span class="chart-legende"><span class="text-up">▲</span> Long <span class="text-down">▼</span> Short</span>
      <span class="chart-auslesung" id="chart-auslesung"></span>
    </div>`;
}

function flaeche() {
  let leer = '';
  if (!z.daten) {
    const text = z.fehler ?? (z.quellen.length > 0 ? uebersetze('chartb.leer') : uebersetze('chartb.keine_quelle_lang'));
    leer = `<p class="chart-leer${z.fehler ? ' error-text' : ''}">${maskiere(text)}</p>`;
  }
  return `<div class="chart-flaeche" id="chart-flaeche">
      <canvas id="chart-canvas"></canvas>
      <div class="chart-puls" id="chart-puls" hidden></div>
      <div class="chart-hinweis" id="chart-hinweis" hidden></div>
      ${leer}
    </div>
    <p class="hint chart-bedienung">${t(istBeruehrung() ? 'chartb.bedienung_finger' : 'chartb.bedienung')}</p>`;
}

function render() {
  return `<section class="view chart-ansicht" data-ansicht="${ID}">
      <h1>${t('module.chart.title')}</h1>
      <p class="lead">${t('module.chart.desc')}</p>
      ${leiste()}
      ${springen()}
      ${infoZeile()}
      ${flaeche()}
    </section>`;
}

// ---------- drawing ----------

function zeichneChart() {
  if (!chart) return;
  chart.setzeDaten(z.daten, intervall());
  chart.neu();
}

// A new chart on the new canvas of each render.
function verbindeChart(wurzel) {
  chart?.loesen();
  chart = null;
  const canvas = wurzel.querySelector('#chart-canvas');
  if (!canvas) return;
  chart = kerzenChart({
    canvas,
    puls: wurzel.querySelector('#chart-puls'),
    hinweis: wurzel.querySelector('#chart-hinweis'),
    auslesung: wurzel.querySelector('#chart-auslesung'),
  }, { fenster, skala });
  groessenWaechter?.disconnect();
  groessenWaechter?.observe(wurzel.querySelector('#chart-flaeche'));
  zeichneChart();
}

function zeichne() {
  const wurzel = behaelter;
  if (!wurzel || aktuelleAnsicht() !== ID) return;
  const alt = wurzel.querySelector(`section[data-ansicht="${ID}"]`);
  if (!alt) return;
  alt.outerHTML = render();
  verbindeChart(wurzel);
}

// ---------- window moves ----------

function springeZu(datum) {
  const n = kerzen().length;
  if (n === 0) return;
  const teile = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(datum));
  if (!teile) return;
  const mittag = new Date(Number(teile[1]), Number(teile[2]) - 1, Number(teile[3]), 12).getTime() / 1000;
  const i = ersteAb(kerzen(), mittag);
  const ziel = i < 0 ? n - 1 : i;
  fenster.start = Math.max(0, ziel - fenster.anzahl / 2);
  zeichneChart();
}

function zumEnde() {
  fenster.start = Math.max(0, kerzen().length - fenster.anzahl + 5);
  zeichneChart();
}

// ---------- sources ----------

async function quellenBauen() {
  const quellen = [];
  try {
    const eintrag = letzterEintrag(await leseEinstellung(EINST_BERICHT), uebersetze('chartb.letzter_scan'));
    if (eintrag) quellen.push(eintrag);
  } catch {
    // No last scan then.
  }
  try {
    const zeilen = await rufeSicher('scan_archiv_liste', {}, []);
    if (Array.isArray(zeilen)) for (const zeile of zeilen) quellen.push(archivEintrag(zeile));
  } catch {
    // No saved analyses then.
  }
  z.quellen = quellen;
  if (!quellen.some((q) => q.key === z.quelle)) z.quelle = quellen[0]?.key ?? '';
}

class KeineWerte extends Error {
  constructor() {
    super(uebersetze('chartb.keine_werte'));
  }
}

// A saved analysis gets its twelve values on its first load.
async function parameterHolen(quelle) {
  if (quelle.parameter) return;
  const text = await rufeAuf('scan_archiv_laden', { id: quelle.archivId });
  let analyse = null;
  try {
    analyse = JSON.parse(text);
  } catch {
    analyse = null;
  }
  const strategie = strategieAus(analyse);
  if (!strategie) throw new KeineWerte();
  quelle.parameter = strategie.parameter;
  if (!quelle.symbol) quelle.symbol = strategie.symbol;
  if (!quelle.timeframe) quelle.timeframe = strategie.timeframe;
}

// ---------- load and refresh ----------

async function laden() {
  const quelle = gewaehlt();
  if (!quelle || z.busy) return;
  z.busy = true;
  z.fehler = null;
  zeichne();
  try {
    await parameterHolen(quelle);
    const daten = await rufeAuf('chart_b_daten', {
      symbol: quelle.symbol, timeframe: quelle.timeframe, parameter: quelle.parameter, tage: z.tage,
    });
    z.daten = daten;
    z.busy = false;
    zeichne();
    springeZu(z.datum);
  } catch (fehler) {
    z.busy = false;
    z.daten = null;
    z.fehler = fehler instanceof KeineWerte ? fehler.message : fehlerAnzeige(fehlerText(fehler), uebersetze('chartb.fehler_netz'));
    zeichne();
  }
}

async function aktualisieren() {
  const n = kerzen().length;
  if (!z.daten || z.busy || document.visibilityState === 'hidden' || n === 0) return;
  const letzte = kerzen()[n - 1][0];
  if (Date.now() / 1000 < letzte + 2 * intervall() + 20) return;
  const quelle = gewaehlt();
  if (!quelle?.parameter) return;
  const amEnde = fenster.start + fenster.anzahl >= n - 2;
  const links = kerzen()[Math.min(n - 1, Math.max(0, Math.floor(fenster.start)))][0];
  const neu = await rufeSicher('chart_b_daten', {
    symbol: quelle.symbol, timeframe: quelle.timeframe, parameter: quelle.parameter, tage: z.tage,
  }, null);
  if (!neu || !Array.isArray(neu.kerzen) || neu.kerzen.length === 0) return;
  z.daten = neu;
  if (amEnde) {
    fenster.start = Math.max(0, neu.kerzen.length - fenster.anzahl + 5);
  } else {
    fenster.start = Math.max(0, ersteAb(neu.kerzen, links));
  }
  zeichne();
}

// ---------- wiring ----------

const AKTIONEN = {
  laden,
  springen: () => springeZu(z.datum),
  ende: zumEnde,
};

function verdrahte(wurzel) {
  const klick = (e) => {
    const element = e.target.closest('[data-action]');
    if (element && wurzel.contains(element) && !element.disabled) AKTIONEN[element.dataset.action]?.();
  };
  const wechsel = (e) => {
    const el = e.target;
    if (el.id === 'chart-quelle') {
      z.quelle = el.value;
      zeichne();
    } else if (el.id === 'chart-tage') {
      const tage = Number(el.value);
      if (TAGE.includes(tage)) z.tage = tage;
      zeichne();
    } else if (el.id === 'chart-datum') {
      z.datum = el.value;
      if (z.daten) springeZu(z.datum);
    }
  };
  wurzel.addEventListener('click', klick);
  wurzel.addEventListener('change', wechsel);
  return () => {
    wurzel.removeEventListener('click', klick);
    wurzel.removeEventListener('change', wechsel);
  };
}

function mount(container) {
  behaelter = container;
  const loesen = verdrahte(container);
  const losgelassen = (e) => chart?.losgelassen(e);
  globalThis.addEventListener('mouseup', losgelassen);
  const waechter = new ResizeObserver(() => chart?.imNaechstenBild());
  groessenWaechter = waechter;
  verbindeChart(container);
  quellenBauen()
    .catch((fehler) => console.warn('[korvex-core] chart:', fehler))
    .finally(() => {
      if (behaelter === container) zeichne();
    });
  const uhr = setInterval(() => {
    aktualisieren().catch((fehler) => console.warn('[korvex-core] chart:', fehler));
  }, AKTUALISIEREN_MS);
  return () => {
    clearInterval(uhr);
    waechter.disconnect();
    globalThis.removeEventListener('mouseup', losgelassen);
    loesen();
    if (behaelter === container) {
      groessenWaechter = null;
      chart?.loesen();
      chart = null;
      behaelter = null;
    }
  };
}

export const chartAnsicht = Object.freeze({
  id: ID, part: 'variante-b', icon: SYMBOLE.chart, render, mount,
});
export default chartAnsicht;
