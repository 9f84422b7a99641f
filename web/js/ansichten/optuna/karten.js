// The scan view's cards as markup. Every outside text is escaped; a text
// from outside that fills a placeholder is escaped before it goes in.
import { uebersetze, maskiere, fmt, datumsLocale } from '../../seite.js';
import {
  ZEITRAHMEN, STARTWERTE, MINUTEN, zustand as z,
} from './zustand.js';
import { kalenderZellen, heute, vorEinemJahr } from './zeitraum.js';
import { stufenHtml } from './stufe.js';

const t = (schluessel, teile) => maskiere(uebersetze(schluessel, teile));
const pill = (text, art = '') => `<span class="pill${art ? ` pill-${art}` : ''}">${maskiere(text)}</span>`;
const erledigtPill = () => pill(uebersetze('optuna.erledigt'), 'ok');
const knopf = (aktion, text, { haupt = false, aus = false, titel = '' } = {}) => `<button type="button" class="btn${haupt ? ' btn-primary' : ''}" data-action="${aktion}"${aus ? ' disabled' : ''}${titel ? ` title="${maskiere(titel)}"` : ''}>${text}</button>`;

// ---------- engine ----------

function engineZeile(label, wert) {
  return `<div class="kv-zeile"><span class="kv-label">${maskiere(label)}</span><span class="kv-wert">${wert}</span></div>`;
}

export function engineKarte(androidKlasse) {
  const e = z.engine;
  const bereit = e?.ready === true;
  const status = e === null ? pill(uebersetze('optuna.engine_laedt')) : bereit ? pill(uebersetze('optuna.engine_bereit'), 'ok') : pill(uebersetze('optuna.engine_nicht_bereit'), 'warn');
  let inhalt = '';
  if (!(androidKlasse && (e === null || bereit))) {
    const bekanntNichtBereit = e !== null && !bereit;
    if (bekanntNichtBereit) inhalt += engineZeile('Python', maskiere(e.python ?? '—'));
    // Empty texts carry no information.
    const verlangt = e?.required || '3.6.1';
    const version = e?.optuna_version || null;
    let v = maskiere(version ?? '—');
    if (e !== null && version !== verlangt) v += ` ${t('optuna.verlangt')}: (${maskiere(verlangt)})`;
    inhalt += engineZeile('Korvex·Scan', v);
    if (bekanntNichtBereit) inhalt += engineZeile(uebersetze('optuna.engine_verzeichnis'), maskiere(e.vendor ?? '—'));
    if (bekanntNichtBereit && e.message) inhalt += `<p class="warnung">${maskiere(e.message)}</p>`;
    inhalt += `<p class="hinweis">${t('optuna.offline_note')}</p>`;
  }
  return `<section class="card" id="scan-engine"><div class="card-head"><h2>${t('optuna.engine')}</h2>${status}</div>${inhalt}</section>`;
}

// ---------- market offer ----------

export function angebotHtml(antwort) {
  const boersen = Array.isArray(antwort?.boersen) ? antwort.boersen.filter((b) => b?.bekannt === true) : [];
  if (!boersen.length) return '';
  const chips = boersen.map((b) => {
    const waehrungen = Array.isArray(b.waehrungen) && b.waehrungen.length ? ` · ${b.waehrungen.join(' / ')}` : '';
    const tipp = b.gefuehrt === true ? `${b.symbol ?? ''}${waehrungen}` : uebersetze('optuna.angebot_nicht');
    return `<span class="chip${b.gefuehrt === true ? ' chip-gefuehrt' : ''}" data-boerse="${maskiere(b.name)}" title="${maskiere(tipp)}">${maskiere(b.name)}</span>`;
  }).join('');
  const einer = boersen.some((b) => b.gefuehrt === true);
  return `<div class="angebot"><span class="angebot-label">${t('optuna.angebot_label')}</span> ${chips}</div>
    <p class="hinweis">${t(einer ? 'optuna.angebot_hinweis' : 'optuna.angebot_keine')}</p>`;
}

// ---------- asset ----------

