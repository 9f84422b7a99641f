// The hand-over of a result to a bot, below the final report: the values
// form, handing them to a running bot, setting up a new bot, starting it.
import {
  rufeAuf, rufeSicher, uebersetze, maskiere, fmt, zeigeFehler, zeigeMeldung, frageNach,
} from '../../seite.js';
import { begriffMitKnopf } from '../../bericht.js';
import { fehlerText } from '../bots/server_karte.js';
import { zustand as z } from './zustand.js';
import { archivAblegen } from './archiv.js';
import { parameterSatz } from './ergebnis.js';
import { zeichneNeu } from './zeichnen.js';
import {
  signalSymbol, signalZeitrahmen, formLesen, eingabeVektor, muenzeFuer, muenzeGetippt, nameUndKennung, hebelVorschlag,
} from './bot_formular.js';

const t = (schluessel, teile) => maskiere(uebersetze(schluessel, teile));
const NEU = 'neu';

// Form fields: form value, input id, attributes. The number fields are text
// fields with a number keypad, so a decimal comma reaches the reader as typed.
export const FORMFELDER = Object.freeze([
  { feld: 'leverage', id: 'optuna-bot-hebel', attribute: 'inputmode="decimal"' },
  { feld: 'reserve', id: 'optuna-bot-reserve', attribute: 'inputmode="decimal"' },
  { feld: 'max', id: 'optuna-bot-max', attribute: 'inputmode="decimal"' },
  { feld: 'symbol', id: 'optuna-bot-symbol', attribute: 'maxlength="24"' },
  { feld: 'timeframe', id: 'optuna-bot-timeframe', attribute: 'maxlength="6"' },
]);
export const NEU_FELDER = Object.freeze([
  { feld: 'name', id: 'optuna-neu-name', laenge: 40, label: 'optuna.neu_name' },
  { feld: 'slug', id: 'optuna-neu-slug', laenge: 24, label: 'optuna.neu_kennung' },
  { feld: 'coin', id: 'optuna-neu-coin', laenge: 20, label: 'optuna.neu_muenze' },
]);

const reserveText = (wert) => fmt.number(wert, 1);
const maxText = (wert) => (typeof wert === 'number' && Number.isFinite(wert) ? fmt.number(wert, 0) : uebersetze('optuna.keine_grenze'));

// ---------- the forms ----------

const berichtsQuelle = (b) => [b?.symbol, b?.timeframe, b?.erstellt].join('|');

// The values form follows the report: a new report fills it again.
export function formFuellen() {
  const quelle = berichtsQuelle(z.bericht);
  if (z.botForm && z.botFormQuelle === quelle) return;
  const s = z.results?.summary ?? {};
  z.botForm = {
    leverage: hebelVorschlag(z.bericht?.empfohlener_hebel),
    reserve: '15',
    max: '',
    symbol: signalSymbol(z.bericht?.symbol ?? s.asset ?? z.symbol),
    timeframe: signalZeitrahmen(z.bericht?.timeframe ?? s.timeframe ?? ''),
  };
  z.botFormQuelle = quelle;
  z.botApplied = null;
  z.neu = null;
}

const kontoBot = (konto) => z.bots.find((b) => b?.account_id !== null && b?.account_id !== undefined && String(b.account_id) === String(konto.id));

// The only account no bot uses, when there is exactly one.
function freiesKonto() {
  const frei = z.konten.filter((k) => !kontoBot(k));
  return frei.length === 1 ? String(frei[0].id) : '';
}

function neuFuellen() {
  const muenze = muenzeFuer(z.botForm?.symbol ?? '');
  z.neu = {
    ...nameUndKennung(muenze), coin: muenze, accountId: freiesKonto(), cross: false, dryRun: false,
  };
}

// At first load: an account that is empty, taken or gone gets the default.
export function neuesFormReparieren() {
  if (!z.neu) return;
  const konto = z.konten.find((k) => String(k.id) === String(z.neu.accountId));
  if (!z.neu.accountId || !konto || kontoBot(konto)) z.neu.accountId = freiesKonto();
}

// ---------- drawing ----------

