// The Bot Monitor in chromium against the real korvex-core, a private Secret
// Service and the bot fake: layouts by number of bots, selection across
// refreshes, the details of a bot, the management dialog, the log's scroll
// position, the 10-second refresh and the English texts. Time runs on
// Playwright's clock, paused, so refreshes happen only when a test says so.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { botsSeite, neuerBot as angelegterBot, rufe, ruhe, setzeBot } from './bots_hilfen.mjs';
import { sperre } from './page_hilfen.mjs';

const INTERVALL = 10_000;

// A bot registered through the real add_bot (which asks the fake once), without a signal profile.
const neuerBot = (u, slug, name, status = null) => angelegterBot(u, slug, name, { status, profil: null });

// korvex-core with the file's keyring holding the bots' control password,
// the bot fake, the page past the legal gate and the clock paused.
const monitorSeite = (t) => botsSeite(t, { konfiguriert: false });

const ansicht = (page) => page.locator('section[data-ansicht="bot"]');
const anzahl = (aufrufe, name) => aufrufe.filter((a) => a.name === name).length;

// Opens the view and waits for its first refresh to be drawn.
async function oeffneMonitor(page) {
  const gezeichnet = page.waitForResponse((a) => a.url().endsWith('/ipc/get_all_bot_statuses'));
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('bot'));
  await gezeichnet;
  await page.locator('section[data-ansicht="bot"] .bot-takt', { hasText: /· / }).waitFor();
}

// A refresh through the view's own button, waited for until drawn.
async function aktualisiere(page) {
  const knopf = ansicht(page).locator('[data-action="refresh"]');
  await knopf.click();
  await page.waitForFunction(() => {
    const k = document.querySelector('section[data-ansicht="bot"] [data-action="refresh"]');
    return k && !k.hasAttribute('data-loading');
  });
  await ruhe(page);
}

// The next timer refresh, waited for until its events are loaded and drawn.
async function naechsterTakt(page) {
  const statuses = page.waitForResponse((a) => a.url().endsWith('/ipc/get_all_bot_statuses'));
  await page.clock.runFor(INTERVALL);
  await statuses;
  await ruhe(page);
}

// What the body shows: the layout and the names of the bots in it.
function koerper(page) {
  return ansicht(page).evaluate((v) => ({
    leer: v.querySelector('[data-bot-leer]') !== null,
    layout: v.querySelector('[data-layout]')?.dataset.layout ?? (v.querySelector('.bot-tabelle') ? 'tabelle' : null),
    namen: [...v.querySelectorAll('.bot-kachel .bot-name, .bot-zeile td:first-child')].map((e) => e.textContent),
    details: v.querySelector('[data-bot-details]')?.dataset.botDetails ?? null,
    aktiv: [...v.querySelectorAll('.bot-kachel.active, .bot-zeile.active')].map((e) => e.dataset.botId),
  }));
}

// The rows of the selected bot's cards: field → {text, klasse}.
function detailZeilen(page) {
  return ansicht(page).locator('.bot-details').evaluate((d) => Object.fromEntries(
    [...d.querySelectorAll('[data-feld]')].map((z) => [z.dataset.feld, {
      text: z.querySelector('.bot-detail-wert').textContent,
      klasse: ['text-up', 'text-down'].find((k) => z.classList.contains(k)) ?? '',
    }]),
  ));
}

const dialog = (page) => page.locator('.modal.bot-verwaltung');
const rueckfrage = (page) => page.getByRole('alertdialog', { name: 'Korvex·Core' });
const toast = (page, text) => page.locator('#toast-host .toast', { hasText: text }).first().waitFor();

