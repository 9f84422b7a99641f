// The bot cards of the bots view in chromium against the real korvex-core,
// the file's keyring and the bot fake: states and controls, the liquidation
// warning, the status panels, the manual signal, the editor, the account
// choice and the quiet refresh. Time runs on Playwright's clock, paused, so
// the 60-second refresh happens only when a test says so. The set-up guide
// and the panel state come from other parts of the program; their /ipc calls
// are answered here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { aufruf, fakeAnfragen } from './fixture.mjs';
import {
  MINUTE, text, rufe, setzeBot, neuerBot, botsSeite, ruhe, oeffneBots, aktualisiere,
} from './bots_hilfen.mjs';

const karte = (page, id) => page.locator(`#bot-karte-${id}`);
const steuerung = (page, id) => karte(page, id).locator('.bot-steuerung button');
const rueckfrage = (page) => page.getByRole('alertdialog', { name: 'Korvex·Core' });
const namen = (aufrufe) => aufrufe.map((a) => a.name);
// Calls the page makes beside the view: the barrier's version call and the
// header's exchange poll, which runs on its own minute.
const NEBENBEI = ['get_app_version', 'boersen_status'];
const eigene = (aufrufe) => aufrufe.filter((a) => !NEBENBEI.includes(a.name));
const zeit = (ms) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, 'Z');

// The five controls as {label: enabled}, with the tooltips of Long and Short.
async function knoepfe(page, id) {
  return steuerung(page, id).evaluateAll((liste) => liste.map((k) => [k.textContent.trim(), !k.disabled, k.title]));
}

async function klickeUndWarte(page, locator) {
  await locator.click();
  await ruhe(page);
}

async function letzteMeldung(page) {
  return page.locator('#toast-host .toast').last().innerText();
}

async function leereMeldungen(page) {
  await page.evaluate(() => {
    document.querySelectorAll('.toast').forEach((toast) => toast.remove());
    document.getElementById('error-host')?.replaceChildren();
  });
}

const banner = (page) => page.locator('#error-host .error-text');

test('not configured: only the set-up cards, no refresh button; no active bot: the way to the Bot Monitor', async (t) => {
  const u = await botsSeite(t, { konfiguriert: false });
  const { page } = u;
  await neuerBot(u, 'a', 'Alpha');
  await oeffneBots(page);
  const ansicht = page.locator('section[data-ansicht="bots"]');
  assert.equal(await ansicht.locator('h1').innerText(), text('module.bots.title'));
  assert.equal(await ansicht.locator('.view-desc').innerText(), text('module.bots.desc'));
  assert.equal(await ansicht.locator('[data-action="refresh"]').count(), 0);
  assert.equal(await ansicht.locator('.bot-karte, #bots-leer').count(), 0);
  assert.deepEqual(await ansicht.locator('.card[id^="karte-"]').evaluateAll((l) => l.map((k) => k.id)), ['karte-server', 'karte-vps']);
  assert.ok(!namen(u.aufrufe).includes('vps_bot_status'), 'no bot is asked');

  // Stored, but the only bot switched off: the card that leads to the Bot Monitor.
  await rufe(page, 'save_vps_credentials', { baseUrl: u.fake, controlSecret: null, webhookSecret: null });
  const [alpha] = await rufe(page, 'get_bot_configs');
  await rufe(page, 'toggle_bot', { id: alpha.id, active: false });
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('setup'));
  await oeffneBots(page);
  assert.equal(await page.locator('#bots-leer .hint').innerText(), text('bots.no_bots'));
  await page.evaluate(() => {
    window.ziele = [];
    document.addEventListener('korvex-navigate', (e) => window.ziele.push(e.detail));
  });
  await page.locator('#bots-leer [data-action="zum-monitor"]').click();
  assert.deepEqual(await page.evaluate(() => window.ziele), [{ view: 'bot', anker: null }]);
});