function botWahl() {
  const wert = z.neuerBot ? NEU : z.alertBot === null ? '' : String(z.alertBot);
  const option = (v, text) => `<option value="${maskiere(v)}"${v === wert ? ' selected' : ''}>${maskiere(text)}</option>`;
  const optionen = [
    option('', uebersetze('optuna.bot_waehlen')),
    ...z.bots.map((b) => option(String(b.id), b.name ?? String(b.id))),
    option(NEU, uebersetze('optuna.bot_neu')),
  ].join('');
  return `<label class="feld">${t('tv_alert.f_bot')} <select id="optuna-alert-bot">${optionen}</select></label>`;
}

function formFelder() {
  const f = z.botForm;
  const feld = (nr, label, einheit = '', platzhalter = '') => {
    const d = FORMFELDER[nr];
    return `<label class="feld"><span class="feld-label">${label}</span> <input id="${d.id}" type="text" ${d.attribute}${platzhalter ? ` placeholder="${maskiere(platzhalter)}"` : ''} value="${maskiere(f[d.feld])}">${einheit}</label>`;
  };
  return [
    feld(0, begriffMitKnopf('hebel', uebersetze('optuna.hebel'))),
    feld(1, begriffMitKnopf('reserve', uebersetze('bots.reserve')), ' %'),
    feld(2, begriffMitKnopf('hoechster_einsatz', uebersetze('optuna.max_einsatz')), '', uebersetze('optuna.keine_grenze')),
    feld(3, t('optuna.signal_symbol')),
    feld(4, t('optuna.zeitrahmen')),
  ].join('');
}

function kontoOptionen() {
  const optionen = [`<option value=""${z.neu.accountId ? '' : ' selected'}>${t('optuna.konto_waehlen')}</option>`];
  for (const k of z.konten) {
    const bot = kontoBot(k);
    let text = k.name ?? String(k.id);
    if (k.testnet === true) text += ` · ${uebersetze('hl_account.testnet_badge')}`;
    if (bot) text += ` · ${bot.name ?? bot.id}`;
    const id = String(k.id);
    optionen.push(`<option value="${maskiere(id)}"${id === String(z.neu.accountId) ? ' selected' : ''}${bot ? ' disabled' : ''}>${maskiere(text)}</option>`);
  }
  return optionen.join('');
}

const gewaehltesKonto = () => z.konten.find((k) => String(k.id) === String(z.neu?.accountId));

function neuForm() {
  const n = z.neu;
  const felder = NEU_FELDER.map((d) => `<label class="feld">${t(d.label)} <input id="${d.id}" type="text" maxlength="${d.laenge}" value="${maskiere(n[d.feld])}"></label>`).join('');
  const testnetz = gewaehltesKonto()?.testnet === true ? `<p class="hinweis">${t('optuna.bot_new_testnet_note')}</p>` : '';
  return `<div class="neu-bot">${felder}
      <label class="feld">${t('optuna.neu_konto')} <select id="optuna-neu-konto">${kontoOptionen()}</select></label>
      <label class="feld">${t('optuna.bot_new_margin')} <select id="optuna-neu-margin"><option value="isolated"${n.cross ? '' : ' selected'}>Isolated</option><option value="cross"${n.cross ? ' selected' : ''}>Cross</option></select></label>
      <label class="haken" title="${t('optuna.bot_new_dry_hint')}"><input id="optuna-neu-dry" type="checkbox"${n.dryRun ? ' checked' : ''}> ${t('optuna.trockenlauf')}</label>
      <p class="hinweis">${t(n.cross ? 'optuna.bot_new_cross_hint' : 'optuna.bot_new_isolated_hint')}</p>
      ${testnetz}
      ${n.dryRun ? `<p class="hinweis">${t('optuna.bot_new_dry_hint')}</p>` : ''}
    </div>`;
}

function knoepfe() {
  if (z.neuerBot) {
    const text = z.einrichtenBusy ? t('optuna.bot_create_busy') : t('optuna.bot_create');
    return `<div class="knopfzeile"><button type="button" class="btn btn-primary" data-action="bot-create"${z.einrichtenBusy ? ' disabled' : ''}>${text}</button></div>
      <p class="hinweis">${t('optuna.bot_new_hint')}</p>`;
  }
  const startbar = z.botApplied !== null && z.botApplied.botId === z.alertBot;
  return `<div class="knopfzeile"><button type="button" class="btn btn-primary" data-action="bot-apply"${z.alertBot === null ? ' disabled' : ''}>${t('optuna.bot_apply')}</button>
      <button type="button" class="btn" data-action="bot-start"${startbar ? '' : ' disabled'}>▶ ${t('optuna.bot_start')}</button></div>
    <p class="hinweis">${t('bots.transfer_hint')}</p>`;
}

