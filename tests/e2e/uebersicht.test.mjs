// The overview in chromium against the real korvex-core: real bots on the bot
// fake with an account and set-up flags, coin logos from the coin-image fake,
// the page's own clock paused so the quiet one-minute reload runs only when a
// test says so. Where a test needs an overview state the program cannot
// produce on a fresh data folder (no next bot at all, a next bot with a given
// plan), the page's /ipc/uebersicht_stand is answered here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { text, rufe, MINUTE } from './bots_hilfen.mjs';
import { setzeEinstellungen, ladeNeu, gestarteteSeite } from './page_hilfen.mjs';
import { anFake, oeffneSeite, gemeinsamerSchluesselbund } from './fixture.mjs';
import {
  ANSICHT, uebersichtSeite, oeffneUebersicht, echterBot, ziele, json, ruhe,
} from './uebersicht_hilfen.mjs';

const ansicht = (page) => page.locator(ANSICHT);
const detail = (page) => page.locator(`${ANSICHT} [data-karte="detail"]`);
const anzahl = (aufrufe, name) => aufrufe.filter((a) => a.name === name).length;

const LAEUFT_LONG = { running: true, paused: false, position: 'LONG' };
const PAUSIERT = { running: true, paused: true, position: 'KEIN TRADE' };

test('a bot started and watched but not registered is selected first, counts as in work and asks for the registration next', async (t) => {
  let fertig;
  let halb;
  const u = await uebersichtSeite(t, {
    vorbereiten: async (v) => {
      const konto = await rufe(v.page, 'hl_account_add', { name: 'Haupt' });
      fertig = await echterBot(v, 'fertig', 'Fertig', { konto, status: LAEUFT_LONG, gestartet: true, alarme: true });
      halb = await echterBot(v, 'halb', 'Halb', { konto, status: PAUSIERT, gestartet: true, alarme: false });
      await setzeEinstellungen(v.page, { waechter_aktiv: 'ja' });
    },
  });
  const { page } = u;
  await oeffneUebersicht(page);

  const stand = await rufe(page, 'uebersicht_stand');
  const begonnen = stand.naechster?.begonnen === true ? 1 : 0;
  assert.equal(await ansicht(page).locator('[data-karte="bots"] .ue-zaehler').innerText(),
    text('uebersicht.bots_stand', { laufen: 1, arbeit: 1 + begonnen }));
  assert.equal(await ansicht(page).locator(`[data-waehle="b:${halb.id}"]`).getAttribute('aria-pressed'), 'true');
  assert.equal(await detail(page).locator('h2').innerText(), text('uebersicht.als_naechstes', { schritt: text('weg.s_alarm') }));

  // Each bot: its status line and its six dots (the complete one all green).
  const zeilen = [
    [fertig, `${text('uebersicht.status_laeuft')} · ${text('uebersicht.pos_long')}`, 6],
    [halb, `${text('uebersicht.status_pausiert')} · ${text('uebersicht.pos_keine')}`, 5],
  ];
  for (const [bot, status, gruen] of zeilen) {
    const knopf = ansicht(page).locator(`[data-waehle="b:${bot.id}"]`);
    assert.equal(await knopf.locator('.ue-status').innerText(), status);
    assert.equal(await knopf.locator('.ue-punkt.ist-ok').count(), gruen);
    assert.deepEqual(await knopf.locator('.ue-punkt').evaluateAll((l) => l.map((p) => p.title)),
      ['konto', 'strategie', 'bot', 'start', 'waechter', 'alarm'].map((id) => text(`weg.s_${id}`)));
  }
  assert.equal(await ansicht(page).locator(`[data-waehle="b:${fertig.id}"] .ue-muenze.ist-ok`).count(), 1);

  // The logo: the fake's SVG as a data address, asked once for the one coin.
  const svg = await (await anFake(`${u.logos}/coins/BTC.svg`)).text();
  const quellen = await ansicht(page).locator('[data-karte="bots"] img').evaluateAll((l) => l.map((i) => i.getAttribute('src')));
  assert.equal(quellen.length, 2);
  for (const quelle of quellen) assert.equal(quelle, `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
  await ansicht(page).locator('[data-aktion="refresh"]').click();
  await page.waitForFunction((sel) => !document.querySelector(`${sel} [data-aktion="refresh"][disabled]`), ANSICHT);
  await ruhe(page);
  assert.equal(anzahl(u.aufrufe, 'muenz_logo'), 1, 'one coin, asked once in the page');
  assert.equal(anzahl(u.aufrufe, 'vps_bot_status') >= 4, true, 'every bot asked on every read');

  // The buttons: "Hin" of the open step and "Zur Bot-Karte" lead to the bot's
  // card; the watcher step leads to the server card.
  await ziele(page);
  for (const aktion of ['hin', 'bot-karte']) {
    await oeffneUebersicht(page);
    await detail(page).locator(`[data-aktion="${aktion}"]`).click();
    assert.deepEqual(await ziele(page), [{ view: 'bots', anker: `bot-karte-${halb.id}` }], aktion);
  }
  await oeffneUebersicht(page);
  await detail(page).locator('[data-schritt-waehle="waechter"]').click();
  assert.equal(await detail(page).locator('h2').innerText(), text('weg.s_waechter'));
  assert.equal(await detail(page).locator('.pill').innerText(), text('uebersicht.erledigt'));
  await detail(page).locator('[data-aktion="hin"]').click();
  assert.deepEqual(await ziele(page), [{ view: 'bots', anker: 'karte-server' }]);

  // The complete bot: all done, no step, only the way to its card.
  await oeffneUebersicht(page);
  await ansicht(page).locator(`[data-waehle="b:${fertig.id}"]`).click();
  assert.equal(await detail(page).locator('h2').innerText(), text('uebersicht.bot_fertig_titel', { coin: 'BTC' }));
  assert.deepEqual(await detail(page).locator('button').allInnerTexts(), [text('uebersicht.zur_karte')]);
});

// Overview states the program's own answer cannot give on a fresh folder.
const schritt = (nr, id, erledigt, mehr = {}) => ({
  nr, id, erledigt, fehlt: null, empfohlen: false, teil: 'bot', ruhend: false, ...mehr,
});
const plan = (begonnen, ersetze = {}) => [
  schritt(7, 'strategie', begonnen), schritt(8, 'konto', true), schritt(9, 'bot', false), schritt(10, 'start', false),
  schritt(11, 'waechter', false, { fehlt: 'bot' }), schritt(12, 'alarm', false),
].map((s) => ({ ...s, ...(ersetze[s.id] ?? {}) }));
const kompletterBot = {
  id: 901, name: 'Voll', coin: 'ETH', signal: 'ETH · 1h', gestartet: true, ueberwacht: true, alarme: true,
};
const stand = ({ bots = [], naechster = null }) => ({ weg: { schritte: [], lage: 'fertig', asset: null, quelle: '' }, bots, naechster });

test('which bot the detail card shows and what each step of a next bot offers', async (t) => {
  const u = await uebersichtSeite(t);
  const { page } = u;
  let antwort = null;
  await page.route('**/ipc/uebersicht_stand', (route) => route.fulfill(json(antwort)));
  const naechster = (begonnen, ersetze) => ({
    schritte: plan(begonnen, ersetze), coin: begonnen ? 'SOL' : null, asset: begonnen ? 'SOL · 4h' : null, quelle: begonnen ? 'bericht' : '', begonnen,
  });
  const faelle = [
    { was: 'all complete and a next bot: the next bot', daten: stand({ bots: [kompletterBot], naechster: naechster(false) }), sel: 'n', titel: text('uebersicht.als_naechstes', { schritt: text('weg.s_strategie') }) },
    { was: 'all complete and no next bot: no detail card', daten: stand({ bots: [kompletterBot] }), sel: null, titel: null },
    { was: 'nothing at all: no detail card', daten: stand({}), sel: null, titel: null },
  ];
  for (const fall of faelle) {
    antwort = fall.daten;
    await oeffneUebersicht(page);
    assert.equal(await ansicht(page).locator('[data-waehle][aria-pressed="true"]').count(), fall.sel ? 1 : 0, fall.was);
    if (fall.sel) assert.equal(await ansicht(page).locator(`[data-waehle="${fall.sel}"]`).getAttribute('aria-pressed'), 'true', fall.was);
    assert.equal(await detail(page).count(), fall.titel ? 1 : 0, fall.was);
    if (fall.titel) assert.equal(await detail(page).locator('h2').innerText(), fall.titel, fall.was);
  }
  assert.equal(await ansicht(page).locator('.ue-keine-bots').innerText(), text('uebersicht.keine_bots'));

  // A next bot not begun: bot, start and alarm wait for the strategy; the
  // watcher comes by itself; the strategy step leads to the scan.
  const zeilen = [
    { begonnen: false, id: 'strategie', hinweis: null, ziel: { view: 'optuna', anker: 'scan-asset' } },
    { begonnen: false, id: 'bot', hinweis: 'erst_strategie' },
    { begonnen: false, id: 'start', hinweis: 'erst_strategie' },
    { begonnen: false, id: 'alarm', hinweis: 'erst_strategie' },
    { begonnen: false, id: 'waechter', hinweis: 'waechter_kommt' },
    { begonnen: true, id: 'bot', hinweis: null, ziel: { view: 'optuna', anker: 'bot-werte' } },
    { begonnen: true, id: 'start', hinweis: null, ziel: { view: 'optuna', anker: 'bot-werte' } },
  ];
  for (const zeile of zeilen) {
    antwort = stand({ bots: [kompletterBot], naechster: naechster(zeile.begonnen) });
    await oeffneUebersicht(page);
    await detail(page).locator(`[data-schritt-waehle="${zeile.id}"]`).click();
    const was = `${zeile.id}, begonnen ${zeile.begonnen}`;
    assert.equal(await detail(page).getAttribute('data-schritt'), zeile.id, was);
    assert.equal(await detail(page).locator('.ue-aufgabe').innerText(), text(`weg.tun_${zeile.id}`), was);
    const hinweise = await detail(page).locator('[data-hinweis]').allInnerTexts();
    assert.deepEqual(hinweise, zeile.hinweis ? [text(`uebersicht.${zeile.hinweis}`)] : [], was);
    assert.equal(await detail(page).locator('[data-aktion="hin"]').count(), zeile.hinweis ? 0 : 1, was);
    if (zeile.ziel) {
      await ziele(page);
      await detail(page).locator('[data-aktion="hin"]').click();
      assert.deepEqual(await ziele(page), [zeile.ziel], was);
    }
  }
});

test('a missing item with a text shows its warning; one without a text shows none', async (t) => {
  const u = await uebersichtSeite(t);
  const { page } = u;
  let fehlt = null;
  await page.route('**/ipc/uebersicht_stand', (route) => route.fulfill(json(stand({
    naechster: {
      schritte: plan(true, { konto: { erledigt: false, fehlt } }), coin: 'SOL', asset: 'SOL · 4h', quelle: 'bericht', begonnen: true,
    },
  }))));
  const faelle = [
    ['kein_freies', text('weg.fehlt_konto_kein_freies')],
    ['datum', text('weg.fehlt_konto_datum')],
    ['gibt_es_nicht', null],
    [null, null],
  ];
  for (const [wert, warnung] of faelle) {
    fehlt = wert;
    await oeffneUebersicht(page);
    await detail(page).locator('[data-schritt-waehle="konto"]').click();
    assert.deepEqual(await detail(page).locator('.ue-warnung').allInnerTexts(), warnung ? [`⚠ ${warnung}`] : [], String(wert));
  }
  // The next step of the list is the primary button; "Hin" of konto leads to the accounts card.
  await detail(page).locator('[data-aktion="hin"]').click();
  assert.deepEqual(await ziele(page), [{ view: 'setup', anker: 'karte-konten' }]);
});

test('the quiet reload every minute keeps the view usable; the button reload shows it busy; leaving stops the timer', async (t) => {
  const u = await uebersichtSeite(t);
  const { page } = u;
  await oeffneUebersicht(page);
  // Each read is held until the test has looked at the buttons.
  let loslassen = null;
  await page.route('**/ipc/uebersicht_stand', async (route) => {
    await new Promise((weiter) => { loslassen = weiter; });
    await route.continue();
  });
  const faelle = [
    { was: 'timer', ausloesen: () => page.clock.runFor(MINUTE), frei: true },
    { was: 'button', ausloesen: () => ansicht(page).locator('[data-aktion="refresh"]').click(), frei: false },
  ];
  for (const fall of faelle) {
    const vorher = anzahl(u.aufrufe, 'uebersicht_stand');
    await fall.ausloesen();
    const bis = Date.now() + 20_000;
    while (!loslassen) {
      assert.ok(Date.now() < bis, `${fall.was}: no read`);
      await new Promise((weiter) => setTimeout(weiter, 10));
    }
    assert.equal(anzahl(u.aufrufe, 'uebersicht_stand'), vorher + 1, fall.was);
    const knopf = ansicht(page).locator('[data-aktion="refresh"]');
    assert.equal(await knopf.isEnabled(), fall.frei, fall.was);
    assert.equal(await knopf.innerText(), text(fall.frei ? 'uebersicht.aktualisieren' : 'common.loading'), fall.was);
    assert.equal(await ansicht(page).locator('[data-karte="einmal"]').count(), 1, `${fall.was}: the cards stay`);
    const los = loslassen;
    loslassen = null;
    los();
    await ruhe(page);
    await page.waitForFunction((sel) => !document.querySelector(`${sel} [data-aktion="refresh"][disabled]`), ANSICHT);
  }

  // Another view: the minute passes without a read.
  await page.unroute('**/ipc/uebersicht_stand');
  await page.evaluate(() => window.nav.zeigeAnsicht('history'));
  await ruhe(page);
  const vorher = anzahl(u.aufrufe, 'uebersicht_stand');
  await page.clock.runFor(2 * MINUTE);
  await ruhe(page);
  assert.equal(anzahl(u.aufrufe, 'uebersicht_stand'), vorher);
});

test('a failed read keeps the state shown; without one the error line stands above the loading text', async (t) => {
  const u = await uebersichtSeite(t);
  const { page } = u;
  await oeffneUebersicht(page);
  const einmal = await ansicht(page).locator('[data-karte="einmal"]').innerText();
  await page.route('**/ipc/uebersicht_stand', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '"kaputt"' }));
  await ansicht(page).locator('[data-aktion="refresh"]').click();
  await ruhe(page);
  await page.waitForFunction((sel) => !document.querySelector(`${sel} [data-aktion="refresh"][disabled]`), ANSICHT);
  assert.equal(await ansicht(page).locator('.ue-fehler').innerText(), text('uebersicht.laden_fehlgeschlagen'));
  assert.equal(await ansicht(page).locator('[data-karte="einmal"]').innerText(), einmal, 'the last state stays');

  // A fresh page without any state read; its start-up waits on its own timers.
  await page.clock.resume();
  await page.reload();
  await page.locator(`${ANSICHT} .ue-fehler`).waitFor();
  assert.deepEqual(await ansicht(page).locator('.ue-fehler, .ue-laedt').allInnerTexts(),
    [text('uebersicht.laden_fehlgeschlagen'), text('common.loading')]);
  assert.equal(await ansicht(page).locator('[data-karte="einmal"], [data-karte="bots"]').count(), 0);
});

test('the stations of the set-up: done states from the state, the next one ringed, a click opens the wizard at that step', async (t) => {
  const u = await uebersichtSeite(t);
  const { page } = u;
  const erledigt = (id) => ({ nr: 1, id, erledigt: true, fehlt: null, empfohlen: false, teil: 'einmal', ruhend: false });
  const offen = (id) => ({ ...erledigt(id), erledigt: false });
  // Claude and Telegram done, the server prepared but its passwords open.
  await page.route('**/ipc/uebersicht_stand', (route) => route.fulfill(json({
    weg: { schritte: [erledigt('claude'), erledigt('telegram'), erledigt('server'), offen('geheimnisse'), offen('strategie')], lage: 'erster', asset: null, quelle: '' },
    bots: [],
    naechster: null,
  })));
  for (const [boerseOk, klassen] of [
    ['', ['ist-ok', 'ist-ok', 'ist-offen ist-naechster', 'ist-offen', 'ist-offen', 'ist-offen', 'ist-offen']],
    ['1', ['ist-ok', 'ist-ok', 'ist-ok', 'ist-offen ist-naechster', 'ist-offen', 'ist-offen', 'ist-offen']],
  ]) {
    await setzeEinstellungen(page, { einrichtung_boerse_ok: boerseOk });
    await oeffneUebersicht(page);
    const karte = ansicht(page).locator('[data-karte="einmal"]');
    assert.deepEqual(await karte.locator('.ue-station').evaluateAll((l) => l.map((s) => s.className.replace('ue-station ', ''))), klassen, boerseOk);
    const fertig = klassen.filter((k) => k === 'ist-ok').length;
    assert.equal(await karte.locator('.pill').innerText(), text('uebersicht.stand', { erledigt: fertig, gesamt: 7 }));
    assert.deepEqual(await karte.locator('.ue-verbindung').evaluateAll((l) => l.map((v) => v.classList.contains('ist-ok'))),
      klassen.slice(0, -1).map((k, i) => k === 'ist-ok' && klassen[i + 1] === 'ist-ok'));
  }
  await ansicht(page).locator('[data-karte="einmal"] [data-index="3"]').click();
  assert.deepEqual(await ziele(page), [{ view: 'einrichtung', anker: null }]);
  // The wizard takes the screen it was asked for and opens on that step.
  await page.locator('section[data-ansicht="einrichtung"]', { hasText: text('einrichtung.schritt_von', { nr: 4, alle: 7 }) }).waitFor();
});

test('on a handheld the stations are a list: open steps first with "Hin", then the done ones', async (t) => {
  const u = await uebersichtSeite(t, {
    kontext: { userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36' },
  });
  const { page } = u;
  await setzeEinstellungen(page, { einrichtung_boerse_ok: '1' });
  await oeffneUebersicht(page);
  const zeilen = await ansicht(page).locator('[data-karte="einmal"] li').evaluateAll((l) => l.map((z) => [z.dataset.station, z.querySelector('button') ? 'hin' : z.querySelector('.ue-erledigt').textContent]));
  // A fresh folder: only the exchange step is done (by the confirmation).
  const offeneIds = ['claude', 'telegram', 'server', 'strategie', 'konto', 'ueben'];
  assert.deepEqual(zeilen, [...offeneIds.map((id) => [id, 'hin']), ['boerse', text('uebersicht.erledigt')]]);
  await ansicht(page).locator('[data-station="konto"] button').click();
  await page.locator('section[data-ansicht="einrichtung"]', { hasText: text('einrichtung.schritt_von', { nr: 6, alle: 7 }) }).waitFor();
});

test('a narrow window shows the start page with its four cards until the whole overview is asked for', async (t) => {
  const u = await uebersichtSeite(t, { breite: 700 });
  const { page } = u;
  const konto = await rufe(page, 'hl_account_add', { name: 'Haupt' });
  await echterBot(u, 'eins', 'Eins', { konto, status: LAEUFT_LONG, gestartet: true, alarme: true });
  await echterBot(u, 'zwei', 'Zwei', { konto, status: PAUSIERT });
  await setzeEinstellungen(page, { waechter_aktiv: 'ja' });
  let archiv = [];
  await page.route('**/ipc/scan_archiv_liste', (route) => route.fulfill(json(archiv)));
  await oeffneUebersicht(page);
  assert.equal(await ansicht(page).getAttribute('data-layout'), 'start');
  assert.equal(await ansicht(page).locator('h1').innerText(), text('nav_kurz.uebersicht'));
  assert.deepEqual(await ansicht(page).locator('[data-start]').evaluateAll((l) => l.map((k) => k.dataset.start)), ['signal', 'boerse', 'scan', 'bots']);
  const karte = (name) => ansicht(page).locator(`[data-start="${name}"]`);
  assert.equal(await karte('bots').locator('.ue-start-wert').innerText(), text('start.bots_anzahl', { anzahl: 2, fertig: 1 }));
  assert.equal(await karte('scan').locator('.ue-start-wert').innerText(), text('start.kein_scan'));
  assert.equal(await karte('scan').locator('button').innerText(), text('start.scan_starten'));
  assert.ok(anzahl(u.aufrufe, 'boersen_status') >= 1 && anzahl(u.aufrufe, 'scan_archiv_liste') >= 1);

  // The signal service as the status bar reports it. Set and read in one
  // turn of the page: the program's own status tick, arriving in between,
  // would put the real state back.
  for (const [zustand, hinweis] of [['ok', 'signal_ok'], ['warn', 'signal_teil'], ['error', 'signal_aus']]) {
    const gezeigt = await page.evaluate(async ({ z, auswahl }) => {
      const { aktualisiereSeitenZustand } = await import('/js/seitenzustand.js');
      aktualisiereSeitenZustand({ zirpel: z, zirpelDetail: '1/2' });
      const signal = document.querySelector(`${auswahl} [data-start="signal"]`);
      return { hinweis: signal.querySelector('.hint').innerText, punkte: signal.querySelectorAll(`.ue-dot.ist-${z}`).length };
    }, { z: zustand, auswahl: ANSICHT });
    assert.deepEqual(gezeigt, { hinweis: text(`start.${hinweis}`), punkte: 1 }, zustand);
  }

  // The newest saved analysis opens in the scan view.
  archiv = [
    { id: 'alt', name: 'BTC alt', gespeichert_am: '2026-11-01T08:00:00Z' },
    { id: 'neu', name: 'ETH neu', gespeichert_am: '2026-12-01T08:00:00Z' },
  ];
  await oeffneUebersicht(page);
  assert.equal(await karte('scan').locator('.ue-start-wert').innerText(), 'ETH neu');
  await ziele(page);
  // Read as the view changes: the scan view, once shown, takes the id over and clears it.
  await page.evaluate(() => import('/js/seitenzustand.js').then(({ seitenZustand }) => {
    document.addEventListener('korvex-navigate', () => { window.beimWechsel = seitenZustand.analyseOeffnen; }, { once: true });
  }));
  await karte('scan').locator('[data-aktion="analyse-oeffnen"]').click();
  assert.deepEqual(await ziele(page), [{ view: 'optuna', anker: null }]);
  assert.equal(await page.evaluate(() => window.beimWechsel), 'neu');

  // The whole overview stays while coming back, not when opened anew.
  await oeffneUebersicht(page);
  await ansicht(page).locator('[data-aktion="alles"]').click();
  assert.equal(await ansicht(page).getAttribute('data-layout'), 'weit');
  assert.equal(await ansicht(page).locator('[data-karte="bots"] .ue-bot').count(), 3);
  await page.evaluate(() => window.nav.zeigeAnsicht('history'));
  await page.evaluate(() => window.nav.zurueck());
  assert.equal(await ansicht(page).getAttribute('data-layout'), 'weit');
  await page.evaluate(() => window.nav.zeigeAnsicht('uebersicht'));
  assert.equal(await ansicht(page).getAttribute('data-layout'), 'start');
});

test('without bots the diagram starts open; closed by the trader it stays closed after a restart', async (t) => {
  const u = await uebersichtSeite(t);
  const { page } = u;
  const karte = () => ansicht(page).locator('[data-karte="schaubild"]');
  await oeffneUebersicht(page);
  assert.equal(await ansicht(page).locator('.ue-bot:not(.ue-naechster)').count(), 0, 'no bots');
  // Its place: after the error line, before "Einmal einrichten".
  assert.deepEqual(await ansicht(page).locator('[data-karte]').evaluateAll((l) => l.map((k) => k.dataset.karte).filter((k) => k !== 'fortschritt')).then((l) => l.slice(0, 2)), ['schaubild', 'einmal']);
  assert.equal(await karte().getAttribute('data-offen'), '1');
  assert.equal(await karte().locator('svg').count(), 1);
  await karte().locator('[data-aktion="sb-klapp"]').click();
  await ruhe(page);
  assert.equal(await karte().getAttribute('data-offen'), '0');
  assert.equal(await rufe(page, 'get_setting', { key: 'uebersicht_schaubild' }), 'zu');

  // The program starts anew on the same data folder; the page is loaded again.
  await page.evaluate(() => { window.bridge.invoke('app_neustart', {}).catch(() => {}); });
  await u.korvex.warteAufStderr('Korvex·Core startet neu');
  await u.korvex.adresse(2);
  // The page's start-up waits on its own timers: let the clock run.
  await page.clock.resume();
  await ladeNeu(page);
  await page.locator(`${ANSICHT} [data-karte="schaubild"]`).waitFor();
  assert.equal(await karte().getAttribute('data-offen'), '0');
  assert.equal(await karte().locator('svg').count(), 0);
});

test('opening asks for the state beside its two settings and draws no card before the settings are in', async (t) => {
  const { page } = await oeffneSeite(t, { env: await gemeinsamerSchluesselbund() });
  await gestarteteSeite(page);
  await setzeEinstellungen(page, { last_view: 'uebersicht' });
  let freigeben;
  const freigabe = new Promise((weiter) => { freigeben = weiter; });
  await page.route('**/ipc/get_setting', async (route) => {
    if (JSON.parse(route.request().postData() ?? '{}').key === 'einrichtung_boerse_ok') await freigabe;
    await route.continue();
  });
  const stand = page.waitForResponse((a) => a.url().endsWith('/ipc/uebersicht_stand'), { timeout: 20_000 });
  await page.reload();
  // The state has come while the setting is still held back.
  assert.equal((await stand).status(), 200);
  await page.locator(`${ANSICHT} .ue-laedt`).waitFor();
  assert.equal(await page.locator(`${ANSICHT} [data-karte="einmal"]`).count(), 0, 'no card before the settings');
  freigeben();
  await page.locator(`${ANSICHT} [data-karte="einmal"]`).waitFor();
});
