// Title bar and status bar in Chromium: the status items fed by a natively
// emitted `connection-status`, the exchange indicator, and the screen
// protection report.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oeffneSeite, starteFake } from './fixture.mjs';
import { gestarteteSeite, sperre, warteBis, zeichneAufrufeAuf } from './page_hilfen.mjs';

async function sende(page, name, payload) {
  await page.evaluate(async ({ name, payload }) => {
    const { verbunden } = await import('/js/bridge.js');
    await verbunden();
    const antwort = await fetch('/ipc/test_ereignis', { method: 'POST', body: JSON.stringify({ name, payload }) });
    if (!antwort.ok) throw new Error(await antwort.text());
  }, { name, payload });
}

function leiste(page) {
  return page.evaluate(() =>
    Object.fromEntries(
      ['item-zirpel', 'item-claude', 'item-vps', 'item-db'].map((id) => {
        const el = document.getElementById(id);
        return [id, { zustand: el.dataset.state, text: el.querySelector('.status-text').textContent }];
      }),
    ),
  );
}

test('the status bar follows connection-status', async (t) => {
  const { page } = await oeffneSeite(t);
  // The process's own status loop emits beside this test: only the test's
  // marked events reach the page here.
  await page.addInitScript(() => {
    const hinzufuegen = EventSource.prototype.addEventListener;
    EventSource.prototype.addEventListener = function (name, handler, ...rest) {
      if (name !== 'connection-status') return hinzufuegen.call(this, name, handler, ...rest);
      const nurTest = (ereignis) => {
        if (JSON.parse(ereignis.data).ausTest === true) handler(ereignis);
      };
      return hinzufuegen.call(this, name, nurTest, ...rest);
    };
  });
  await page.reload();
  await gestarteteSeite(page);
  assert.deepEqual(await leiste(page), {
    'item-zirpel': { zustand: 'off', text: 'Korvex·Signal: —' },
    'item-claude': { zustand: 'off', text: 'Claude: Getrennt' },
    'item-vps': { zustand: 'off', text: 'VPS: —' },
    'item-db': { zustand: 'off', text: 'DB: —' },
  });
  const tipps = await page.evaluate(() => ['item-zirpel', 'item-claude', 'item-vps', 'item-db'].map((id) => document.getElementById(id).title));
  assert.deepEqual(tipps, [
    'Korvex·Signal: die zwei Signal-Server von Korvex·Core. Grün: beide antworten. Teilweise: einer antwortet, die Bots bekommen ihre Signale trotzdem. Fehler: keiner antwortet, dann kommen keine neuen Signale; bitte die Internetverbindung prüfen.',
    'Ist Claude verbunden — über Claude Code auf diesem Rechner oder über einen API-Schlüssel?\nWenn hier „Getrennt“ steht: unter Setup → Claude-Verbindung einen der beiden Wege einrichten.',
    'Wie viele deiner Bots auf dem eigenen Server antworten, z. B. 5/5 — geprüft jede Minute.\nWenn hier z. B. 4/5 steht: im Tab „Bots“ nachsehen, welcher nicht antwortet. Wenn hier „—“ steht: Es ist noch kein Bot eingerichtet.',
    'Die Datenbank der App auf diesem Rechner — dort liegen Einstellungen, Analysen und Bots.\nWenn hier „Fehler“ steht: App schließen und neu starten.',
  ]);

  const faelle = [
    {
      payload: { tradingview: false, claude: true, vps: 'warn', db: 'ok', cdp: 'off', vps_detail: '4/5', zirpel: 'ok', zirpel_detail: '2/2' },
      leiste: {
        'item-zirpel': { zustand: 'ok', text: 'Korvex·Signal: 2/2' },
        'item-claude': { zustand: 'ok', text: 'Claude: Verbunden' },
        'item-vps': { zustand: 'warn', text: 'VPS: 4/5' },
        'item-db': { zustand: 'ok', text: 'DB: OK' },
      },
    },
    {
      // Without vps_detail the VPS detail goes; without zirpel_detail the Signal detail stays.
      payload: { tradingview: false, claude: false, vps: 'error', db: 'ok', cdp: 'off', zirpel: 'warn' },
      leiste: {
        'item-zirpel': { zustand: 'warn', text: 'Korvex·Signal: 2/2' },
        'item-claude': { zustand: 'off', text: 'Claude: Getrennt' },
        'item-vps': { zustand: 'error', text: 'VPS: Fehler' },
        'item-db': { zustand: 'ok', text: 'DB: OK' },
      },
    },
    {
      // A missing state keeps the old one; "off" hides a detail.
      payload: { claude: true, db: 'error', vps: 'off', vps_detail: '0/0', zirpel_detail: null },
      leiste: {
        'item-zirpel': { zustand: 'warn', text: 'Korvex·Signal: Teilweise' },
        'item-claude': { zustand: 'ok', text: 'Claude: Verbunden' },
        'item-vps': { zustand: 'off', text: 'VPS: —' },
        'item-db': { zustand: 'error', text: 'DB: Fehler' },
      },
    },
  ];
  for (const fall of faelle) {
    await sende(page, 'connection-status', { ...fall.payload, ausTest: true });
    await page.waitForFunction((text) => document.querySelector('#item-db .status-text').textContent === text, fall.leiste['item-db'].text);
    await page.waitForFunction((text) => document.querySelector('#item-vps .status-text').textContent === text, fall.leiste['item-vps'].text);
    assert.deepEqual(await leiste(page), fall.leiste, JSON.stringify(fall.payload));
    assert.equal(await page.locator('#item-claude .status-dot').getAttribute('data-connected'), String(fall.payload.claude));
  }

  // Tooltips follow the language.
  await page.locator('#lang-switch [data-lang="en"]').click();
  assert.match(await page.locator('#item-db').getAttribute('title'), /^The app's database on this computer .*\nIf this says “Error”: close the app and start it again\.$/);
  assert.equal(await page.locator('#item-db .status-text').innerText(), 'DB: Error');
});

test('the exchange indicator: unknown, one exchange, several', async (t) => {
  const { page } = await oeffneSeite(t, { kontext: { reducedMotion: 'no-preference' } });
  await gestarteteSeite(page);
  let antwort = null;
  await page.route('**/ipc/boersen_status', (route) =>
    antwort === null
      ? route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('Börsen nicht erreichbar') })
      : route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(antwort) }),
  );
  const faelle = [
    { antwort: null, zustand: 'unknown', name: 'Börse', tipp: 'Börse: Wird geprüft' },
    { antwort: [], zustand: 'unknown', name: 'Börse', tipp: 'Noch kein Konto mit Börse angelegt (Setup, API-Zugänge).' },
    { antwort: [{ boerse: 'hyperliquid', erreichbar: true, ms: 80 }], zustand: 'connected', name: 'Hyperliquid', tipp: 'Hyperliquid: Verbunden' },
    {
      antwort: [{ boerse: 'hyperliquid', erreichbar: true }, { boerse: 'binance', erreichbar: false }],
      zustand: 'partial', name: 'Börsen 1/2', tipp: 'Hyperliquid: Verbunden\nBinance: Getrennt',
    },
    {
      antwort: [{ boerse: 'cryptocom', erreichbar: false }, { boerse: 'neue_boerse', erreichbar: false }],
      zustand: 'disconnected', name: 'Börsen 0/2', tipp: 'Crypto.com: Getrennt\nneue_boerse: Getrennt',
    },
    {
      antwort: [{ boerse: 'okx', erreichbar: true }, { boerse: 'mexc', erreichbar: true }, { boerse: 'kucoin', erreichbar: true }],
      zustand: 'connected', name: 'Börsen 3/3', tipp: 'OKX: Verbunden\nMEXC: Verbunden\nKuCoin: Verbunden',
    },
  ];
  for (const fall of faelle) {
    antwort = fall.antwort;
    await page.evaluate(async () => (await import('/js/kopfleiste.js')).ladeBoersen());
    const anzeige = await page.evaluate(() => {
      const el = document.getElementById('hl-status');
      return { zustand: el.dataset.state, name: document.getElementById('hl-status-name').textContent, tipp: el.title, label: el.getAttribute('aria-label') };
    });
    assert.deepEqual(anzeige, { zustand: fall.zustand, name: fall.name, tipp: fall.tipp, label: fall.tipp }, JSON.stringify(fall.antwort));
  }
  // Partial is yellow; disconnected pulses.
  antwort = faelle[3].antwort;
  await page.evaluate(async () => (await import('/js/kopfleiste.js')).ladeBoersen());
  const farben = await page.evaluate(() => {
    const s = getComputedStyle(document.documentElement);
    return [getComputedStyle(document.querySelector('#hl-status .hl-dot')).backgroundColor, s.getPropertyValue('--yellow').trim()];
  });
  const hex = (rgb) => `#${rgb.match(/\d+/g).slice(0, 3).map((n) => Number(n).toString(16).padStart(2, '0')).join('')}`;
  assert.equal(hex(farben[0]), farben[1]);
  antwort = faelle[4].antwort;
  await page.evaluate(async () => (await import('/js/kopfleiste.js')).ladeBoersen());
  assert.equal(await page.locator('#hl-status .hl-dot').evaluate((el) => getComputedStyle(el).animationName), 'puls');
});

