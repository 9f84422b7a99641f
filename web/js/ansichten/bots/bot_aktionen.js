// What the bot cards do: refreshes of every card, the controls, the manual
// signal, the risk settings and the signal profile, the update and the
// account choice. Each action gets the view's context {zustand, zeichne,
// zeichneBereich(id), element}.
import {
  rufeAuf, rufeSicher, zeigeFehler, zeigeMeldung, frageNach, uebersetze, geheZu,
} from '../../seite.js';
import { karteVon, editorVon } from './bot_karte.js';
import { feldZahl, position } from './bot_werte.js';
import { fehlerText } from './server_karte.js';

export const AUTO_REFRESH_MS = 60_000;

function botMit(zustand, element) {
  const id = Number(element?.dataset.bot);
  return zustand.bots.find((bot) => bot.id === id) ?? null;
}

// A status answer: the card takes it, and empty leverage and reserve
// fields of the editor take the bot's values.
function nimmStatus(zustand, bot, status) {
  const karte = karteVon(zustand, bot.id);
  karte.status = status;
  karte.error = null;
  const e = editorVon(zustand, bot);
  if (e.leverage === '' && typeof status?.leverage === 'number' && status.leverage !== 0) e.leverage = String(status.leverage);
  if (e.reserve === '' && typeof status?.reserve_pct === 'number' && status.reserve_pct !== 0) e.reserve = String(status.reserve_pct);
}

async function leseStatus(zustand, bot) {
  const karte = karteVon(zustand, bot.id);
  try {
    nimmStatus(zustand, bot, await rufeAuf('vps_bot_status', { botId: bot.id }));
  } catch (fehler) {
    karte.status = null;
    karte.error = fehlerText(fehler);
  }
  karte.expiry = zustand.konten.find((konto) => konto.id === bot.account_id)?.api_ablauf ?? null;
}

// Every bot at once; the view is drawn at the start and once at the end.
export async function volleAuffrischung(zustand, zeichne) {
  zustand.busy = true;
  zeichne();
  try {
    await Promise.all(zustand.bots.map((bot) => leseStatus(zustand, bot)));
  } finally {
    zustand.busy = false;
    zeichne();
  }
}

// Without the busy state; each card's status area is drawn as its answer
// comes in, and empty editor fields that are on the page take the values.
export async function stilleAuffrischung(zustand, zeichneBereich) {
  await Promise.all(zustand.bots.map(async (bot) => {
    await leseStatus(zustand, bot);
    zeichneBereich(bot.id);
    const e = editorVon(zustand, bot);
    for (const name of ['leverage', 'reserve']) {
      const feld = document.querySelector(`[data-editor="${bot.id}"][data-feld="${name}"]`);
      if (feld && feld.value === '') feld.value = e[name];
    }
  }));
}

// Busy on or off: the status area is drawn again, the card's other buttons
// follow without touching the editor's fields.
function markiere(zustand, bot, an, zeichneBereich) {
  karteVon(zustand, bot.id).busy = an;
  zeichneBereich(bot.id);
  document.querySelectorAll(`#bot-karte-${bot.id} [data-karten-busy]`).forEach((knopf) => { knopf.disabled = an; });
}

async function abschluss(zustand, bot, zeichneBereich) {
  await leseStatus(zustand, bot);
  markiere(zustand, bot, false, zeichneBereich);
}

const BESTAETIGUNG = { marge_nachlegen: 'bots.schutz_confirm_nachlegen', haelfte_schliessen: 'bots.schutz_confirm_haelfte' };

async function steuere({ zustand, zeichneBereich, element }) {
  const bot = botMit(zustand, element);
  const befehl = element.dataset.befehl;
  if (!bot || !befehl) return;
  if (BESTAETIGUNG[befehl] && !(await frageNach(uebersetze(BESTAETIGUNG[befehl], { name: bot.name })))) return;
  markiere(zustand, bot, true, zeichneBereich);
  try {
    const antwort = await rufeAuf('send_bot_control', { botId: bot.id, action: befehl });
    zeigeMeldung(`${bot.name}: ${antwort}`, 'ok');
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  }
  await abschluss(zustand, bot, zeichneBereich);
}

// Never sent on an unreadable status, into an open trade of a running bot,
// or after a start that failed.
async function signal({ zustand, zeichneBereich, element }) {
  const bot = botMit(zustand, element);
  const richtung = element.dataset.richtung;
  if (!bot || (richtung !== 'LONG' && richtung !== 'SHORT')) return;
  let status;
  try {
    status = await rufeAuf('vps_bot_status', { botId: bot.id });
  } catch {
    zeigeFehler(uebersetze('bots.signal_no_status'));
    return;
  }
  const offen = position(status);
  if (status?.running === true && (offen === 'LONG' || offen === 'SHORT')) {
    zeigeFehler(uebersetze('bots.signal_already_running', { position: offen }));
    return;
  }
  if (!(await frageNach(uebersetze('bots.signal_confirm', { direction: richtung, name: bot.name })))) return;
  markiere(zustand, bot, true, zeichneBereich);
  try {
    await rufeAuf('send_bot_control', { botId: bot.id, action: 'start' });
    const antwort = await rufeAuf('send_bot_signal', { botId: bot.id, direction: richtung });
    zeigeMeldung(`${bot.name}: ${richtung} — ${antwort}`, 'ok');
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  }
  await abschluss(zustand, bot, zeichneBereich);
}

