// The scan view's hand-over of a result to a bot. The report comes from
// korvex-core and the fake scan service; the bot commands are answered in the
// browser and every request is recorded. One hand-over goes to the fake TLS
// bot through korvex-core.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  starteFake, fakeAnfragen, ladeBridge, aufruf, gemeinsamerSchluesselbund,
} from './fixture.mjs';
import { warteAufRuhe, ladeNeu } from './page_hilfen.mjs';
import {
  umgebung, oeffneScan, args, PARAMETER, ergebnisRecord, ergebnisNachLauf,
} from './scan_hilfen.mjs';
import { GEHEIM, setzeBot, rufe } from './bots_hilfen.mjs';

const json = (wert) => ({ status: 200, contentType: 'application/json', body: JSON.stringify(wert) });
const fehler = (text) => ({ status: 500, contentType: 'application/json', body: JSON.stringify(text) });
const VEKTOR = Object.values(PARAMETER);

const BOTS = [
  { id: 7, name: 'Alpha', account_id: 'k1', signal_symbol: 'SOLUSDT' },
  { id: 8, name: 'Beta', account_id: null, signal_symbol: null },
];

// The page with an accepted result and its report; the bot commands answered
// from `s`, which a test changes as it goes.
async function uebergabeSeite(t, teile = {}) {
  const u = await umgebung(t, teile.umgebung);
  const { page } = u;
  const s = {
    bots: BOTS, konten: [], status: json({ position: 'FLAT' }), push: null, einrichten: null, telegram: [false, false],
    hebel: 27.4, tag: 1, ...teile,
  };
  await page.route('**/ipc/get_bot_configs', (r) => r.fulfill(json(s.bots)));
  await page.route('**/ipc/hl_account_list', (r) => r.fulfill(json(s.konten)));
  await page.route('**/ipc/vps_bot_status', (r) => r.fulfill(s.status));
  await page.route('**/ipc/bot_strategie_uebertragen', (r) => r.fulfill(json(null)));
  await page.route('**/ipc/push_bot_config', (r) => {
    const a = JSON.parse(r.request().postData());
    r.fulfill(s.push ?? json({ leverage: a.leverage, reserve_pct: a.reservePct, max_usdt: a.maxUsdt }));
  });
  await page.route('**/ipc/set_bot_signal_profile', (r) => r.fulfill(json(null)));
  await page.route('**/ipc/send_bot_control', (r) => r.fulfill(json('Bot läuft')));
  await page.route('**/ipc/credential_exists', (r) => {
    const { key } = JSON.parse(r.request().postData());
    r.fulfill(json(key === 'telegram_token' ? s.telegram[0] : s.telegram[1]));
  });
  await page.route('**/ipc/bot_einrichten', (r) => r.fulfill(s.einrichten ?? json({ bot_id: 12, name: 'GOLD Bot', slug: 'gold' })));
  // The real report with the leverage and day this test wants.
  await page.route('**/ipc/build_report', async (r) => {
    const antwort = await r.fetch();
    const bericht = await antwort.json();
    r.fulfill({ response: antwort, json: { ...bericht, empfohlener_hebel: s.hebel, erstellt: `2026-01-${String(s.tag).padStart(2, '0')}` } });
  });
  await ergebnisNachLauf(page, u.scan, 1, ergebnisRecord());
  await page.locator('#bot-werte').waitFor({ timeout: 30_000 });
  await warteAufRuhe(page);
  return { ...u, s };
}

const wert = (page, id) => page.inputValue(`#${id}`);
async function tippe(page, id, text) {
  await page.fill(`#${id}`, text);
}

// Clicks `aktion`, answers the confirmation with `antwort` and gives its text.
async function bestaetige(page, aktion, antwort) {
  await page.click(`[data-action="${aktion}"]`);
  const dialog = page.locator('.kvc-dialog');
  await dialog.waitFor();
  const text = await dialog.locator('p').textContent();
  await dialog.locator(`[data-antwort="${antwort}"]`).click();
  await warteAufRuhe(page);
  return text;
}

const botAufrufe = (aufrufe) => aufrufe
  .filter((a) => ['vps_bot_status', 'bot_strategie_uebertragen', 'push_bot_config', 'set_bot_signal_profile', 'bot_einrichten', 'send_bot_control'].includes(a.name));