test('screen protection is asked for only when a secret appears or goes', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  const aufrufe = zeichneAufrufeAuf(page);
  const schutz = () => aufrufe.filter((a) => a.name === 'bildschirm_schuetzen').map((a) => a.args.an);
  const schritte = [
    ['unrelated change', () => document.getElementById('main').insertAdjacentHTML('beforeend', '<div id="anderes">x</div>'), []],
    ['a pairing code appears', () => document.getElementById('main').insertAdjacentHTML('beforeend', '<span class="geraete-code-wert">482-913</span>'), [true]],
    ['a visible password besides', () => document.getElementById('main').insertAdjacentHTML('beforeend', '<input type="text" id="panel-passwort">'), [true]],
    ['the code goes, the password stays', () => document.querySelector('.geraete-code-wert').remove(), [true]],
    ['the password is hidden', () => { document.getElementById('panel-passwort').type = 'password'; }, [true, false]],
    ['shown again', () => { document.getElementById('panel-passwort').type = 'text'; }, [true, false, true]],
    ['a text input of another id', () => { document.getElementById('panel-passwort').id = 'anderes-feld'; document.getElementById('anderes').remove(); }, [true, false, true, false]],
  ];
  for (const [was, aenderung, erwartet] of schritte) {
    await page.evaluate(aenderung);
    // The observer has run before the page's next task: a call made there
    // arrives after any protection call the change caused.
    await sperre(page);
    assert.deepEqual(schutz(), erwartet, was);
  }
});