function gemeldet() {
  const a = z.botApplied;
  if (!a || a.botId !== z.alertBot) return '';
  return `<p class="bot-gemeldet">${t('optuna.bot_applied', {
    name: a.name, hebel: a.leverage, reserve: reserveText(a.reserve_pct), max: maxText(a.max_usdt),
  })}</p>`;
}

export function botWerteBlock() {
  formFuellen();
  if (z.neuerBot && !z.neu) neuFuellen();
  const zirpel = z.bots.length || z.neuerBot
    ? `<div class="zirpel-hinweis"><h3>${t('optuna.zirpel_titel')}</h3><p class="hinweis">${t('optuna.zirpel_hinweis')}</p></div>`
    : '';
  return `<div class="bot-werte">
      <h3 id="bot-werte">${t('optuna.bot_values')}</h3>
      <p class="hinweis">${t('optuna.bot_prefill_hint')}</p>
      <p class="hinweis">${t('optuna.bot_values_quelle')}</p>
      ${botWahl()}
      <div class="bot-felder">${formFelder()}</div>
      <div class="kv-zeile"><span class="kv-label">${t('bericht.e_sl')}</span><span class="kv-wert">${t('bericht.e_sl_wert')}</span></div>
      ${z.neuerBot ? neuForm() : ''}
      ${knoepfe()}
      ${gemeldet()}
    </div>
    ${archivAblegen()}
    ${zirpel}`;
}

// ---------- typing and choosing ----------

// Answers true when the view must be drawn anew.
export function botEingabe(el) {
  if (el.id === 'optuna-alert-bot') {
    z.neuerBot = el.value === NEU;
    const id = Number(el.value);
    z.alertBot = !z.neuerBot && el.value !== '' && Number.isFinite(id) ? id : null;
    return true;
  }
  const feld = FORMFELDER.find((d) => d.id === el.id);
  if (feld && z.botForm) {
    z.botForm[feld.feld] = el.value;
    return false;
  }
  const neuFeld = NEU_FELDER.find((d) => d.id === el.id);
  if (neuFeld && z.neu) {
    z.neu[neuFeld.feld] = el.value;
    return false;
  }
  if (!z.neu) return false;
  if (el.id === 'optuna-neu-konto') z.neu.accountId = el.value;
  else if (el.id === 'optuna-neu-margin') z.neu.cross = el.value === 'cross';
  else if (el.id === 'optuna-neu-dry') z.neu.dryRun = el.checked;
  else return false;
  return true;
}

// ---------- handing over ----------

const warnen = () => zeigeMeldung(uebersetze('optuna.bot_fields_missing'), 'warn');
const gewaehlterBot = () => z.bots.find((b) => b?.id === z.alertBot) ?? null;

async function botsNeuLaden() {
  const liste = await rufeSicher('get_bot_configs', {}, null);
  if (Array.isArray(liste)) z.bots = liste;
}

export async function botUebertragen() {
  if (z.alertBot === null || !z.botForm) return;
  const werte = formLesen(z.botForm);
  if (!werte) {
    warnen();
    return;
  }
  const botId = z.alertBot;
  const bot = gewaehlterBot();
  const name = bot?.name ?? String(botId);
  let status = null;
  try {
    status = await rufeAuf('vps_bot_status', { botId });
  } catch {
    status = null;
  }
  if (!status || typeof status !== 'object') {
    zeigeFehler(uebersetze('bots.signal_no_status'));
    return;
  }
  const hinweise = [];
  if (status.position === 'LONG' || status.position === 'SHORT') {
    hinweise.push(uebersetze('optuna.bot_apply_open', { name, position: status.position }));
  }
  if (bot?.signal_symbol && bot.signal_symbol !== werte.symbol) {
    hinweise.push(uebersetze('optuna.bot_apply_other_symbol', { name, alt: bot.signal_symbol, neu: werte.symbol }));
  }
  const frage = [uebersetze('optuna.bot_apply_confirm', {
    name, hebel: werte.leverage, reserve: reserveText(werte.reserve), max: maxText(werte.max), symbol: werte.symbol, timeframe: werte.timeframe,
  }), ...hinweise].join('\n\n');
  if (!(await frageNach(frage))) return;
  const eingaben = eingabeVektor(parameterSatz());
  if (!eingaben) {
    warnen();
    return;
  }
  try {
    await rufeAuf('bot_strategie_uebertragen', { botId, eingaben, zeitrahmen: werte.timeframe });
    const bestaetigt = await rufeAuf('push_bot_config', {
      botId, leverage: werte.leverage, reservePct: werte.reserve, maxUsdt: werte.max,
    });
    await rufeAuf('set_bot_signal_profile', { botId, symbol: werte.symbol, timeframe: werte.timeframe });
    await botsNeuLaden();
    z.botApplied = {
      botId, name, leverage: bestaetigt?.leverage, reserve_pct: bestaetigt?.reserve_pct, max_usdt: bestaetigt?.max_usdt ?? null,
    };
    zeigeMeldung(`${name}: ✓ ${uebersetze('bots.transferred')}`, 'ok');
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  }
  zeichneNeu();
}