test('the values form: leverage from the report, reserve 15, the signal forms, refilled by a new report', async (t) => {
  const { page, s } = await uebergabeSeite(t);
  assert.equal(await wert(page, 'optuna-bot-hebel'), '20', '27.4 is capped');
  assert.equal(await wert(page, 'optuna-bot-reserve'), '15');
  assert.equal(await wert(page, 'optuna-bot-max'), '');
  assert.equal(await page.getAttribute('#optuna-bot-max', 'placeholder'), 'keine Grenze');
  assert.equal(await wert(page, 'optuna-bot-symbol'), 'SOL');
  assert.equal(await wert(page, 'optuna-bot-timeframe'), '60');
  assert.equal(await page.locator('#scan-bericht .bot-werte .begriff-knopf').count(), 3);
  assert.deepEqual(await page.locator('#scan-bericht .bot-werte .begriff-knopf').evaluateAll((k) => k.map((e) => e.dataset.begriff)), ['hebel', 'reserve', 'hoechster_einsatz']);
  // Scroll events come with the next frames: the button's own scrolling passes first.
  const knopf = page.locator('.bot-werte .begriff-knopf[data-begriff="reserve"]');
  await knopf.scrollIntoViewIfNeeded();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await knopf.click();
  assert.match(await page.locator('.begriff-blase').textContent(), /Geld, das auf dem Konto bleibt/);
  assert.equal(await page.locator('[data-action="bot-apply"]').isDisabled(), true, 'no bot chosen');

  // Typed values survive a drawing of the view; the same report keeps them.
  await tippe(page, 'optuna-bot-reserve', '12,5');
  await page.selectOption('#optuna-alert-bot', '7');
  assert.equal(await wert(page, 'optuna-bot-reserve'), '12,5');

  s.hebel = 0.4;
  s.tag = 2;
  await page.click('[data-action="bericht-bauen"]');
  await page.locator('#optuna-bot-hebel[value="1"]').waitFor({ timeout: 30_000 });
  assert.equal(await wert(page, 'optuna-bot-reserve'), '15', 'a new report fills the form again');
});

test('handing over to a running bot: checks, notes, confirmation, the three calls in order, starting', async (t) => {
  const { page, s, aufrufe } = await uebergabeSeite(t);
  await page.selectOption('#optuna-alert-bot', '7');
  assert.equal(await page.locator('[data-action="bot-start"]').isDisabled(), true);

  // A leverage that is not whole only warns.
  await tippe(page, 'optuna-bot-hebel', '2,5');
  await page.click('[data-action="bot-apply"]');
  await page.locator('.toast-warn:text-matches("Bitte Hebel, Reserve, Symbol und Zeitrahmen ausfüllen")').waitFor();
  assert.equal(botAufrufe(aufrufe).length, 0);

  // An unreadable status stops before anything is sent.
  await tippe(page, 'optuna-bot-hebel', '3,0');
  s.status = fehler('Bot antwortet nicht');
  await page.click('[data-action="bot-apply"]');
  await page.locator('.error-text:text("⚠ Status nicht lesbar — bitte aktualisieren. Es wurde nichts ausgelöst.")').waitFor();
  await warteAufRuhe(page);
  assert.deepEqual(botAufrufe(aufrufe).map((a) => a.name), ['vps_bot_status']);

  // An open LONG and another symbol: both notes; Cancel sends nothing.
  s.status = json({ position: 'LONG' });
  await tippe(page, 'optuna-bot-timeframe', '4h');
  const frage = await bestaetige(page, 'bot-apply', 'Cancel');
  assert.equal(frage, [
    'Diese Werte auf „Alpha“ übertragen?',
    '',
    'Hebel 3 · Reserve 15,0 % · Höchster Einsatz je Trade keine Grenze',
    'Signal: SOL · 240',
    '',
    'Sie gelten ab dem nächsten Signal, auch nach einem Neustart.',
    '',
    'Achtung: Alpha hat gerade eine offene Position (LONG). Die neuen Werte gelten ab dem nächsten Trade.',
    '',
    'Achtung: Alpha war bisher auf SOLUSDT eingestellt, dieser Bericht gilt für SOL.',
  ].join('\n'));
  assert.deepEqual(botAufrufe(aufrufe).map((a) => a.name), ['vps_bot_status', 'vps_bot_status']);

  // Confirmed: the three calls in order with their exact arguments.
  const vorher = aufrufe.length;
  await bestaetige(page, 'bot-apply', 'Ok');
  await page.locator('.toast-ok:text("Alpha: ✓ Parameter übertragen")').waitFor();
  const danach = aufrufe.slice(vorher).filter((a) => a.name !== 'get_setting' && a.name !== 'set_setting');
  assert.deepEqual(danach.map((a) => a.name), ['vps_bot_status', 'bot_strategie_uebertragen', 'push_bot_config', 'set_bot_signal_profile', 'get_bot_configs']);
  assert.deepEqual(danach[1].args, { botId: 7, eingaben: VEKTOR, zeitrahmen: '240' });
  assert.equal(danach[1].args.eingaben.length, 12);
  assert.deepEqual(danach[2].args, { botId: 7, leverage: 3, reservePct: 15, maxUsdt: null });
  assert.deepEqual(danach[3].args, { botId: 7, symbol: 'SOL', timeframe: '240' });
  assert.equal(await page.locator('.bot-gemeldet').textContent(), 'Alpha meldet: Hebel 3 · Reserve 15,0 % · Höchster Einsatz je Trade keine Grenze. Wenn alles stimmt: Bot starten.');

  // "Bot starten" only for the bot the values went to.
  assert.equal(await page.locator('[data-action="bot-start"]').isDisabled(), false);
  await page.selectOption('#optuna-alert-bot', '8');
  assert.equal(await page.locator('[data-action="bot-start"]').isDisabled(), true);
  await page.selectOption('#optuna-alert-bot', '7');
  const start = await bestaetige(page, 'bot-start', 'Ok');
  assert.equal(start, '„Alpha“ jetzt starten? Ab dann handelt er auf jedes Signal.');
  await page.locator('.toast-ok:text("Alpha: Bot läuft")').waitFor();
  assert.deepEqual(args(aufrufe, 'send_bot_control'), [{ botId: 7, action: 'start' }]);

  // A failing second call: its text; the first stays done, the third is not sent.
  await tippe(page, 'optuna-bot-timeframe', '2W');
  await tippe(page, 'optuna-bot-max', '250');
  s.status = json({ position: 'FLAT' });
  s.push = fehler('Der Bot hat die Werte abgelehnt.');
  const zuvor = aufrufe.length;
  await bestaetige(page, 'bot-apply', 'Ok');
  await page.locator('.error-text:text("⚠ Der Bot hat die Werte abgelehnt.")').waitFor();
  const zweiter = botAufrufe(aufrufe.slice(zuvor));
  assert.deepEqual(zweiter.map((a) => a.name), ['vps_bot_status', 'bot_strategie_uebertragen', 'push_bot_config']);
  assert.equal(zweiter[1].args.zeitrahmen, '2W');
  assert.equal(zweiter[2].args.maxUsdt, 250);

  await tippe(page, 'optuna-bot-timeframe', '15 m');
  s.push = null;
  const dritter = aufrufe.length;
  await bestaetige(page, 'bot-apply', 'Ok');
  assert.equal(args(aufrufe.slice(dritter), 'set_bot_signal_profile')[0].timeframe, '15');
});