function kalenderHtml() {
  const k = z.kalender;
  if (!k) return '';
  const titel = new Date(k.jahr, k.monat, 1).toLocaleDateString(datumsLocale(), { month: 'long', year: 'numeric' });
  const gewaehlt = k.feld === 'von' ? z.dateFrom : z.dateTo;
  const kopf = uebersetze('optuna.weekdays').split(',').map((w) => `<span class="kal-wt">${maskiere(w)}</span>`).join('');
  const zellen = kalenderZellen(k.jahr, k.monat).map((c) => (c.grau
    ? `<span class="kal-tag kal-grau">${c.tag}</span>`
    : `<button type="button" class="kal-tag${c.datum === gewaehlt ? ' kal-gewaehlt' : ''}" data-action="kalender-tag" data-datum="${c.datum}">${c.tag}</button>`)).join('');
  return `<div class="kalender" data-feld="${k.feld}">
      <div class="kal-kopf">${knopf('kalender-zurueck', '‹')}<span class="kal-titel">${maskiere(titel)}</span>${knopf('kalender-vor', '›')}</div>
      <div class="kal-gitter">${kopf}${zellen}</div>
      ${knopf('kalender-erstes', t('optuna.kalender_erstes'))}
    </div>`;
}

function zeitraumHtml() {
  const wahl = `<div class="segment">
      <button type="button" class="btn${z.zeitraum === 'jahr' ? ' aktiv' : ''}" data-action="range-jahr">${t('optuna.range_year')}</button>
      <button type="button" class="btn${z.zeitraum === 'eigen' ? ' aktiv' : ''}" data-action="range-eigen">${t('optuna.range_custom')}</button>
    </div>`;
  if (z.zeitraum !== 'eigen') {
    return `${wahl}<p class="zeitraum-text">${t('optuna.range_year_from', { von: vorEinemJahr(), bis: heute() })}</p>`;
  }
  const feld = (id, wert, aktion) => `<span class="datumfeld"><input id="${id}" type="text" placeholder="JJJJ-MM-TT" value="${maskiere(wert)}">
      <button type="button" class="btn btn-icon" data-action="${aktion}" title="${t('optuna.calendar')}">📅</button></span>`;
  return `${wahl}<div class="datumzeile">${feld('optuna-from', z.dateFrom, 'kalender-von')} – ${feld('optuna-to', z.dateTo, 'kalender-bis')}</div>
    ${kalenderHtml()}
    <p class="hinweis">${t('optuna.range_hint')}</p>`;
}

function kerzenZeilen() {
  if (!Array.isArray(z.loaded) || !z.loaded.length) return `<p class="hinweis">${t('optuna.no_candles')}</p>`;
  const zeilen = z.loaded.map((r) => `<div class="kerzen-zeile" data-timeframe="${maskiere(r.timeframe)}">
      <span class="kz-tf">${maskiere(r.timeframe)}</span>
      <span>${fmt.number(r.candles, 0)} ${t('optuna.kerzen')} · ${fmt.number(r.days, 1)} ${t('optuna.tage')} · ${maskiere(r.first_time)} … ${maskiere(r.last_time)}</span>
      ${r.enough === false ? pill(uebersetze('optuna.zu_kurz'), 'warn') : ''}
    </div>`).join('');
  const warnung = z.loaded.some((r) => r.enough === false) ? `<p class="warnung">${t('optuna.history_warn')}</p>` : '';
  return zeilen + warnung;
}

export function assetKarte() {
  const fertig = Array.isArray(z.loaded) && z.loaded.length > 0 && z.loaded.every((r) => r.enough !== false);
  const boxen = ZEITRAHMEN.map((tf) => `<label class="haken"><input type="checkbox" data-timeframe="${tf.wert}"${z.timeframes.has(tf.wert) ? ' checked' : ''}> ${t(tf.label)}</label>`).join('');
  return `<section class="card" id="scan-asset">
      <div class="card-head"><h2>${t('optuna.asset')}</h2>${fertig ? erledigtPill() : ''}</div>
      <p class="hinweis">${t('optuna.asset_hint')}</p>
      <input id="optuna-symbol" type="text" placeholder="SOLUSDT" value="${maskiere(z.symbol)}" autocomplete="off">
      <div id="optuna-angebot"></div>
      ${zeitraumHtml()}
      <div class="zeitrahmen">${boxen}</div>
      <p class="hinweis">${t('optuna.timeframes_hint')}</p>
      ${knopf('load-candles', z.loading ? t('optuna.loading') : t('optuna.load'), { aus: z.loading })}
      <div class="kerzen">${kerzenZeilen()}</div>
    </section>`;
}

// ---------- settings ----------

const zahlFeld = (id, wert, einheit = '') => `<span class="zahlfeld"><input id="${id}" type="text" inputmode="decimal" value="${maskiere(fmt.number(wert, Number.isInteger(wert) ? 0 : 1))}">${einheit ? ` <span class="einheit">${einheit}</span>` : ''}</span>`;