// ---------- a new bot ----------

async function telegramBereit() {
  if (!(await rufeSicher('credential_exists', { key: 'telegram_token' }, false))) return false;
  return (await rufeSicher('credential_exists', { key: 'telegram_chat_id' }, false)) === true;
}

export async function botEinrichten() {
  if (!z.botForm || !z.neu) return;
  const werte = formLesen(z.botForm);
  if (!werte) {
    warnen();
    return;
  }
  const n = z.neu;
  const name = String(n.name ?? '').trim();
  const slug = String(n.slug ?? '').trim().toLowerCase();
  const coin = muenzeGetippt(n.coin);
  if (!name || !slug || !coin || (!n.accountId && !n.dryRun)) {
    zeigeMeldung(uebersetze('optuna.bot_new_fields'), 'warn');
    return;
  }
  const konto = gewaehltesKonto();
  const teile = [];
  if (!(await telegramBereit())) teile.push(uebersetze('optuna.bot_new_no_telegram'));
  teile.push(uebersetze('optuna.bot_new_confirm', {
    name, coin, hebel: werte.leverage, reserve: reserveText(werte.reserve), max: maxText(werte.max),
    symbol: werte.symbol, timeframe: werte.timeframe, konto: konto?.name || n.accountId,
  }));
  teile.push(`${uebersetze('optuna.bot_new_margin')}: ${n.cross ? 'Cross' : 'Isolated'}\n${uebersetze(n.cross ? 'optuna.bot_new_cross_hint' : 'optuna.bot_new_isolated_hint')}`);
  if (konto?.testnet === true) teile.push(uebersetze('optuna.bot_new_testnet_note'));
  if (n.dryRun) teile.push(uebersetze('optuna.bot_new_dry_note'));
  if (!(await frageNach(teile.filter(Boolean).join('\n\n')))) return;

  z.einrichtenBusy = true;
  zeichneNeu();
  try {
    const antwort = await rufeAuf('bot_einrichten', {
      eingabe: {
        name,
        slug,
        symbol: coin,
        signalSymbol: werte.symbol,
        timeframe: werte.timeframe,
        leverage: werte.leverage,
        reservePct: werte.reserve,
        maxUsdt: werte.max,
        slPct: null,
        accountId: n.accountId,
        cross: n.cross === true,
        dryRun: n.dryRun === true,
        // The network follows the account on the server's side.
        testnet: false,
        eingaben: eingabeVektor(parameterSatz()),
      },
    });
    await botsNeuLaden();
    z.alertBot = antwort?.bot_id ?? null;
    z.neuerBot = false;
    z.neu = null;
    z.botApplied = {
      botId: antwort?.bot_id ?? null, name: antwort?.name ?? name, leverage: werte.leverage, reserve_pct: werte.reserve, max_usdt: werte.max,
    };
    zeigeMeldung(uebersetze('optuna.bot_new_done', { name: antwort?.name ?? name }), 'ok');
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler), { bleibt: true });
  }
  z.einrichtenBusy = false;
  zeichneNeu();
}

// ---------- starting ----------

export async function botStarten() {
  const a = z.botApplied;
  if (!a || a.botId !== z.alertBot) return;
  if (!(await frageNach(uebersetze('optuna.bot_start_confirm', { name: a.name })))) return;
  try {
    const antwort = await rufeAuf('send_bot_control', { botId: a.botId, action: 'start' });
    zeigeMeldung(`${a.name}: ${antwort}`, 'ok');
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  }
}