test('layouts by the number of active bots: empty card, large tiles, compact tiles, table', async (t) => {
  const u = await monitorSeite(t);
  const { page } = u;
  // A switched-off bot counts for nothing.
  const aus = await neuerBot(u, 'aus', 'Ausgeschaltet');
  await rufe(page, 'toggle_bot', { id: aus.id, active: false });
  await oeffneMonitor(page);
  assert.deepEqual(await koerper(page), { leer: true, layout: null, namen: [], details: null, aktiv: [] });
  const leer = ansicht(page).locator('[data-bot-leer]');
  assert.equal(await leer.locator('h3').innerText(), 'Noch kein Bot hinterlegt');
  assert.match(await leer.innerText(), /https:\/\/203\.0\.113\.10\/meinbot/);
  assert.equal(await leer.locator('[data-action="add"]').count(), 1);

  const faelle = [[4, 'gross'], [5, 'kompakt'], [8, 'kompakt'], [9, 'tabelle']];
  let angelegt = 0;
  for (const [soll, layout] of faelle) {
    while (angelegt < soll) {
      angelegt += 1;
      await neuerBot(u, `b${angelegt}`, `Bot ${angelegt}`);
    }
    await aktualisiere(page);
    const k = await koerper(page);
    assert.equal(k.leer, false);
    assert.equal(k.layout, layout, `${soll} bots`);
    assert.deepEqual(k.namen, Array.from({ length: soll }, (_, i) => `Bot ${i + 1}`));
    // The first bot is selected and its details are shown.
    assert.deepEqual(k.aktiv, [String(aus.id + 1)]);
    assert.equal(k.details, String(aus.id + 1));
  }
  const kopf = await ansicht(page).locator('.bot-tabelle thead th').allInnerTexts();
  assert.deepEqual(kopf, ['Name', 'Position', 'Ergebnis', 'Zustand', 'Herzschlag']);
});

test('selection: the third of three bots keeps its details across refreshes until it is switched off', async (t) => {
  const u = await monitorSeite(t);
  const { page, aufrufe } = u;
  const bots = [];
  for (const [slug, name, symbol] of [['a', 'Alpha', 'BTC'], ['b', 'Beta', 'ETH'], ['c', 'Gamma', 'SOL']]) {
    bots.push(await neuerBot(u, slug, name, { running: true, symbol, position: 'LONG', entry: 150, size: 2, balance: 1000, pnl_usdt: 5, pnl_pct: 0.5 }));
  }
  await oeffneMonitor(page);
  assert.equal((await koerper(page)).details, String(bots[0].id));

  await ansicht(page).locator(`.bot-kachel[data-bot-id="${bots[2].id}"]`).click();
  await page.locator(`[data-bot-details="${bots[2].id}"]`).waitFor();
  const ereignisse = page.locator('[data-liste="bot-events"] .bot-ereignis');
  await ereignisse.first().waitFor();
  assert.deepEqual(aufrufe.filter((a) => a.name === 'get_bot_events').at(-1).args, { botId: String(bots[2].id), limit: 8 });
  assert.equal(await ansicht(page).locator('.bot-details h3').first().innerText(), 'Gamma · SOL');
  assert.equal(await ereignisse.first().locator('.log-kat').innerText(), 'online');
  assert.equal(await ereignisse.first().getAttribute('data-art'), 'ok');

  for (let i = 0; i < 2; i += 1) {
    await naechsterTakt(page);
    const k = await koerper(page);
    assert.equal(k.details, String(bots[2].id), `refresh ${i + 1}`);
    assert.deepEqual(k.aktiv, [String(bots[2].id)]);
    assert.deepEqual(aufrufe.filter((a) => a.name === 'get_bot_events').at(-1).args, { botId: String(bots[2].id), limit: 8 });
    assert.ok((await ereignisse.count()) >= 1);
  }

  // Switched off in the dialog: the label changes, and the selection moves to the first bot.
  await ansicht(page).locator('[data-action="manage"]').click();
  const box = dialog(page).locator(`[data-toggle="${bots[2].id}"]`);
  await box.uncheck();
  await page.waitForFunction(() => document.querySelector('section[data-ansicht="bot"] .bot-kachel:nth-child(3)') === null);
  assert.equal(await box.locator('xpath=..').locator('[data-schalter-text]').innerText(), 'aus');
  assert.deepEqual(aufrufe.filter((a) => a.name === 'toggle_bot').at(-1).args, { id: bots[2].id, active: false });
  const k = await koerper(page);
  assert.deepEqual(k.namen, ['Alpha', 'Beta']);
  assert.equal(k.details, String(bots[0].id));
});