test('a new bot: coin, name and slug from the symbol, the free account, the Telegram warning first, the request', async (t) => {
  const konten = [
    { id: 'k1', name: 'Haupt', testnet: false },
    { id: 'k2', name: 'Spiel', testnet: true },
  ];
  const { page, s, aufrufe } = await uebergabeSeite(t, { konten });
  await page.clock.install();
  await tippe(page, 'optuna-bot-symbol', 'XAUUSD');
  await page.selectOption('#optuna-alert-bot', 'neu');
  assert.equal(await wert(page, 'optuna-neu-coin'), 'xyz:GOLD');
  assert.equal(await wert(page, 'optuna-neu-name'), 'GOLD Bot');
  assert.equal(await wert(page, 'optuna-neu-slug'), 'gold');
  // Alpha uses k1: k2 is the only free account.
  assert.equal(await wert(page, 'optuna-neu-konto'), 'k2');
  const optionen = await page.locator('#optuna-neu-konto option').evaluateAll((o) => o.map((e) => [e.value, e.textContent, e.disabled]));
  assert.deepEqual(optionen.slice(1), [['k1', 'Haupt · Alpha', true], ['k2', 'Spiel · Testnetz', false]]);
  assert.match(await page.locator('.neu-bot').textContent(), /Testnetz-Konto: Der Bot handelt mit Spielgeld/);
  assert.equal(await page.locator('[data-action="bot-apply"]').count(), 0);

  const frage = await bestaetige(page, 'bot-create', 'Cancel');
  const teile = frage.split('\n\n');
  assert.match(teile[0], /^⚠ Telegram ist noch nicht eingerichtet/);
  assert.equal(teile[1], '„GOLD Bot“ auf dem Server einrichten?');
  assert.equal(teile[2], 'xyz:GOLD · Hebel 20 · Reserve 15,0 % · Höchster Einsatz je Trade keine Grenze\nSignal: XAUUSD · 60 · Konto: Spiel');
  assert.match(teile[4], /^Margin-Art: Isolated\nIsolated: Am Trade hängt nur der Einsatz/);
  assert.equal(teile[5], 'Testnetz-Konto: Der Bot handelt mit Spielgeld (Paper Trading).');
  assert.equal(args(aufrufe, 'bot_einrichten').length, 0, 'Cancel sends nothing');
  // The chat id is asked only once the token exists.
  assert.deepEqual(args(aufrufe, 'credential_exists').map((a) => a.key), ['telegram_token']);

  // Telegram set up: no warning; a failure keeps its banner and the form.
  s.telegram = [true, true];
  s.einrichten = fehler('Der Server ist nicht erreichbar.');
  const zweite = await bestaetige(page, 'bot-create', 'Ok');
  assert.match(zweite, /^„GOLD Bot“ auf dem Server einrichten\?/);
  await page.locator('.error-text:text("⚠ Der Server ist nicht erreichbar.")').waitFor();
  assert.equal(await wert(page, 'optuna-neu-name'), 'GOLD Bot');
  // The banner stays past the time after which other banners go.
  await page.clock.fastForward(60_000);
  assert.equal(await page.locator('.error-text:text("⚠ Der Server ist nicht erreichbar.")').count(), 1);

  s.einrichten = null;
  await page.selectOption('#optuna-neu-margin', 'cross');
  await bestaetige(page, 'bot-create', 'Ok');
  await page.locator('.toast-ok:text("„GOLD Bot“ ist eingerichtet und steht in der Liste. Wenn alles stimmt: Bot starten.")').waitFor();
  assert.deepEqual(args(aufrufe, 'bot_einrichten').at(-1), {
    eingabe: {
      name: 'GOLD Bot', slug: 'gold', symbol: 'xyz:GOLD', signalSymbol: 'XAUUSD', timeframe: '60', leverage: 20, reservePct: 15,
      maxUsdt: null, slPct: null, accountId: 'k2', cross: true, dryRun: false, testnet: false, eingaben: VEKTOR,
    },
  });
  assert.equal(await page.locator('[data-action="bot-start"]').isDisabled(), false, 'the new bot can be started');

  // Two free accounts: none is chosen.
  s.bots = [];
  await ladeNeu(page);
  await oeffneScan(page);
  await page.locator('#bot-werte').waitFor({ timeout: 30_000 });
  await warteAufRuhe(page);
  await page.selectOption('#optuna-alert-bot', 'neu');
  assert.equal(await wert(page, 'optuna-neu-konto'), '');
  assert.equal(await wert(page, 'optuna-neu-coin'), 'SOL');
});

