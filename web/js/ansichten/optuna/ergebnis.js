// The result of a run: its card, the result as plain text for the
// clipboard, bringing the last result back at first load, and closing it.
import {
  uebersetze, maskiere, fmt, kurzDatum, leseEinstellung, schreibeEinstellung, zeigeMeldung, zeigeFehler,
} from '../../seite.js';
import { zustand as z, BERICHT_FASSUNG, EINST_BERICHT } from './zustand.js';

const t = (schluessel, teile) => maskiere(uebersetze(schluessel, teile));
const knopf = (aktion, text) => `<button type="button" class="btn" data-action="${aktion}">${text}</button>`;

// "ja"/"nein" in any case and with blanks around read as the page's words.
export function torWert(wert) {
  const text = String(wert ?? '').trim().toLowerCase();
  if (text === 'ja') return uebersetze('bericht.ja');
  if (text === 'nein') return uebersetze('bericht.nein');
  return String(wert ?? '');
}

const zeile = (label, wert) => `<div class="kv-zeile"><span class="kv-label">${label}</span><span class="kv-wert">${wert}</span></div>`;

function vergleich(s) {
  const zahl = (wert, stellen) => maskiere(fmt.number(wert, stellen));
  return `<div class="vergleich"><h3>${t('optuna.vergleichsbasis')}</h3>
      ${zeile(t('optuna.trades_gesamt'), zahl(s.trades_total, 0))}
      ${zeile(`${t('optuna.train_short')} · ${t('optuna.holdout_short')}`, `${zahl(s.trades_train, 0)} · ${zahl(s.trades_holdout, 0)}`)}
      ${zeile(`${t('optuna.win_rate')} — ${t('optuna.holdout_short')}`, `${zahl(s.win_rate, 2)} %`)}
      ${zeile(t('optuna.pf_training'), zahl(s.pf_train, 2))}
      ${zeile(t('optuna.pf_holdout'), zahl(s.pf_holdout, 2))}
      ${zeile(t('optuna.holdout_training'), `${zahl(s.holdout_ratio_pct, 1)} %`)}
    </div>`;
}

function warnungenUndTore(r) {
  const warnungen = Array.isArray(r.warnings) ? r.warnings : [];
  const tore = Array.isArray(r.gates) ? r.gates : [];
  const warnListe = warnungen.length
    ? warnungen.map((w) => `<li class="warnung-zeile">☒ ${maskiere(w)}</li>`).join('')
    : `<li>${t('optuna.keine_warnungen')}</li>`;
  const torZeilen = tore.map((g) => {
    const bestanden = g?.passed === true;
    return `<tr class="tor${bestanden ? '' : ' tor-gerissen'}"><td>${bestanden ? '☑' : '☒'}</td><td>${maskiere(g?.label ?? '')}</td><td class="tor-wert${bestanden ? '' : ' markiert'}">${maskiere(torWert(g?.value))}</td></tr>`;
  }).join('');
  return `<p class="warnung">${t('optuna.rejected_hint')}</p>
    <div class="warnungen"><h3>${t('optuna.warnungen')}</h3><ul>${warnListe}</ul></div>
    <div class="tore"><h3>${t('optuna.qualitaetstore')}</h3><table class="tor-tabelle"><tbody>${torZeilen}</tbody></table></div>`;
}

export function ergebnisKarte() {
  const r = z.results;
  if (!r) return '';
  const s = r.summary && typeof r.summary === 'object' ? r.summary : {};
  const angenommen = r.accepted === true;
  const pill = `<span class="pill pill-${angenommen ? 'ok' : 'warn'}">${t(angenommen ? 'optuna.verwendbar' : 'optuna.nicht_verwendbar')}</span>`;
  const wieder = z.restoredAt ? `<p class="wiederhergestellt">${t('optuna.restored')}: ${maskiere(kurzDatum(z.restoredAt))}</p>` : '';
  return `<section class="card" id="scan-ergebnis">
      <div class="card-head"><h2>${t('optuna.report')}</h2>${pill}</div>
      <p>${t('optuna.scan_fertig', { asset: s.asset ?? z.symbol, timeframe: s.timeframe ?? '' })}</p>
      ${wieder}
      ${vergleich(s)}
      ${angenommen ? `<p class="hinweis">${t('optuna.scan_weiter')}</p>` : warnungenUndTore(r)}
      <div class="knopfzeile">${knopf('copy', t('optuna.copy'))}${knopf('close-report', t('optuna.close'))}</div>
    </section>`;
}

const istObjekt = (wert) => wert !== null && typeof wert === 'object' && !Array.isArray(wert);

// The fine-tuning's best, else the report's, else the result's parameters.
export function parameterSatz() {
  for (const satz of [z.refineResult?.best?.params, z.bericht?.parameter, z.results?.summary?.parameters]) {
    if (istObjekt(satz)) return satz;
  }
  return null;
}

// ---------- the result as text ----------