async function uebertrage({ zustand, zeichneBereich, element }) {
  const bot = botMit(zustand, element);
  if (!bot) return;
  const e = editorVon(zustand, bot);
  const hebel = feldZahl(e.leverage);
  const reserve = feldZahl(e.reserve);
  const ohneGrenze = e.max.trim() === '';
  const grenze = ohneGrenze ? null : feldZahl(e.max);
  if (!Number.isFinite(hebel) || !Number.isFinite(reserve) || (!ohneGrenze && !(grenze > 0))) {
    zeigeMeldung(uebersetze('bots.params_missing'), 'warn');
    return;
  }
  markiere(zustand, bot, true, zeichneBereich);
  try {
    const werte = await rufeAuf('push_bot_config', {
      botId: bot.id, leverage: hebel, reservePct: reserve, maxUsdt: grenze,
    });
    e.leverage = String(werte?.leverage ?? '');
    e.reserve = String(werte?.reserve_pct ?? '');
    e.max = werte?.max_usdt === null || werte?.max_usdt === undefined ? '' : String(werte.max_usdt);
    zeigeMeldung(`${bot.name}: ✓ ${uebersetze('bots.transferred')}`, 'ok');
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  }
  await abschluss(zustand, bot, zeichneBereich);
}

async function merkeProfil({ zustand, zeichne, element }) {
  const bot = botMit(zustand, element);
  if (!bot) return;
  const e = editorVon(zustand, bot);
  try {
    await rufeAuf('set_bot_signal_profile', { botId: bot.id, symbol: e.signalSymbol, timeframe: e.signalTimeframe });
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
    return;
  }
  const zeilen = await rufeSicher('get_bot_configs', {}, []);
  if (Array.isArray(zeilen)) {
    zustand.registriert = zeilen;
    zustand.bots = zeilen.filter((zeile) => zeile?.active === true);
  }
  const neu = zustand.bots.find((zeile) => zeile.id === bot.id);
  if (neu) {
    e.signalSymbol = String(neu.signal_symbol ?? '');
    e.signalTimeframe = String(neu.signal_timeframe ?? '');
  }
  zeigeMeldung(uebersetze('bots.signal_saved'), 'ok');
  zeichne();
}

async function aktualisiere({ zustand, zeichne, element }) {
  const bot = botMit(zustand, element);
  if (!bot) return;
  if (!(await frageNach(uebersetze('bots.aktualisieren_confirm', { name: bot.name })))) return;
  karteVon(zustand, bot.id).busy = true;
  zeichne();
  try {
    await rufeAuf('bot_aktualisieren', { id: bot.id });
    zeigeMeldung(uebersetze('bots.aktualisiert', { name: bot.name }), 'ok');
  } catch (fehler) {
    zeigeFehler(fehlerText(fehler));
  }
  await leseStatus(zustand, bot);
  karteVon(zustand, bot.id).busy = false;
  zeichne();
}

function schalteEditor({ zustand, zeichne, element }) {
  const bot = botMit(zustand, element);
  if (!bot) return;
  const e = editorVon(zustand, bot);
  e.open = !e.open;
  zeichne();
}

// A typed field is kept at once, so any redraw shows it again.
export function merkeFeld(zustand, element) {
  const bot = botMit(zustand, { dataset: { bot: element.dataset.editor } });
  if (!bot) return;
  editorVon(zustand, bot)[element.dataset.feld] = element.value;
}

export async function waehleKonto(zustand, element) {
  const bot = botMit(zustand, { dataset: { bot: element.dataset.kontoWahl } });
  if (!bot) return;
  const vorher = bot.account_id ?? null;
  const neu = element.value === '' ? null : element.value;
  try {
    await rufeAuf('set_bot_account', { botId: bot.id, accountId: neu });
    bot.account_id = neu;
    zeigeMeldung(uebersetze('bots.account_saved'), 'ok');
  } catch (fehler) {
    element.value = vorher ?? '';
    zeigeFehler(`${uebersetze('hl_account.bot_account_set_error')} ${fehlerText(fehler)}`);
  }
}

export const BOT_AKTIONEN = Object.freeze({
  'bot-steuern': steuere,
  'bot-signal': signal,
  'bot-uebertragen': uebertrage,
  'bot-profil': merkeProfil,
  'bot-aktualisieren': aktualisiere,
  'bot-editor': schalteEditor,
  'zum-monitor': () => geheZu('bot'),
  refresh: ({ zustand, zeichne }) => (zustand.busy ? null : volleAuffrischung(zustand, zeichne)),
});