export function einstellungsKarte() {
  const holdout = 100 - z.trainPct;
  const studies = z.timeframes.size;
  const bereit = z.engine?.ready === true && Array.isArray(z.loaded) && z.loaded.length > 0;
  return `<section class="card" id="scan-einstellungen">
      <div class="card-head"><h2>${t('optuna.settings')}</h2>${z.results ? erledigtPill() : ''}</div>
      <div class="einst-block"><h3>1. ${t('optuna.einst_teilen')}</h3>
        <div class="teilbalken"><span class="teil-suchen" style="width:${z.trainPct}%">${t('optuna.suchen')} ${fmt.number(z.trainPct, Number.isInteger(z.trainPct) ? 0 : 1)} %</span><span class="teil-pruefen" style="width:${holdout}%">${t('optuna.pruefen')} ${fmt.number(holdout, Number.isInteger(holdout) ? 0 : 1)} %</span></div>
        <label>${t('optuna.suchen')} ${zahlFeld('optuna-train', z.trainPct, '%')}</label>
        <p class="hinweis">${t('optuna.einst_teilen_text', { train: fmt.number(z.trainPct, Number.isInteger(z.trainPct) ? 0 : 1), holdout: fmt.number(holdout, Number.isInteger(holdout) ? 0 : 1) })}</p>
      </div>
      <div class="einst-block"><h3>2. ${t('optuna.einst_gruendlich')}</h3>
        <label>${t('optuna.versuche')} ${zahlFeld('optuna-trials', z.trials)}</label>
        <p class="hinweis">${t('optuna.einst_gruendlich_text', {
    trials: fmt.number(z.trials, 0), startwerte: STARTWERTE, studies, gesamt: fmt.number(z.trials * studies * STARTWERTE, 0), minuten: MINUTEN,
  })}</p>
      </div>
      <div class="einst-block"><h3>3. ${t('optuna.einst_schaffen')}</h3>
        <label>${t('optuna.min_trades')} ${zahlFeld('optuna-min-trades', z.minTrades)}</label>
        <label>${t('optuna.min_trefferquote')} ${zahlFeld('optuna-min-win-rate', z.minWinRate, '%')}</label>
        <p class="hinweis">${t('optuna.einst_schaffen_text')}</p>
      </div>
      <div class="knopfzeile">${knopf('start', t('optuna.start'), { haupt: true, aus: !bereit })}${knopf('defaults', t('optuna.defaults'))}</div>
    </section>`;
}

// ---------- progress ----------

export function fortschrittsKarte() {
  const p = z.progress;
  const prozent = typeof p.percent === 'number' && !Number.isNaN(p.percent) ? p.percent : 0;
  const breite = Math.max(0, Math.min(100, prozent));
  let zeile = `<span class="prozent">${fmt.number(prozent, 1)} %</span> · <span class="stufe">${stufenHtml(p.stage)}</span> · ${fmt.number(p.current, 0)} / ${fmt.number(p.total, 0)}`;
  if (typeof p.best_holdout_pf === 'number' && p.best_holdout_pf !== 0) {
    zeile += ` · ${t('optuna.best_so_far')}: PF ${fmt.number(p.best_holdout_pf, 2)}`;
  }
  return `<section class="card" id="scan-fortschritt">
      <div class="card-head"><h2>${t('optuna.running')}</h2>
        <span class="arbeitet"><span class="kvc-working kvc-dot" style="display:inline-block;width:8px;height:8px;border-radius:50%;background:var(--accent, #deb800);animation:kvcWorkPulse 1s ease-in-out infinite"></span> ${t('optuna.arbeitet')}</span></div>
      <div class="fortschritt-balken"><div class="fortschritt-fuellung" style="width:${breite}%"></div></div>
      <p class="fortschritt-zeile">${zeile}</p>
      ${knopf('abort', t('optuna.abort'))}
    </section>`;
}

// ---------- handheld ----------

export function erledigtKarte() {
  const symbol = z.results?.summary?.asset ?? z.symbol;
  return `<section class="card" id="scan-erledigt">
      <div class="card-head"><h2>${t('optuna.schritte_erledigt')}</h2>${erledigtPill()}</div>
      <p>${uebersetze('optuna.schritte_text', { symbol: maskiere(symbol) })}</p>
      ${knopf('scan-aufklappen', t('optuna.neu_einrichten'))}
    </section>`;
}