test('states: unreachable, running with LONG, paused, no profile', async (t) => {
  const u = await botsSeite(t);
  const { page } = u;
  const laeuft = { running: true, paused: false, position: 'LONG', entry_px: 100, size: 1, pnl: 1, liq_price: 50 };
  const weg = await neuerBot(u, 'weg', 'Weg');
  const lang = await neuerBot(u, 'lang', 'Lang', { status: laeuft });
  const pause = await neuerBot(u, 'pause', 'Pause', { status: { running: true, paused: true, position: 'KEIN TRADE' } });
  const ohne = await neuerBot(u, 'ohne', 'Ohne', { status: { running: false, paused: false }, profil: null });
  await setzeBot(u.fake, 'weg', { verhalten: 'unauthorized' });
  await oeffneBots(page);

  const fehler = (await aufruf(page, 'vps_bot_status', { botId: weg.id })).fehler;
  assert.match(fehler, /401/);
  assert.equal(await karte(page, weg.id).locator('.bot-fehler .text-down').innerText(), text('bots.unreachable'));
  assert.equal(await karte(page, weg.id).locator('.bot-fehler .status-dot.error').count(), 1);
  assert.equal(await karte(page, weg.id).locator('.bot-fehlertext').innerText(), fehler);

  const ohneProfil = text('bots.signal_missing');
  const faelle = [
    [weg, [false, false, false, false, false], ''],
    [lang, [true, false, false, true, true], ''],
    [pause, [true, true, true, true, false], ''],
    [ohne, [true, false, false, false, false], ohneProfil],
  ];
  for (const [bot, frei, titel] of faelle) {
    const liste = await knoepfe(page, bot.id);
    assert.deepEqual(liste.map(([name]) => name), ['▶ Start', '▲ Long', '▼ Short', '⏹ Stop', '🔄 Reverse'], bot.name);
    assert.deepEqual(liste.map(([, an]) => an), frei, bot.name);
    assert.deepEqual([liste[1][2], liste[2][2]], [titel, titel], bot.name);
  }
  assert.equal(await karte(page, lang.id).locator('[data-panel="status"] .bot-panel-wert').innerText(), 'ONLINE');
  assert.equal(await karte(page, pause.id).locator('[data-panel="status"] .bot-panel-wert').innerText(), 'PAUSIERT');
  assert.equal(await karte(page, ohne.id).locator('[data-panel="status"] .bot-panel-wert').innerText(), 'GESTOPPT');
  assert.equal(await karte(page, lang.id).locator('[data-panel="position"] .badge-long').innerText(), 'LONG');
});