test('details: number texts, stop loss, timeframe, liquidation distance, log types, errors, the panel button', async (t) => {
  const u = await monitorSeite(t);
  const { page, fake, aufrufe } = u;
  const herzschlag = new Date(Date.now() - 150_000).toISOString();
  const log = [
    { time: '12:00:03', msg: 'Signal <b>long</b>', type: '' },
    { time: '12:00:02', msg: 'ohne Art', type: 'trade' },
    { time: '12:00:01', msg: 'Start', type: 'info' },
  ];
  const basis = { running: true, balance: 1234.5, waehrung: 'USDT' };
  const faelle = [
    {
      name: '<i>Alpha</i> & "Co"', slug: 'a',
      status: { ...basis, symbol: 'BTC', position: 'LONG', entry: 64000.5, liq_price: 60000, size: 0.015, pnl_usdt: 12.5, pnl_pct: 1.25, sl_pct: 0, timeframe: '240', leverage: 5, reserve_pct: 20, heartbeat: herzschlag, log },
      zeilen: {
        position: { text: '▲ Long', klasse: '' },
        entry: { text: '64.000,50', klasse: '' },
        size: { text: '0,0150 BTC', klasse: '' },
        balance: { text: '1.234,50 USDT', klasse: '' },
        pnl: { text: '+12,50 USDT · +1,25 %', klasse: 'text-up' },
        liq_price: { text: '60.000,00 · 6,3 % entfernt', klasse: 'text-down' },
        heartbeat: { text: 'vor 2 min', klasse: '' },
        leverage: { text: '5x', klasse: '' },
        sl: { text: 'keiner', klasse: '' },
        reserve: { text: '20 %', klasse: '' },
        timeframe: { text: '4h', klasse: '' },
      },
    },
    {
      name: 'Beta', slug: 'b',
      status: { ...basis, symbol: 'ETH', position: 'SHORT', entry: '95.5', size: 150.4, pnl_usdt: -3, pnl_pct: -0.3, timeframe: '45', reserve_pct: 0 },
      zeilen: {
        position: { text: '▼ Short', klasse: '' },
        entry: { text: '95,5000', klasse: '' },
        size: { text: '150 ETH', klasse: '' },
        pnl: { text: '−3,00 USDT · −0,30 %', klasse: 'text-down' },
        liq_price: { text: '—', klasse: '' },
        heartbeat: { text: '—', klasse: '' },
        leverage: { text: '—', klasse: '' },
        sl: { text: '—', klasse: '' },
        reserve: { text: '—', klasse: '' },
        timeframe: { text: '45m', klasse: '' },
      },
    },
    {
      name: 'Gamma', slug: 'c',
      status: { ...basis, paused: true, entry: 100, liq_price: 50, sl_pct: 4, timeframe: 'd' },
      zeilen: {
        position: { text: '– Kein Trade', klasse: '' },
        liq_price: { text: '50,0000 · 50,0 % entfernt', klasse: '' },
        pnl: { text: '—', klasse: '' },
        sl: { text: '4 %', klasse: '' },
        timeframe: { text: '1D', klasse: '' },
      },
    },
    {
      name: 'Delta', slug: 'd',
      status: { ...basis, timeframe: '4h', sl_pct: 4 },
      zeilen: { timeframe: { text: '4h', klasse: '' }, sl: { text: '4 %', klasse: '' }, entry: { text: '—', klasse: '' } },
    },
  ];
  const bots = [];
  for (const fall of faelle) bots.push(await neuerBot(u, fall.slug, fall.name, fall.status));
  // A fifth bot refuses the password from now on: unreachable with a 401.
  const zu = await neuerBot(u, 'e', 'Epsilon', { ...basis });
  await setzeBot(fake, 'e', { verhalten: 'unauthorized' });

  // One log entry arrives without any type (the page only ever sees what the native side sends).
  await page.route('**/ipc/get_all_bot_statuses', async (route) => {
    const antwort = await route.fetch();
    const liste = await antwort.json();
    for (const status of liste) if (status.log?.length) delete status.log[1].type;
    await route.fulfill({ response: antwort, json: liste });
  });
  await oeffneMonitor(page);

  for (const [i, fall] of faelle.entries()) {
    await ansicht(page).locator(`.bot-kachel[data-bot-id="${bots[i].id}"]`).click();
    await page.locator(`[data-bot-details="${bots[i].id}"]`).waitFor();
    const zeilen = await detailZeilen(page);
    for (const [feld, soll] of Object.entries(fall.zeilen)) assert.deepEqual(zeilen[feld], soll, `${fall.name}: ${feld}`);
  }

  // The first bot: its name escaped, with the symbol; the log with the empty type and the missing one.
  await ansicht(page).locator(`.bot-kachel[data-bot-id="${bots[0].id}"]`).click();
  await page.locator(`[data-bot-details="${bots[0].id}"]`).waitFor();
  assert.equal(await ansicht(page).locator('i, b').count(), 0, 'no markup from the bot');
  assert.equal(await ansicht(page).locator('.bot-details h3').first().innerText(), '<i>Alpha</i> & "Co" · BTC');
  const eintraege = await ansicht(page).locator('[data-liste="bot-log"] .log-eintrag').evaluateAll((els) =>
    els.map((el) => [...el.children].map((c) => c.textContent)));
  assert.deepEqual(eintraege, [['12:00:03', '', 'Signal <b>long</b>'], ['12:00:02', 'info', 'ohne Art'], ['12:00:01', 'info', 'Start']]);
  assert.equal(await ansicht(page).locator('.bot-pill').getAttribute('class'), 'pill bot-pill ok');

  // The paused bot's pill, the tile states.
  const zustaende = await ansicht(page).locator('.bot-kachel .bot-punkt').evaluateAll((els) => els.map((e) => `${e.dataset.reachable}/${e.dataset.zustand}`));
  assert.deepEqual(zustaende, ['true/ok', 'true/ok', 'true/busy', 'true/ok', 'false/off']);

  // The unreachable bot: the hint with the mapped error, no figures.
  await ansicht(page).locator(`.bot-kachel[data-bot-id="${zu.id}"]`).click();
  await page.locator(`[data-bot-details="${zu.id}"]`).waitFor();
  assert.equal(
    await ansicht(page).locator('.bot-offline').innerText(),
    'Bot nicht erreichbar — zuletzt bekannte Werte werden nicht angezeigt. (Bot antwortet mit Fehler 401)',
  );
  assert.equal(await ansicht(page).locator('[data-karte="zustand"] [data-feld]').count(), 0);
  assert.equal(await ansicht(page).locator('.bot-pill').getAttribute('class'), 'pill bot-pill off');
  // Its connection history: online when added, offline now, with the mapped detail.
  const ereignis = ansicht(page).locator('.bot-ereignis').first();
  assert.equal(await ereignis.getAttribute('data-art'), 'warn');
  assert.equal(await ereignis.locator('.log-kat').innerText(), 'offline');
  assert.equal(await ereignis.locator('.log-text').innerText(), 'Bot antwortet mit Fehler 401');

  // The panel button: a failure in the error banner, success without one.
  await page.route('**/ipc/open_control_panel', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('Panel ist nicht eingerichtet') }));
  await ansicht(page).locator('[data-action="open-panel"]').click();
  await page.locator('.error-banner', { hasText: '⚠ Panel ist nicht eingerichtet' }).waitFor();
  await page.locator('.error-close').click();
  await page.unroute('**/ipc/open_control_panel');
  await page.route('**/ipc/open_control_panel', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: 'null' }));
  await ansicht(page).locator('[data-action="open-panel"]').click();
  await sperre(page);
  assert.equal(anzahl(aufrufe, 'open_control_panel'), 2);
  assert.equal(await page.locator('.error-banner').count(), 0);
});