test('entries from another device and the Hyperliquid connection flag', async (t) => {
  // The connection watch runs too: against an answering Hyperliquid it reports
  // "connected" at start and then only every 30 s, so it keeps out of the way.
  const hyperliquid = await starteFake(t, 'hyperliquid');
  const { page } = await oeffneSeite(t, { env: { KORVEX_URL_HYPERLIQUID: hyperliquid } });
  await gestarteteSeite(page);
  const { zeichneKonsoleAuf } = await import('./page_hilfen.mjs');
  const konsole = zeichneKonsoleAuf(page);

  // abgleich-neu: a toast, and the overview drawn again.
  await page.evaluate(() => { document.querySelector('#main [data-ansicht]').dataset.alt = '1'; });
  await sende(page, 'abgleich-neu', 3);
  await page.locator('#toast-host .toast-ok', { hasText: 'Vom anderen Gerät übernommen: 3 Einträge.' }).waitFor();
  assert.equal(await page.locator('#main [data-ansicht="uebersicht"]').getAttribute('data-alt'), null, 'drawn again');
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('history'));
  // The history view draws itself again once its own load is done; marked after that.
  await page.locator('#main section[data-ansicht="history"]:not([aria-busy])').waitFor();
  await page.evaluate(async () => {
    const { offeneAufrufe } = await import('/js/arbeitet.js');
    while (offeneAufrufe() > 0) await new Promise((weiter) => setTimeout(weiter, 20));
    document.querySelector('#main [data-ansicht]').dataset.alt = '1';
  });
  await sende(page, 'abgleich-neu', 1);
  await page.locator('#toast-host .toast-ok', { hasText: 'Vom anderen Gerät übernommen: 1 Einträge.' }).waitFor();
  assert.equal(await page.locator('#main [data-ansicht="history"]').getAttribute('data-alt'), '1', 'other views stay');

  // connection_status: kept when it is a yes/no; listeners hear each change once.
  // The watch's first verdict (true) is known by now; start the cases from "not connected".
  await sende(page, 'connection_status', { connected: false, timestamp: '2024-12-31T23:59:59Z' });
  await warteBis(page, async () => (await import('/js/verbindung.js')).hyperliquidVerbunden() === false);
  await page.evaluate(async () => {
    const v = await import('/js/verbindung.js');
    window.gehoert = [];
    v.beiVerbindungswechsel(() => { throw new Error('kaputter Zuhörer'); });
    v.beiVerbindungswechsel((wert) => window.gehoert.push(wert));
  });
  const faelle = [
    [{ connected: true, timestamp: '2025-01-01T00:00:00Z' }, [true]],
    [{ connected: true, timestamp: '2025-01-01T00:00:30Z' }, [true]],
    [{ connected: 'ja' }, [true]],
    [{ connected: false, timestamp: '2025-01-01T00:01:00Z' }, [true, false]],
  ];
  for (const [payload, erwartet] of faelle) {
    // Events arrive in order: once the probe is heard, the status before it was handled.
    await page.evaluate(async () => {
      const a = await import('/js/aufrufe.js');
      window.probeGehoert = new Promise((fertig) => { const ab = a.hoere('korvex-probe', () => { ab(); fertig(); }); });
    });
    await sende(page, 'connection_status', payload);
    await sende(page, 'korvex-probe', null);
    await page.evaluate(() => window.probeGehoert);
    assert.deepEqual(await page.evaluate(() => window.gehoert), erwartet, JSON.stringify(payload));
  }
  assert.equal(await page.evaluate(async () => (await import('/js/verbindung.js')).hyperliquidVerbunden()), false);
  assert.ok(konsole.some((z) => z.startsWith('warning: [korvex-core] connection listener:')), konsole.join('\n'));
});