const BREITE = 23;
const roh = (wert) => (wert === null || wert === undefined ? '—' : String(wert));

export function ergebnisText(r) {
  const s = r?.summary && typeof r.summary === 'object' ? r.summary : {};
  const angenommen = r?.accepted === true;
  const entfaellt = uebersetze('optuna.hebel_entfaellt');
  const parameter = s.parameters && typeof s.parameters === 'object'
    ? Object.entries(s.parameters).map(([name, wert]) => `${name}=${roh(wert)}`).join(', ')
    : '—';
  const sl = s.sl_recommendation === null || s.sl_recommendation === undefined ? 'Kein SL' : `${s.sl_recommendation} %`;
  const zeilen = [
    ['Asset', roh(s.asset)],
    ['Timeframe', roh(s.timeframe)],
    ['Parameter', parameter],
    ['ADX Länge', roh(s.adx_length)],
    ['ADX Schwelle', roh(s.adx_threshold)],
    ['Lookback', roh(s.exhaust_lookback)],
    ['MaxAbfall', roh(s.exhaust_max_fall)],
    ['ADX-Filter geeignet', `${s.adx_suitable ? 'Ja' : 'Nein'} — ${roh(s.adx_reason)}`],
    ['Trades gesamt', roh(s.trades_total)],
    ['Win-Rate', `${roh(s.win_rate)} %`],
    ['PF Training', roh(s.pf_train)],
    ['PF Holdout', roh(s.pf_holdout)],
    ['Holdout/Training', `${roh(s.holdout_ratio_pct)} %`],
    ['MAE (worst)', `${roh(s.mae_worst_pct)} %`],
    ['Equity-Drawdown', `${roh(s.equity_drawdown_pct)} %`],
    ['Theoretisches MaxLev', angenommen ? `${roh(s.theoretical_max_leverage)}×` : entfaellt],
    ['Empfohlenes Leverage', angenommen ? `${roh(s.recommended_leverage)}×` : entfaellt],
    ['SL Empfehlung', `${sl} (Case ${roh(s.sl_case)}) — ${roh(s.sl_reason)}`],
    ['RESERVE_PCT', `${roh(s.reserve_pct)} %`],
    ['Reproduzierbarkeit', s.reproducible ? 'Bestätigt' : 'Nicht bestätigt'],
    ['Datumsbereich', `${roh(s.date_from)} … ${roh(s.date_to)}`],
  ].map(([label, wert]) => `${`${label}:`.padEnd(BREITE)} ${wert}`);
  const warnungen = Array.isArray(r?.warnings) ? r.warnings : [];
  zeilen.push('', 'WARNUNGEN:');
  if (warnungen.length) for (const w of warnungen) zeilen.push(`  [x] ${w}`);
  else zeilen.push('  keine');
  return zeilen.join('\n');
}

export async function kopieren() {
  if (!z.results) return;
  try {
    await navigator.clipboard.writeText(ergebnisText(z.results));
    zeigeMeldung(uebersetze('optuna.copied'), 'ok');
  } catch (fehler) {
    zeigeFehler(String(fehler?.message ?? fehler));
  }
}

// ---------- keeping and bringing back ----------

// An older report kept its whole duration in `dauer_s`.
export function dauerAufwerten(bericht, results) {
  if (!bericht || typeof bericht !== 'object' || bericht.dauer_teile || typeof bericht.dauer_s !== 'number') return bericht;
  const suche = typeof results?.duration_seconds === 'number' ? results.duration_seconds : 0;
  const alt = bericht.dauer_s;
  return { ...bericht, dauer_teile: { kerzen_s: null, suche_s: suche, kette_s: alt }, dauer_s: Math.round(alt + suche) };
}

export async function letztenBerichtSchreiben() {
  if (!z.results) return;
  const text = JSON.stringify({
    saved_at: new Date().toISOString(), results: z.results, bericht: z.bericht, bericht_fassung: BERICHT_FASSUNG,
  });
  await schreibeEinstellung(EINST_BERICHT, text);
}

export async function letztenBerichtHerstellen() {
  if (z.results) return;
  const text = await leseEinstellung(EINST_BERICHT);
  if (!text) return;
  let gespeichert;
  try {
    gespeichert = JSON.parse(text);
  } catch {
    await schreibeEinstellung(EINST_BERICHT, '');
    return;
  }
  if (!gespeichert?.results?.summary) return;
  z.results = gespeichert.results;
  z.restoredAt = gespeichert.saved_at ?? null;
  z.bericht = gespeichert.bericht_fassung === BERICHT_FASSUNG ? dauerAufwerten(gespeichert.bericht ?? null, z.results) : null;
}

// Closing the result, and starting a run, forget it here and in the setting.
export async function ergebnisVergessen() {
  Object.assign(z, {
    results: null, restoredAt: null, bericht: null, archivGespeichert: false, archivName: '',
    refineResult: null, s2Error: null, berichtLaeuft: false,
  });
  await schreibeEinstellung(EINST_BERICHT, '');
}