test('dialog: add, rename, switch and remove bots', async (t) => {
  const u = await monitorSeite(t);
  const { page, fake, aufrufe } = u;
  const erster = await neuerBot(u, 'erster', 'Erster', { symbol: 'BTC' });
  await oeffneMonitor(page);
  await ansicht(page).locator('[data-action="manage"]').click();
  await dialog(page).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'bot-add-url');
  assert.equal(await dialog(page).locator('#bot-add-url').getAttribute('placeholder'), 'https://203.0.113.10/meinbot');
  const notiz = dialog(page).locator('#bot-add-note');
  assert.equal(await notiz.innerText(), 'Die Adresse ohne /status angeben.');

  // Only blanks as address: the warning, nothing sent.
  const hinzugefuegt = anzahl(aufrufe, 'add_bot');
  await dialog(page).locator('#bot-add-url').fill('   ');
  await dialog(page).locator('[data-action="bot-add"]').click();
  assert.equal(await notiz.innerText(), 'Bitte zuerst eine Adresse eintragen.');
  assert.match(await notiz.getAttribute('class'), /hint-warn/);
  await sperre(page);
  assert.equal(anzahl(aufrufe, 'add_bot'), hinzugefuegt);

  // A failing address: the error in the note, the dialog stays.
  await dialog(page).locator('#bot-add-url').fill('http://127.0.0.1:9/weg');
  await dialog(page).locator('[data-action="bot-add"]').click();
  await dialog(page).locator('#bot-add-note', { hasText: 'Bot konnte nicht hinzugefügt werden: ' }).waitFor();
  assert.match(await notiz.innerText(), /^Bot konnte nicht hinzugefügt werden: Bot nicht erreichbar/);
  assert.equal(await dialog(page).locator('[data-action="bot-add"]').isEnabled(), true);

  // A good one: the toast with the stored name, the dialog opens anew with it in the list.
  const adresse = await setzeBot(fake, 'zweiter', { status: { symbol: 'ETH' } });
  await dialog(page).locator('#bot-add-url').fill(`  ${adresse}/  `);
  await dialog(page).locator('#bot-add-name').fill('  Zweiter  ');
  await dialog(page).locator('[data-action="bot-add"]').click();
  await toast(page, 'Zweiter hinzugefügt.');
  assert.deepEqual(aufrufe.filter((a) => a.name === 'add_bot').at(-1).args, { name: 'Zweiter', baseUrl: `${adresse}/` });
  await dialog(page).locator('.bot-verwaltung-zeile').nth(1).waitFor();
  assert.equal(await dialog(page).count(), 1);
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'bot-add-url');
  const zeilen = await dialog(page).locator('.bot-verwaltung-zeile').evaluateAll((els) => els.map((el) => ({
    aktiv: el.querySelector('input[type="checkbox"]').checked,
    name: el.querySelector('.bot-name-feld').value,
    adresse: el.querySelector('.bot-adresse').textContent,
    symbol: el.querySelector('.bot-symbol').textContent,
    entfernen: el.querySelector('.bot-entfernen').getAttribute('aria-label'),
  })));
  assert.deepEqual(zeilen.map((z) => [z.aktiv, z.name, z.symbol, z.entfernen]), [[true, 'Erster', 'BTC', 'Entfernen'], [true, 'Zweiter', 'ETH', 'Entfernen']]);
  assert.equal(zeilen[1].adresse, adresse);
  await page.waitForFunction(() => document.querySelectorAll('section[data-ansicht="bot"] .bot-kachel').length === 2);
  const zweiter = (await rufe(page, 'get_bot_configs')).find((b) => b.name === 'Zweiter');

  // Rename on leaving the field, with the text as typed.
  const feld = dialog(page).locator(`[data-rename="${erster.id}"]`);
  await feld.fill(' Erster neu ');
  await feld.blur();
  await page.waitForFunction(() => document.querySelector('section[data-ansicht="bot"] .bot-kachel .bot-name')?.textContent === 'Erster neu');
  assert.deepEqual(aufrufe.filter((a) => a.name === 'rename_bot').at(-1).args, { id: erster.id, name: ' Erster neu ' });

  // Switching off and on again relabels the box.
  const box = dialog(page).locator(`[data-toggle="${zweiter.id}"]`);
  const label = box.locator('xpath=..').locator('[data-schalter-text]');
  await box.uncheck();
  await page.waitForFunction(() => document.querySelectorAll('section[data-ansicht="bot"] .bot-kachel').length === 1);
  assert.equal(await label.innerText(), 'aus');
  await box.check();
  await page.waitForFunction(() => document.querySelectorAll('section[data-ansicht="bot"] .bot-kachel').length === 2);
  assert.equal(await label.innerText(), 'aktiv');
  assert.deepEqual(aufrufe.filter((a) => a.name === 'toggle_bot').slice(-2).map((a) => a.args), [{ id: zweiter.id, active: false }, { id: zweiter.id, active: true }]);

  // Removal: Cancel sends nothing.
  await dialog(page).locator(`[data-remove="${zweiter.id}"]`).click();
  await rueckfrage(page).waitFor();
  assert.equal(
    await rueckfrage(page).locator('p').first().innerText(),
    'Bot endgültig löschen? Hat die App ihn auf deinem Server eingerichtet, wird er dort angehalten und gelöscht — danach reagiert er auf keinen Alarm mehr. Das lässt sich nicht rückgängig machen. Mit offener Position geht es nicht.\n\nZweiter',
  );
  await rueckfrage(page).getByRole('button', { name: 'Abbrechen' }).click();
  await rueckfrage(page).waitFor({ state: 'detached' });
  await sperre(page);
  assert.equal(anzahl(aufrufe, 'bot_entfernen'), 0);

  // OK: removed from the registry only (its address is no server of the app).
  await dialog(page).locator(`[data-remove="${zweiter.id}"]`).click();
  await rueckfrage(page).getByRole('button', { name: 'OK' }).click();
  await toast(page, 'Bot entfernt.');
  assert.deepEqual(aufrufe.filter((a) => a.name === 'bot_entfernen').at(-1).args, { id: zweiter.id });
  await page.waitForFunction(() => document.querySelectorAll('.modal.bot-verwaltung .bot-verwaltung-zeile').length === 1);
  assert.deepEqual((await rufe(page, 'get_bot_configs')).map((b) => b.id), [erster.id]);

  // Removed on the server as well: the other toast.
  await page.route('**/ipc/bot_entfernen', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: 'true' }));
  await dialog(page).locator(`[data-remove="${erster.id}"]`).click();
  await rueckfrage(page).getByRole('button', { name: 'OK' }).click();
  await toast(page, 'Bot entfernt, auch von deinem Server.');

  // A failing removal: a warning toast, the button usable again.
  await page.unroute('**/ipc/bot_entfernen');
  await page.route('**/ipc/bot_entfernen', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('Der Bot hat eine offene Position.') }));
  const knopf = dialog(page).locator(`[data-remove="${erster.id}"]`);
  await knopf.click();
  await rueckfrage(page).getByRole('button', { name: 'OK' }).click();
  await page.locator('#toast-host .toast-warn', { hasText: 'Der Bot hat eine offene Position.' }).waitFor();
  assert.equal(await knopf.isEnabled(), true);

  // Done closes the dialog.
  await dialog(page).locator('[data-action="bot-done"]').click();
  await dialog(page).waitFor({ state: 'detached' });
});