test('a hand-over to the fake TLS bot through korvex-core', async (t) => {
  const schluesselbund = await gemeinsamerSchluesselbund();
  const fake = await starteFake(t, 'bot', { secret: GEHEIM });
  const { page, scan, aufrufe } = await umgebung(t, { env: schluesselbund });
  await ladeBridge(page);
  await rufe(page, 'save_vps_credentials', { baseUrl: fake, controlSecret: GEHEIM, webhookSecret: null });
  const adresse = await setzeBot(fake, 'bot', {
    status: { running: false, paused: false, position: 'SHORT', leverage: 5, reserve_pct: 10, max_usdt: null },
  });
  const bot = await rufe(page, 'add_bot', { name: 'Solbot', baseUrl: adresse });
  // The strategy file goes over SSH to the server, which this test has not.
  await page.route('**/ipc/bot_strategie_uebertragen', (r) => r.fulfill(json(null)));
  await ergebnisNachLauf(page, scan, 1, ergebnisRecord());
  await page.locator('#bot-werte').waitFor({ timeout: 30_000 });
  await warteAufRuhe(page);
  await ladeBridge(page);
  const { empfohlener_hebel: empfohlen } = JSON.parse((await aufruf(page, 'get_setting', { key: 'optuna_last_report' })).wert).bericht;
  const hebel = Math.min(20, Math.max(1, Math.round(empfohlen)));
  await page.selectOption('#optuna-alert-bot', String(bot.id));
  const frage = await bestaetige(page, 'bot-apply', 'Ok');
  assert.match(frage, /Achtung: Solbot hat gerade eine offene Position \(SHORT\)/);
  await page.locator('.toast-ok:text("Solbot: ✓ Parameter übertragen"), .error-text').first().waitFor({ timeout: 30_000 });
  assert.equal(await page.locator('.error-text').count(), 0, await page.locator('.error-text').first().textContent().catch(() => ''));
  assert.deepEqual(args(aufrufe, 'push_bot_config').at(-1), { botId: bot.id, leverage: hebel, reservePct: 15, maxUsdt: null });
  const konfig = (await fakeAnfragen(fake)).filter((a) => a.path === '/bot/config').map((a) => JSON.parse(a.body));
  assert.equal(konfig.length, 1);
  assert.equal(konfig[0].leverage, hebel);
  assert.equal(konfig[0].reserve_pct, 15);
  assert.equal(await page.locator('.bot-gemeldet').textContent(), `Solbot meldet: Hebel ${hebel} · Reserve 15,0 % · Höchster Einsatz je Trade keine Grenze. Wenn alles stimmt: Bot starten.`);
  const zeile = (await aufruf(page, 'get_bot_configs', {})).wert.find((b) => b.id === bot.id);
  assert.equal(zeile.signal_symbol, 'SOL');
});