test('liquidation warning: share of the way, critical level, cross and isolated, Cancel sends nothing', async (t) => {
  const u = await botsSeite(t);
  const { page, aufrufe } = u;
  const basis = { running: true, paused: false, position: 'LONG', entry_px: 100, liq_price: 80, size: 1, margin_mode: 'isolated' };
  const bot = await neuerBot(u, 'bot', 'Liq', { status: { ...basis, pnl: -12 } });
  await oeffneBots(page);
  const faelle = [
    { status: { ...basis, pnl: -12 }, art: 'achtung', kopf: text('bots.schutz_kopf_1', { p: 60 }), liq: '80', knoepfe: 2 },
    { status: { ...basis, pnl: -16 }, art: 'kritisch', kopf: text('bots.schutz_kopf_2', { p: 80 }), liq: '80', knoepfe: 2 },
    { status: { ...basis, pnl: -12, liq_price: 80.123456 }, art: 'achtung', kopf: text('bots.schutz_kopf_1', { p: 60 }), liq: '80.123', knoepfe: 2 },
    { status: { ...basis, pnl: -16, margin_mode: 'cross' }, art: 'kritisch', kopf: text('bots.schutz_kopf_2', { p: 80 }), liq: '80', knoepfe: 1 },
    { status: { ...basis, position: 'SHORT', liq_price: 130, pnl: -18 }, art: 'achtung', kopf: text('bots.schutz_kopf_1', { p: 60 }), liq: '130', knoepfe: 2 },
    { status: { ...basis, pnl: -9 }, art: null },
    { status: { ...basis, pnl: -12, liq_price: 100 }, art: null },
    { status: { ...basis, pnl: -12, position: 'KEIN TRADE' }, art: null },
  ];
  for (const fall of faelle) {
    await setzeBot(u.fake, 'bot', { status: fall.status });
    await aktualisiere(page);
    const schutz = karte(page, bot.id).locator('.bot-schutz');
    const name = JSON.stringify(fall.status);
    if (fall.art === null) {
      assert.equal(await schutz.count(), 0, name);
      continue;
    }
    assert.equal(await schutz.getAttribute('data-schutz'), fall.art, name);
    assert.equal(await schutz.locator('.bot-schutz-kopf').innerText(), fall.kopf, name);
    const cross = fall.status.margin_mode === 'cross';
    assert.equal(await schutz.locator('p').first().innerText(), text(cross ? 'bots.schutz_nichts_cross' : 'bots.schutz_nichts_iso', { liq: fall.liq }), name);
    assert.equal(await schutz.locator('p.hint').innerText(), text(cross ? 'bots.schutz_wege_cross' : 'bots.schutz_wege_iso'), name);
    const befehle = await schutz.locator('button').evaluateAll((l) => l.map((k) => k.dataset.befehl));
    assert.deepEqual(befehle, fall.knoepfe === 2 ? ['marge_nachlegen', 'haelfte_schliessen'] : ['haelfte_schliessen'], name);
  }

  // Cancel in either question: nothing sent, the card not marked.
  await setzeBot(u.fake, 'bot', { status: { ...basis, pnl: -12 } });
  await aktualisiere(page);
  for (const [befehl, schluessel] of [['marge_nachlegen', 'bots.schutz_confirm_nachlegen'], ['haelfte_schliessen', 'bots.schutz_confirm_haelfte']]) {
    aufrufe.length = 0;
    await karte(page, bot.id).locator(`.bot-schutz [data-befehl="${befehl}"]`).click();
    await rueckfrage(page).waitFor();
    assert.match(await rueckfrage(page).innerText(), new RegExp(text(schluessel, { name: 'Liq' }).split('\n')[0].replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
    await page.keyboard.press('Escape');
    await rueckfrage(page).waitFor({ state: 'detached' });
    await ruhe(page);
    assert.deepEqual(namen(aufrufe).filter((n) => n.startsWith('send_') || n === 'vps_bot_status'), [], befehl);
  }
  // OK on the half close: the action goes out, then the status is read again.
  aufrufe.length = 0;
  await karte(page, bot.id).locator('.bot-schutz [data-befehl="haelfte_schliessen"]').click();
  await rueckfrage(page).getByRole('button', { name: 'OK' }).click();
  await page.locator('#toast-host .toast', { hasText: 'Liq: Keine offene Position' }).waitFor();
  await ruhe(page);
  assert.deepEqual(eigene(aufrufe).map((a) => [a.name, a.args]), [
    ['send_bot_control', { botId: bot.id, action: 'haelfte_schliessen' }],
    ['vps_bot_status', { botId: bot.id }],
  ]);
});

test('panels: heartbeat age and colour, key expiry, weekly verdict without comparison, settlement currency', async (t) => {
  const u = await botsSeite(t);
  const { page } = u;
  const konto = await rufe(page, 'hl_account_add', { name: 'Haupt' });
  const zweites = await rufe(page, 'hl_account_add', { name: 'Zweit' });
  const heute = new Date();
  const tag = (n) => {
    const d = new Date(heute.getFullYear(), heute.getMonth(), heute.getDate() + n);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  };
  await rufe(page, 'hl_account_set_valid_until', { id: konto, date: tag(0) });
  await rufe(page, 'hl_account_set_valid_until', { id: zweites, date: tag(12) });
  const faelle = [
    { slug: 'jung', status: { heartbeat: zeit(u.jetzt - 59_000), balance: 10, boerse: 'binance' }, konto },
    { slug: 'alt', status: { heartbeat: zeit(u.jetzt - 130_000), balance: 10, boerse: 'Hyperliquid', pruefung: { stufe: 'traegt', geprueft: '2026-12-13T07:00:00Z' } }, konto: zweites },
    { slug: 'ohne', status: { balance: 10, waehrung: 'eur' }, konto: null },
    { slug: 'leer', status: { balance: 10 }, konto: null },
  ];
  const bots = [];
  for (const fall of faelle) {
    const bot = await neuerBot(u, fall.slug, fall.slug, { status: { running: false, paused: false, ...fall.status } });
    if (fall.konto) await rufe(page, 'set_bot_account', { botId: bot.id, accountId: fall.konto });
    bots.push(bot);
  }
  await oeffneBots(page);
  const panel = (bot, name) => karte(page, bot.id).locator(`[data-panel="${name}"]`);
  const wertKlasse = (bot) => panel(bot, 'heartbeat').locator('.bot-panel-wert span').evaluate((s) => [s.textContent, s.className]);

  assert.deepEqual(await wertKlasse(bots[0]), [text('bots.sec_ago', { sec: 59 }), 'text-up']);
  assert.equal(await panel(bots[0], 'heartbeat').locator('.hint').innerText(), text('bots.heartbeat_ok'));
  assert.deepEqual(await wertKlasse(bots[1]), ['vor 2min', 'text-down']);
  assert.equal(await panel(bots[1], 'heartbeat').locator('.hint').innerText(), text('bots.heartbeat_warn'));
  assert.equal(await panel(bots[2], 'heartbeat').locator('.bot-panel-wert').innerText(), '—');

  // Currency: the bot's own, else USDT away from Hyperliquid, else USDC.
  const guthaben = await Promise.all(bots.map((b) => panel(b, 'balance').locator('.bot-panel-wert').innerText()));
  assert.deepEqual(guthaben, ['10,00 USDT', '10,00 USDC', '10,00 EUR', '10,00 USDC']);

  // Expiry: 0 days is expired, 12 days counts down; without an account no line.
  const ablauf = (bot) => karte(page, bot.id).locator('.bot-ablauf');
  assert.match(await ablauf(bots[0]).innerText(), new RegExp(`^API-SCHLÜSSEL · ABLAUF ${text('bots.expiry_expired')} · \\d\\d\\.\\d\\d\\.\\d{4}$`));
  assert.match(await ablauf(bots[1]).innerText(), /^API-SCHLÜSSEL · ABLAUF noch 12 Tage · \d\d\.\d\d\.\d{4}$/);
  assert.equal(await ablauf(bots[2]).count(), 0);

  // A verdict without comparison: 90 days and zeros.
  const pruefung = karte(page, bots[1].id).locator('.bot-pruefung');
  assert.equal(await pruefung.locator('.bot-pruefung-kopf').innerText(), 'Wochenprüfung 13.12.2026 — Einstellung trägt');
  assert.equal(await pruefung.locator('.hint').innerText(),
    'Letzte 90 Tage: 0 Trades, PF 0,00, Ergebnis 0,0 % ohne Hebel, größter Zwischenverlust 0,0 % (mit Hebel 0,0 %).');
  assert.equal(await karte(page, bots[0].id).locator('.bot-pruefung').count(), 0);
});

test('manual Short while stopped and flat: question, start, then the signal; an unreadable status sends nothing', async (t) => {
  const u = await botsSeite(t);
  const { page, aufrufe } = u;
  const bot = await neuerBot(u, 'bot', 'Haupt');
  await oeffneBots(page);
  const short = karte(page, bot.id).locator('[data-richtung="SHORT"]');
  aufrufe.length = 0;
  await short.click();
  await rueckfrage(page).waitFor();
  assert.match(await rueckfrage(page).innerText(), /SHORT für Haupt wirklich öffnen\?/);
  await rueckfrage(page).getByRole('button', { name: 'OK' }).click();
  await page.locator('#toast-host .toast', { hasText: 'Haupt: SHORT — ok' }).waitFor();
  await ruhe(page);
  assert.deepEqual(eigene(aufrufe).map((a) => [a.name, a.args]), [
    ['vps_bot_status', { botId: bot.id }],
    ['send_bot_control', { botId: bot.id, action: 'start' }],
    ['send_bot_signal', { botId: bot.id, direction: 'SHORT' }],
    ['vps_bot_status', { botId: bot.id }],
  ]);
  const steuer = (await fakeAnfragen(u.fake)).filter((a) => a.path === '/bot/control').map((a) => JSON.parse(a.body).action);
  assert.deepEqual(steuer, ['start', 'short']);

  // The status cannot be read: the banner, nothing sent.
  await leereMeldungen(page);
  await setzeBot(u.fake, 'bot', { verhalten: 'close' });
  aufrufe.length = 0;
  await klickeUndWarte(page, karte(page, bot.id).locator('[data-richtung="LONG"]'));
  assert.equal(await banner(page).innerText(), `⚠ ${text('bots.signal_no_status')}`);
  assert.deepEqual(namen(eigene(aufrufe)), ['vps_bot_status']);
  assert.equal(await rueckfrage(page).count(), 0);
});

test('control: a reply text in an ok toast; a refusal for the password in the banner, never as success', async (t) => {
  const u = await botsSeite(t);
  const { page } = u;
  const bot = await neuerBot(u, 'bot', 'Haupt');
  await oeffneBots(page);
  await klickeUndWarte(page, karte(page, bot.id).locator('[data-befehl="start"]'));
  assert.equal(await letzteMeldung(page), 'Haupt: Bot gestartet');
  assert.equal(await page.locator('#toast-host .toast-ok').count(), 1);
  assert.equal(await karte(page, bot.id).locator('[data-panel="status"] .bot-panel-wert').innerText(), 'ONLINE');

  await leereMeldungen(page);
  await rufe(page, 'store_credential', { key: 'vps_control_secret', value: 'ein-anderes-passwort-12345' });
  await klickeUndWarte(page, karte(page, bot.id).locator('[data-befehl="stop"]'));
  assert.match(await banner(page).innerText(), /^⚠ .*Steuer-Passwort/);
  assert.equal(await page.locator('#toast-host .toast').count(), 0);
});

test('editor: decimal comma, empty cap, missing values, confirmed values, profile, quiet refresh keeps typing', async (t) => {
  const u = await botsSeite(t);
  const { page, aufrufe } = u;
  const bot = await neuerBot(u, 'bot', 'Haupt', { profil: null });
  await oeffneBots(page);
  await karte(page, bot.id).locator('[data-action="bot-editor"]').click();
  const feld = (name) => page.locator(`[data-editor="${bot.id}"][data-feld="${name}"]`);
  const uebertragen = karte(page, bot.id).locator('[data-action="bot-uebertragen"]');
  // Text fields for decimals: a typed comma must survive.
  assert.deepEqual(await feld('reserve').evaluate((f) => [f.type, f.inputMode]), ['text', 'decimal']);
  // Prefilled from the status (the fake starts with leverage 3).
  assert.equal(await feld('leverage').inputValue(), '3');
  assert.equal(await karte(page, bot.id).locator('[data-hinweis="transfer"]').innerText(), 'Gilt ab dem nächsten Signal, auch nach einem Neustart.');

  const falsch = [
    ['5', '', ''],
    ['', '10', ''],
    ['5', '10', '0'],
    ['5', '10', '-3'],
    ['fünf', '10', ''],
  ];
  for (const [hebel, reserve, grenze] of falsch) {
    await leereMeldungen(page);
    aufrufe.length = 0;
    await feld('leverage').fill(hebel);
    await feld('reserve').fill(reserve);
    await feld('max').fill(grenze);
    await klickeUndWarte(page, uebertragen);
    assert.equal(await letzteMeldung(page), text('bots.params_missing'), `${hebel}/${reserve}/${grenze}`);
    assert.ok(!namen(aufrufe).includes('push_bot_config'));
  }

  aufrufe.length = 0;
  await feld('leverage').fill(' 5 ');
  await feld('reserve').fill('12,5');
  await feld('max').fill('');
  await klickeUndWarte(page, uebertragen);
  assert.deepEqual(aufrufe.find((a) => a.name === 'push_bot_config').args, { botId: bot.id, leverage: 5, reservePct: 12.5, maxUsdt: null });
  assert.equal(await letzteMeldung(page), `Haupt: ✓ ${text('bots.transferred')}`);
  const config = (await fakeAnfragen(u.fake)).filter((a) => a.path === '/bot/config').map((a) => JSON.parse(a.body));
  assert.deepEqual(config.map((c) => [c.leverage, c.reserve_pct, c.max_usdt]), [[5, 12.5, null]]);
  // The confirmed values show at the next redraw of the view.
  await aktualisiere(page);
  assert.deepEqual([await feld('leverage').inputValue(), await feld('reserve').inputValue(), await feld('max').inputValue()], ['5', '12.5', '']);

  // The signal profile: stored, read back, Long and Short free.
  await feld('signalSymbol').fill('ETHUSDT');
  await feld('signalTimeframe').fill('240');
  await klickeUndWarte(page, karte(page, bot.id).locator('[data-action="bot-profil"]'));
  assert.equal(await letzteMeldung(page), text('bots.signal_saved'));
  const [zeile] = await rufe(page, 'get_bot_configs');
  assert.deepEqual([zeile.signal_symbol, zeile.signal_timeframe], ['ETHUSDT', '240']);
  assert.equal(await karte(page, bot.id).locator('[data-richtung="LONG"]').isEnabled(), true);
  assert.match(await karte(page, bot.id).locator('.bot-info').innerText(), /^▶ ETHUSDT · 4h · 5x Hebel/);

  // The quiet refresh every minute draws the status area alone: the typed
  // text and the open editor stay, the same input element included.
  await feld('leverage').fill('7');
  await page.evaluate((id) => { window.altesFeld = document.querySelector(`[data-editor="${id}"][data-feld="leverage"]`); }, bot.id);
  await setzeBot(u.fake, 'bot', { status: { running: true, paused: false, position: 'KEIN TRADE', leverage: 9 } });
  aufrufe.length = 0;
  const gelesen = page.waitForResponse((a) => a.url().endsWith('/ipc/vps_bot_status'));
  await page.clock.runFor(MINUTE);
  await gelesen;
  await ruhe(page);
  assert.deepEqual(namen(eigene(aufrufe)), ['vps_bot_status']);
  assert.equal(await karte(page, bot.id).locator('[data-panel="status"] .bot-panel-wert').innerText(), 'ONLINE');
  assert.equal(await feld('leverage').inputValue(), '7');
  assert.equal(await page.evaluate((id) => window.altesFeld === document.querySelector(`[data-editor="${id}"][data-feld="leverage"]`), bot.id), true);
  // Leaving the view stops the timer.
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('setup'));
  aufrufe.length = 0;
  await page.clock.runFor(3 * MINUTE);
  await ruhe(page);
  assert.ok(!namen(aufrufe).includes('vps_bot_status'));
});

test('account choice: saved, or rolled back with the banner when the command refuses', async (t) => {
  const u = await botsSeite(t);
  const { page } = u;
  const haupt = await rufe(page, 'hl_account_add', { name: 'Haupt' });
  const weg = await rufe(page, 'hl_account_add', { name: 'Weg' });
  const bot = await neuerBot(u, 'bot', 'Bot');
  await oeffneBots(page);
  const wahl = karte(page, bot.id).locator('[data-konto-wahl]');
  assert.deepEqual(await wahl.locator('option').allInnerTexts(), ['Kein Konto', 'Unterkonto 1', 'Haupt', 'Weg']);
  assert.equal(await wahl.inputValue(), '');
  await wahl.selectOption(haupt);
  await ruhe(page);
  assert.equal(await letzteMeldung(page), text('bots.account_saved'));
  assert.equal((await rufe(page, 'get_bot_configs'))[0].account_id, haupt);

  // The account is gone behind the view's back: the choice returns.
  await rufe(page, 'hl_account_remove', { id: weg });
  await wahl.selectOption(weg);
  await ruhe(page);
  assert.match(await banner(page).innerText(), new RegExp(`^⚠ ${text('hl_account.bot_account_set_error')} \\S`));
  assert.equal(await wahl.inputValue(), haupt);
  assert.equal((await rufe(page, 'get_bot_configs'))[0].account_id, haupt);
});

test('full refresh: every bot asked at once, the view drawn once at the end; update asks first and reads the status after', async (t) => {
  const u = await botsSeite(t);
  const { page, aufrufe } = u;
  const a = await neuerBot(u, 'bot', 'Alpha');
  const b = await neuerBot(u, 'b', 'Beta', { status: { running: true, paused: false } });
  // Beta's answer is held until Alpha's has come back.
  let gib;
  const frei = new Promise((r) => { gib = r; });
  const gefragt = [];
  await page.route('**/ipc/vps_bot_status', async (route) => {
    gefragt.push(route.request().postDataJSON().botId);
    if (route.request().postDataJSON().botId === b.id) await frei;
    await route.fallback();
  });
  const alphaDa = page.waitForResponse((r) => r.url().endsWith('/ipc/vps_bot_status') && r.request().postDataJSON().botId === a.id);
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('bots'));
  await alphaDa;
  assert.deepEqual(gefragt.sort(), [a.id, b.id].sort(), 'both asked before either answer is drawn');
  // A few turns of the page's own task queue to handle Alpha's answer: the
  // paused clock holds animation frames and timers, but not messages.
  await page.evaluate(() => new Promise((fertig) => {
    const kanal = new MessageChannel();
    let runden = 0;
    kanal.port1.onmessage = () => (++runden < 10 ? kanal.port2.postMessage(0) : fertig());
    kanal.port2.postMessage(0);
  }));
  assert.equal(await karte(page, a.id).locator('.bot-status').innerText(), text('common.loading'));
  assert.equal(await page.locator('section[data-ansicht="bots"] [data-action="refresh"]').innerText(), text('common.loading'));
  gib();
  await page.waitForFunction(() => !document.querySelector('section[data-ansicht="bots"] [data-action="refresh"][disabled]'));
  await ruhe(page);
  assert.equal(await karte(page, a.id).locator('[data-panel="status"] .bot-panel-wert').innerText(), 'GESTOPPT');
  assert.equal(await karte(page, b.id).locator('[data-panel="status"] .bot-panel-wert').innerText(), 'ONLINE');

  // Update: Cancel sends nothing; OK runs it, its refusal in the banner, then the status.
  await karte(page, a.id).locator('[data-action="bot-aktualisieren"]').click();
  await rueckfrage(page).waitFor();
  assert.match(await rueckfrage(page).innerText(), /„Alpha“ auf den Stand dieser App bringen\?/);
  aufrufe.length = 0;
  await page.keyboard.press('Escape');
  await rueckfrage(page).waitFor({ state: 'detached' });
  await ruhe(page);
  assert.deepEqual(namen(eigene(aufrufe)), []);
  await karte(page, a.id).locator('[data-action="bot-aktualisieren"]').click();
  await rueckfrage(page).getByRole('button', { name: 'OK' }).click();
  await banner(page).waitFor();
  await ruhe(page);
  const ablehnung = (await aufruf(page, 'bot_aktualisieren', { id: a.id })).fehler;
  assert.ok(ablehnung);
  assert.equal(await banner(page).innerText(), `⚠ ${ablehnung}`);
  assert.deepEqual(aufrufe.filter((x) => ['bot_aktualisieren', 'vps_bot_status'].includes(x.name)).map((x) => [x.name, x.args]).slice(0, 2), [
    ['bot_aktualisieren', { id: a.id }],
    ['vps_bot_status', { botId: a.id }],
  ]);
  assert.equal(await karte(page, a.id).locator('[data-action="bot-aktualisieren"]').isEnabled(), true);
});