test('the log keeps its scroll position across a refresh; overlapping refreshes: the last to finish wins', async (t) => {
  const u = await monitorSeite(t);
  const { page, fake } = u;
  const log = Array.from({ length: 14 }, (_, i) => ({ time: `12:00:${String(59 - i).padStart(2, '0')}`, msg: `Zeile ${i + 1}`, type: 'info' }));
  await neuerBot(u, 'a', 'Alpha', { running: true, balance: 100, log });
  await oeffneMonitor(page);
  const liste = ansicht(page).locator('[data-liste="bot-log"]');
  assert.equal(await liste.locator('.log-eintrag').count(), 10);
  await liste.evaluate((el) => { el.scrollTop = 120; });
  const vorher = await liste.evaluate((el) => el.scrollTop);
  assert.ok(vorher > 0, 'the log scrolls');

  // The next refresh brings a new balance; the log stays where it was.
  await setzeBot(fake, 'a', { status: { running: true, balance: 200, log } });
  await naechsterTakt(page);
  await ansicht(page).locator('[data-feld="balance"]', { hasText: '200,00' }).waitFor();
  assert.equal(await ansicht(page).locator('[data-liste="bot-log"]').evaluate((el) => el.scrollTop), vorher);

  // Two refreshes at once: the one that started first finishes last and is shown.
  let freigeben;
  const gehalten = new Promise((weiter) => { freigeben = weiter; });
  let erste = true;
  await page.route('**/ipc/get_all_bot_statuses', async (route) => {
    if (!erste) return route.continue();
    erste = false;
    const antwort = await route.fetch();
    const liste2 = await antwort.json();
    liste2[0].name = 'Alpha (spät)';
    await gehalten;
    await route.fulfill({ response: antwort, json: liste2 });
  });
  await page.clock.runFor(INTERVALL);
  await ansicht(page).locator('[data-action="refresh"]').click();
  await page.waitForFunction(() => !document.querySelector('section[data-ansicht="bot"] [data-action="refresh"]')?.hasAttribute('data-loading'));
  assert.equal(await ansicht(page).locator('.bot-kachel .bot-name').innerText(), 'Alpha');
  freigeben();
  await ansicht(page).locator('.bot-kachel .bot-name', { hasText: 'Alpha (spät)' }).waitFor();
});

test('get_all_bot_statuses every 10 s while the view is shown, never after leaving it', async (t) => {
  const u = await monitorSeite(t);
  const { page, aufrufe } = u;
  await neuerBot(u, 'a', 'Alpha', { running: true });
  await oeffneMonitor(page);
  assert.equal(anzahl(aufrufe, 'get_bot_configs'), 1);
  const beimOeffnen = anzahl(aufrufe, 'get_all_bot_statuses');
  assert.equal(beimOeffnen, 1);

  await page.clock.runFor(INTERVALL - 100);
  await sperre(page);
  assert.equal(anzahl(aufrufe, 'get_all_bot_statuses'), 1, 'nothing before 10 s');
  for (let i = 2; i <= 4; i += 1) {
    await naechsterTakt(page);
    assert.equal(anzahl(aufrufe, 'get_all_bot_statuses'), i);
  }

  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('history'));
  await page.clock.runFor(5 * INTERVALL);
  await sperre(page);
  assert.equal(anzahl(aufrufe, 'get_all_bot_statuses'), 4);

  // Back again: the state is there at once, and the timer runs anew.
  const wieder = page.waitForResponse((a) => a.url().endsWith('/ipc/get_all_bot_statuses'));
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('bot'));
  assert.deepEqual((await koerper(page)).namen, ['Alpha']);
  await wieder;
  assert.equal(anzahl(aufrufe, 'get_all_bot_statuses'), 5);
  await ruhe(page);

  // A refresh still under way when the view is left draws nothing, not even
  // once the view is open again.
  let freigeben;
  const gehalten = new Promise((weiter) => { freigeben = weiter; });
  let erste = true;
  await page.route('**/ipc/get_all_bot_statuses', async (route) => {
    if (!erste) return route.continue();
    erste = false;
    const antwort = await route.fetch();
    const liste = await antwort.json();
    liste[0].name = 'Alpha (alt)';
    await gehalten;
    await route.fulfill({ response: antwort, json: liste });
  });
  const antwort = () => page.waitForResponse((a) => a.url().endsWith('/ipc/get_all_bot_statuses'));
  await page.clock.runFor(INTERVALL);
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('history'));
  // The held one answers last: the first answer now is the new mount's.
  const neu = antwort();
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('bot'));
  await neu;
  const alt = antwort();
  freigeben();
  await alt;
  await ruhe(page);
  assert.deepEqual((await koerper(page)).namen, ['Alpha']);
});

test('English: the view in the English texts', async (t) => {
  const u = await monitorSeite(t);
  const { page, fake } = u;
  await page.locator('#lang-switch [data-lang="en"]').click();
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  await oeffneMonitor(page);
  const kopf = ansicht(page);
  assert.equal(await kopf.locator('h1').innerText(), 'Bot Monitor');
  assert.match(await kopf.locator('.bot-takt').innerText(), /^Auto refresh: 10s · as of /);
  assert.equal(await kopf.locator('.desc').innerText(), 'Here you see how your bots are doing. You can start, pause and stop them in the “Bots” tab — on the go, on your phone, with Korvex·Core Control.');
  assert.equal(await kopf.locator('[data-bot-leer] h3').innerText(), 'No bot stored yet');
  assert.equal(await kopf.locator('[data-action="manage"]').innerText(), 'Manage bots');

  const bot = await neuerBot(u, 'a', 'Alpha', { running: true, sl_pct: 0, entry: 64000.5, liq_price: 60000 });
  await aktualisiere(page);
  await page.locator(`[data-bot-details="${bot.id}"]`).waitFor();
  const zeilen = await detailZeilen(page);
  assert.equal(zeilen.sl.text, 'none');
  assert.equal(zeilen.liq_price.text, '60,000.00 · 6.3 % away');
  assert.equal(await kopf.locator('.bot-pill').innerText(), 'Online');
  assert.deepEqual(await kopf.locator('.bot-karte h3').allInnerTexts(), ['Alpha', 'Configuration', 'Live log', 'Connection history']);

  await setzeBot(fake, 'a', { verhalten: 'unauthorized' });
  await aktualisiere(page);
  assert.equal(await kopf.locator('.bot-offline').innerText(), 'Bot unreachable — last known values are not shown. (Bot responds with error 401)');
  assert.equal(await kopf.locator('.bot-pill').innerText(), 'Offline');
});
