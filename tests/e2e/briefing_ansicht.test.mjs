// The briefing view in chromium against the real korvex-core with a real
// keyring, the fakes of the market-data services and the fake Anthropic: the
// dialog of markets and sources in its two forms, creating a briefing,
// showing stored ones and the keys of the two optional sources.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { gespeicherterWert, privaterSchluesselbund, stoppeSchluesselbundDienst } from './fixture.mjs';
import { ladeNeu, warteAufRuhe, sperre } from './page_hilfen.mjs';
import { navigiere, rufe, setzeAntwort } from './assistent_hilfen.mjs';
import {
  seiteMitBriefing, oeffneBriefing, toast, neuerToast, befehle, setzeKurs, setzeSchlagzeilen, setzeKalender, setzeBeobachtung,
  schreibeBriefings, rohdaten, abschnitt, ANSICHT, DIALOG, FMP_SCHLUESSEL, FRED_SCHLUESSEL,
} from './briefing_hilfen.mjs';

const KEINE_MAERKTE = 'Bitte wähle mindestens eine Marktgruppe aus.';
const NUR_INDIZES = { indices: { enabled: true, symbols: ['SPY', 'QQQ'] } };

const dialog = (page) => page.locator(DIALOG);
const gruppe = (page, name) => page.locator(`${DIALOG} input[data-gruppe="${name}"]`);
const symbolBox = (page, name, symbol) => page.locator(`${DIALOG} [data-box="${name}"] input[data-symbol="${symbol}"]`);

async function oeffneEinstellungen(page) {
  await page.locator(`${ANSICHT} [data-action="open-settings"]`).click();
  await dialog(page).waitFor();
}

test('the first-run form opens once per page load and not again after closing', async (t) => {
  const { page } = await seiteMitBriefing(t, { claude: false });
  await oeffneBriefing(page);
  await dialog(page).waitFor();
  assert.equal(await dialog(page).getAttribute('data-form'), 'first-run');
  assert.equal(await page.locator(`${DIALOG} h2`).textContent(), 'Welche Märkte interessieren dich?');
  assert.equal(await page.locator(`${DIALOG} [data-action="dialog-save"]`).textContent(), 'Speichern und Briefing erstellen');

  await page.keyboard.press('Escape');
  await dialog(page).waitFor({ state: 'detached' });
  await navigiere(page, 'setup');
  await oeffneBriefing(page);
  await sperre(page);
  assert.equal(await dialog(page).count(), 0, 'closed without saving, it stays closed');

  // The normal form is there on request all the same.
  await oeffneEinstellungen(page);
  assert.equal(await dialog(page).getAttribute('data-form'), 'settings');
  assert.equal(await page.locator(`${DIALOG} h2`).textContent(), 'Märkte & Quellen');
  assert.equal(await page.locator(`${DIALOG} [data-action="dialog-save"]`).textContent(), 'Speichern');
  await page.locator(`${DIALOG} [data-action="dialog-cancel"]`).click();
  await dialog(page).waitFor({ state: 'detached' });
  // Leaving the view closes an open dialog.
  await oeffneEinstellungen(page);
  await navigiere(page, 'setup');
  await dialog(page).waitFor({ state: 'detached' });
  await oeffneBriefing(page);

  // The page comes back on the view it showed.
  await ladeNeu(page);
  await page.locator(ANSICHT).waitFor();
  await dialog(page).waitFor();
  assert.equal(await dialog(page).getAttribute('data-form'), 'first-run', 'a new page load offers it again');
});

test('saving a choice in which no group counts sends nothing and keeps the dialog', async (t) => {
  const { page, aufrufe } = await seiteMitBriefing(t, { claude: false });
  await oeffneBriefing(page);
  await dialog(page).waitFor();
  const faelle = [
    // what to tick, what the case is
    ['no group ticked', async () => {
      for (const name of ['indices', 'forex', 'crypto', 'commodities', 'futures', 'stocks']) await gruppe(page, name).uncheck();
    }],
    ['ticked groups without symbols', async () => {
      for (const name of ['indices', 'stocks']) await gruppe(page, name).check();
      for (const el of await page.locator(`${DIALOG} [data-box="indices"] input[data-symbol], ${DIALOG} [data-box="stocks"] input[data-symbol]`).all()) await el.uncheck();
    }],
  ];
  for (const [fall, ankreuzen] of faelle) {
    await ankreuzen();
    await neuerToast(page, '.toast', KEINE_MAERKTE, () => page.locator(`${DIALOG} [data-action="dialog-save"]`).click());
    await sperre(page);
    assert.equal(befehle(aufrufe, 'save_market_config').length, 0, fall);
    assert.equal(befehle(aufrufe, 'generate_morning_briefing').length, 0, fall);
    assert.equal(await dialog(page).count(), 1, `${fall}: the dialog stays open`);
  }
  // The chosen mark follows a group's box at once.
  const box = page.locator(`${DIALOG} [data-box="crypto"]`);
  assert.equal(await box.evaluate((el) => el.classList.contains('ist-gewaehlt')), false);
  await gruppe(page, 'crypto').check();
  assert.equal(await box.evaluate((el) => el.classList.contains('ist-gewaehlt')), true);
});

test('own stock symbols: trimmed, upper case, no repeats, shown as ticked boxes next time', async (t) => {
  const { page, aufrufe } = await seiteMitBriefing(t, { claude: false, maerkte: NUR_INDIZES });
  await oeffneBriefing(page);
  assert.equal(await page.locator(`${ANSICHT} .briefing-maerkte`).textContent(), 'Deine Märkte: Indizes (2)');
  await oeffneEinstellungen(page);
  assert.equal(await symbolBox(page, 'stocks', 'AAPL').isChecked(), false);
  await gruppe(page, 'stocks').check();
  await symbolBox(page, 'stocks', 'AAPL').check();
  await page.locator('#briefing-eigene').fill('msft, aapl, , MSFT');
  await page.locator(`${DIALOG} [data-action="dialog-save"]`).click();
  await dialog(page).waitFor({ state: 'detached' });
  await warteAufRuhe(page);

  const gesendet = befehle(aufrufe, 'save_market_config').at(-1).args.markets.markets;
  assert.deepEqual(gesendet.stocks, { enabled: true, symbols: ['AAPL', 'MSFT'] });
  assert.deepEqual(gesendet.indices, { enabled: true, symbols: ['SPY', 'QQQ'] });
  assert.deepEqual(gesendet.forex, { enabled: false, symbols: [] });
  const gespeichert = await rufe(page, 'get_market_config');
  assert.deepEqual(gespeichert.markets?.stocks, { enabled: true, symbols: ['AAPL', 'MSFT'] }, JSON.stringify(gespeichert));
  assert.equal(await page.locator(`${ANSICHT} .briefing-maerkte`).textContent(), 'Deine Märkte: Indizes (2) · Aktien (2)');

  await oeffneEinstellungen(page);
  const symbole = await page.locator(`${DIALOG} [data-box="stocks"] label.briefing-symbol`).evaluateAll((labels) =>
    labels.map((l) => [l.querySelector('input').dataset.symbol, l.querySelector('input').checked, l.textContent.trim(), Boolean(l.querySelector('.mono'))]));
  assert.deepEqual(symbole, [
    ['AAPL', true, 'AAPL', false],
    ['TSLA', false, 'TSLA', false],
    ['NVDA', false, 'NVDA', false],
    ['MSFT', true, 'MSFT', false],
  ]);
  const spy = page.locator(`${DIALOG} [data-box="indices"] label.briefing-symbol`).first();
  assert.equal(await spy.locator('.mono').textContent(), 'SPY');
  assert.equal((await spy.textContent()).trim(), 'S&P 500 SPY');
});

// Each status card under its heading: [heading, pill, pill style, hint].
function statusKarten(page) {
  return page.locator(`${ANSICHT} .briefing-karte`).evaluateAll((karten) => karten.map((k) => [
    k.querySelector('h3').textContent, k.querySelector('.pill').textContent,
    [...k.querySelector('.pill').classList].find((c) => c !== 'pill'), k.querySelector('.hint').textContent,
  ]));
}

// Each tile: [symbol, price, change, direction mark].
function kacheln(page) {
  return page.locator(`${ANSICHT} .briefing-kachel`).evaluateAll((liste) => liste.map((k) => {
    const aenderung = k.querySelector('.briefing-aenderung');
    const mark = aenderung.classList.contains('text-up') ? 'up' : aenderung.classList.contains('text-down') ? 'down' : '';
    return [k.dataset.symbol, k.querySelector('.briefing-preis').textContent, aenderung.textContent, mark];
  }));
}

test('"Speichern und Briefing erstellen" makes the first briefing and puts it first and active in the history', async (t) => {
  const { page, aufrufe, fakes } = await seiteMitBriefing(t);
  await setzeKurs(fakes.yahoo, 'SPY', 9.5, 9.5);
  await setzeKurs(fakes.yahoo, 'QQQ', 10, null);
  await setzeKurs(fakes.yahoo, '^DJI', 5234.5, 5300);
  await setzeAntwort(fakes.anthropic, 'Ruhiger Start.\nZweite Zeile <b>fett</b>');
  // A key the service refuses: its two sections fail on their own.
  assert.equal(await rufe(page, 'save_briefing_key', { source: 'fmp', key: 'abgelehnt' }), null);
  await oeffneBriefing(page);
  await dialog(page).waitFor();
  assert.equal(await page.locator(`${ANSICHT} .briefing-leer`).textContent(), 'Noch kein Briefing. Oben rechts auf „Briefing erstellen“ drücken.');

  await page.locator(`${DIALOG} [data-action="dialog-save"]`).click();
  await dialog(page).waitFor({ state: 'detached' });
  const text = page.locator(`${ANSICHT} .briefing-einordnung .briefing-text`);
  await text.waitFor();
  await warteAufRuhe(page);
  assert.equal(await text.evaluate((el) => el.innerHTML), 'Ruhiger Start.<br>Zweite Zeile &lt;b&gt;fett&lt;/b&gt;');
  assert.deepEqual(befehle(aufrufe, 'generate_morning_briefing').map((a) => a.args), [{ language: 'de' }]);
  const [gespeichert] = await rufe(page, 'get_briefings');
  assert.equal(gespeichert.summary, 'Ruhiger Start.\nZweite Zeile <b>fett</b>');

  const eintraege = page.locator(`${ANSICHT} .briefing-eintrag`);
  assert.equal(await eintraege.count(), 1);
  assert.equal(await eintraege.first().getAttribute('data-id'), String(gespeichert.id));
  assert.equal(await eintraege.first().evaluate((el) => el.classList.contains('ist-aktiv')), true);
  assert.equal(await page.locator(`${ANSICHT} [data-action="generate"]`).textContent(), 'Briefing erstellen');
  assert.equal(await page.locator(`${ANSICHT} [data-action="generate"]`).isEnabled(), true);

  assert.deepEqual(await kacheln(page), [
    ['SPY', '9,5000', '0,00 %', 'up'],
    ['QQQ', '10,00', '—', ''],
    ['^DJI', '5.234,50', '−1,24 %', 'down'],
  ]);
  const karten = await statusKarten(page);
  const fmp = 'Quelle meldet: Invalid API KEY.';
  assert.deepEqual(karten.map(([h, p, s, hint]) => [h, p, s, hint.startsWith(fmp) ? fmp : hint]), [
    ['Zahlen heute', 'Fehler', 'pill-off', fmp],
    ['Makro', 'Nicht eingerichtet', 'pill-idle', 'Schlüssel unter „Märkte & Quellen“ hinterlegen.'],
    ['Schlagzeilen', 'Fehler', 'pill-off', fmp],
  ], 'the futures section is not shown');
});

test('stored briefings: shown from the history without a call, their texts escaped, times in local time', async (t) => {
  const { page, korvex, aufrufe } = await seiteMitBriefing(t, {
    claude: false, maerkte: NUR_INDIZES, kontext: { timezoneId: 'Pacific/Kiritimati' },
  });
  const boese = '<img src=x onerror="window.__boese = 1">';
  await schreibeBriefings(korvex.datenOrdner, [
    {
      created_at: '2025-03-14 07:05',
      summary: '',
      raw_data: rohdaten({ quotes: abschnitt('pending', [], 'Schlüssel trägt.') }),
    },
    {
      created_at: '2025-03-14 12:30',
      summary: '[Claude antwortet nicht (HTTP 529).]',
      raw_data: rohdaten({ quotes: abschnitt('error'), news: abschnitt('gestört', [], 'nicht erreichbar') }),
    },
    { created_at: 'gestern früh', summary: 'Ä'.repeat(95), raw_data: rohdaten() },
    {
      created_at: '2025-03-15 06:00',
      summary: boese,
      raw_data: rohdaten({
        news: abschnitt('ok', [
          { title: '<img src=x onerror="window.__boese = 2">', site: '<b>Seite</b>', published: '2025-03-15T05:59:30.000Z' },
          { title: 'Ohne Quelle', site: null, published: null },
        ]),
        earnings: abschnitt('ok', [
          { symbol: 'AAPL', time: 'amc', eps_estimate: 2.5 },
          { symbol: 'MSFT', time: null, eps_estimate: null },
        ]),
        macro_data: abschnitt('ok', [{ series: 'CPIAUCSL', label: 'CPI', value: '321.465', date: '2025-11-01' }]),
      }),
    },
    { created_at: '2025-03-15 07:00', summary: 'Der neueste.', raw_data: rohdaten() },
  ]);
  await oeffneBriefing(page);
  const eintraege = await page.locator(`${ANSICHT} .briefing-eintrag`).evaluateAll((liste) => liste.map((e) => [
    e.querySelector('.briefing-eintrag-text').textContent, e.querySelector('.quiet').textContent, e.classList.contains('ist-aktiv'),
  ]));
  assert.deepEqual(eintraege, [
    ['Der neueste.', '15.03.2025, 21:00', true],
    [boese, '15.03.2025, 20:00', false],
    ['Ä'.repeat(90), 'gestern früh', false],
    ['[Claude antwortet nicht (HTTP 529).]', '15.03.2025, 02:30', false],
    ['(ohne Einordnung)', '14.03.2025, 21:05', false],
  ]);
  assert.equal(await page.locator(`${ANSICHT} .briefing-zeit`).textContent(), '15.03.2025, 21:00');
  assert.equal(await page.locator(`${ANSICHT} .briefing-earnings .hint`).textContent(), 'Keine Einträge für heute.');

  const zeige = async (nr) => {
    await page.locator(`${ANSICHT} .briefing-eintrag`).nth(nr).click();
    await page.locator(`${ANSICHT} .briefing-eintrag`).nth(nr).and(page.locator('.ist-aktiv')).waitFor();
  };
  const vorher = aufrufe.length;
  await zeige(4);
  assert.equal(await page.locator(`${ANSICHT} .briefing-einordnung .hint`).textContent(),
    'Kein Claude-Zugang hinterlegt — die Rohdaten stehen trotzdem unten. Zugang im Setup eintragen.');
  assert.deepEqual(await statusKarten(page), [
    ['Kurse', 'Bereit', 'pill-idle', 'Schlüssel trägt. Der Datenabruf wird eingeschaltet, sobald Datensatz und Symbole festgelegt sind.'],
  ]);

  await zeige(3);
  assert.equal(await page.locator(`${ANSICHT} .briefing-text`).textContent(), '[Claude antwortet nicht (HTTP 529).]');
  assert.deepEqual(await statusKarten(page), [
    ['Kurse', 'Fehler', 'pill-off', 'Quelle meldet: '],
    ['Schlagzeilen', 'Fehler', 'pill-idle', 'Quelle meldet: nicht erreichbar'],
  ]);

  await zeige(1);
  assert.equal(await page.locator(`${ANSICHT} .briefing-text`).textContent(), boese);
  const news = await page.locator(`${ANSICHT} .briefing-news li`).evaluateAll((l) => l.map((li) => li.textContent));
  assert.deepEqual(news, ['<img src=x onerror="window.__boese = 2"> <b>Seite</b> 2025-03-15T05:59', 'Ohne Quelle  ']);
  const zahlen = await page.locator(`${ANSICHT} .briefing-earnings li`).evaluateAll((l) => l.map((li) => li.textContent));
  assert.deepEqual(zahlen, ['AAPL amc EPS 2,50', 'MSFT — —']);
  assert.deepEqual(await page.locator(`${ANSICHT} .briefing-macro_data li`).evaluateAll((l) => l.map((li) => li.textContent)),
    ['CPI 321.465 · 2025-11-01']);
  assert.equal(await page.locator(`${ANSICHT} img`).count(), 0);
  assert.equal(await page.evaluate(() => window.__boese), undefined);

  await sperre(page);
  assert.deepEqual(aufrufe.slice(vorher).map((a) => a.name), ['get_app_version'], 'showing sends no command');

  // Back on the view with two reads failing: the history empties, the
  // briefing on screen and the market choice stay.
  await navigiere(page, 'setup');
  for (const befehl of ['get_briefings', 'get_market_config']) {
    await page.route(`**/ipc/${befehl}`, (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '"kaputt"' }));
  }
  await oeffneBriefing(page);
  assert.equal(await page.locator(`${ANSICHT} .briefing-historie`).count(), 0);
  assert.equal(await page.locator(`${ANSICHT} .briefing-text`).textContent(), boese);
  assert.equal(await page.locator(`${ANSICHT} .briefing-maerkte`).textContent(), 'Deine Märkte: Indizes (2)');
  assert.equal(await page.locator('.error-banner').count(), 0);
});

test('create: nothing is sent while the choice loads; "no_markets_selected" shows its own text', async (t) => {
  const { page, aufrufe } = await seiteMitBriefing(t, { claude: false, maerkte: NUR_INDIZES });
  // The choice's read is held until the test lets it through.
  let freigeben;
  const frei = new Promise((weiter) => { freigeben = weiter; });
  let gehalten;
  const haelt = new Promise((gesehen) => { gehalten = gesehen; });
  await page.route('**/ipc/get_market_config', async (route) => {
    gehalten();
    await frei;
    await route.continue();
  });
  await navigiere(page, 'briefing');
  await page.locator(ANSICHT).waitFor();
  await haelt;
  assert.equal(await page.locator(`${ANSICHT} .briefing-maerkte`).count(), 0, 'no market bar before the choice is in');
  await page.locator(`${ANSICHT} [data-action="open-settings"]`).click();
  await page.locator(`${ANSICHT} [data-action="generate"]`).click();
  await toast(page, KEINE_MAERKTE);
  assert.equal(await dialog(page).count(), 0, 'the dialog waits for the choice');
  freigeben();
  await page.locator(`${ANSICHT} .briefing-maerkte`).waitFor();
  await warteAufRuhe(page);
  await page.unroute('**/ipc/get_market_config');
  assert.equal(befehle(aufrufe, 'generate_morning_briefing').length, 0);

  // The stored choice changes behind the view's back: the view still counts
  // a group, the generation finds none.
  await rufe(page, 'save_market_config', { markets: { markets: { indices: { enabled: false, symbols: ['SPY'] } } } });
  await neuerToast(page, '.toast', KEINE_MAERKTE, () => page.locator(`${ANSICHT} [data-action="generate"]`).click());
  await warteAufRuhe(page);
  assert.equal(befehle(aufrufe, 'generate_morning_briefing').length, 1);
  assert.equal(await page.locator('.toast', { hasText: 'no_markets_selected' }).count(), 0);
  const knopf = page.locator(`${ANSICHT} [data-action="generate"]`);
  assert.equal(await knopf.textContent(), 'Briefing erstellen');
  assert.equal(await knopf.isEnabled(), true);
  assert.equal(await page.locator(`${ANSICHT} .briefing-arbeitet`).count(), 0);
  assert.equal(await page.locator(`${ANSICHT} .briefing-leer`).count(), 1);

  // While a generation runs: the busy button, the working hint, no empty hint.
  let weiter;
  const los = new Promise((w) => { weiter = w; });
  await page.route('**/ipc/generate_morning_briefing', async (route) => {
    await los;
    await route.continue();
  });
  await knopf.click();
  await page.locator(`${ANSICHT} .briefing-arbeitet`).waitFor();
  assert.equal(await knopf.textContent(), 'Wird erstellt …');
  assert.equal(await knopf.isDisabled(), true);
  assert.equal(await page.locator(`${ANSICHT} .briefing-leer`).count(), 0);
  weiter();
  await page.locator(`${ANSICHT} .briefing-arbeitet`).waitFor({ state: 'detached' });
  assert.equal(await knopf.textContent(), 'Briefing erstellen');
});

test('source keys: saved trimmed into the keyring, removed; a removal the store refuses keeps the key set up', async (t) => {
  const schluesselbund = await privaterSchluesselbund(t, { ohneNachstart: true });
  const { page, aufrufe } = await seiteMitBriefing(t, { claude: false, maerkte: NUR_INDIZES, schluesselbund });
  await oeffneBriefing(page);
  const pill = (quelle) => page.locator(`${DIALOG} [data-quelle="${quelle}"] .pill`);
  const knopf = (quelle, aktion) => page.locator(`${DIALOG} [data-quelle="${quelle}"] [data-action="${aktion}"]`);
  const schliessen = async () => {
    await page.locator(`${DIALOG} [data-action="dialog-cancel"]`).click();
    await dialog(page).waitFor({ state: 'detached' });
  };

  await oeffneEinstellungen(page);
  assert.deepEqual(await page.locator(`${DIALOG} input[type="password"]`).evaluateAll((felder) => felder.map((f) => [
    f.id, f.getAttribute('autocomplete'), f.getAttribute('spellcheck'), f.placeholder,
  ])), [
    ['briefing-key-fmp', 'off', 'false', 'Schlüssel einfügen'],
    ['briefing-key-fred', 'off', 'false', 'Schlüssel einfügen'],
  ]);
  assert.equal(await pill('fmp').textContent(), 'Nicht eingerichtet');
  assert.equal(await knopf('fmp', 'key-remove').count(), 0);
  await page.locator('#briefing-key-fmp').fill('   ');
  await knopf('fmp', 'key-save').click();
  await toast(page, 'Bitte zuerst einen Schlüssel eingeben.');
  await sperre(page);
  assert.equal(befehle(aufrufe, 'save_briefing_key').length, 0);

  for (const [quelle, schluessel] of [['fmp', FMP_SCHLUESSEL], ['fred', 'fred-schluessel']]) {
    await page.locator(`#briefing-key-${quelle}`).fill(`  ${schluessel} `);
    await neuerToast(page, '.toast', 'Schlüssel gespeichert.', () => knopf(quelle, 'key-save').click());
    assert.equal(await gespeicherterWert(schluesselbund, `${quelle}_key`), schluessel);
    assert.equal(await pill(quelle).textContent(), 'Nicht eingerichtet', 'the open dialog is not drawn again');
    assert.equal(await page.locator(`#briefing-key-${quelle}`).inputValue(), `  ${schluessel} `);
  }
  assert.deepEqual(befehle(aufrufe, 'save_briefing_key').map((a) => a.args), [
    { source: 'fmp', key: FMP_SCHLUESSEL }, { source: 'fred', key: 'fred-schluessel' },
  ]);
  await schliessen();
  await oeffneEinstellungen(page);
  assert.equal(await pill('fmp').textContent(), 'Eingerichtet');
  assert.equal(await pill('fred').textContent(), 'Eingerichtet');

  await knopf('fred', 'key-remove').click();
  await toast(page, 'Schlüssel entfernt.');
  assert.equal(await gespeicherterWert(schluesselbund, 'fred_key'), null);
  await schliessen();

  await stoppeSchluesselbundDienst(schluesselbund);
  await oeffneEinstellungen(page);
  assert.equal(await pill('fred').textContent(), 'Nicht eingerichtet');
  const entfernt = page.locator('.toast', { hasText: 'Schlüssel entfernt.' });
  const zuvor = await entfernt.count();
  await knopf('fmp', 'key-remove').click();
  await toast(page, 'Couldn\'t access platform secure storage');
  await warteAufRuhe(page);
  assert.equal(await page.locator('.toast-warn', { hasText: 'Couldn\'t access platform secure storage' }).count(), 1);
  assert.ok(await entfernt.count() <= zuvor, 'no "removed" toast for it');
  // A key the store cannot take: its text as a warning, the source still not set up.
  await page.locator('#briefing-key-fred').fill('fred-neu');
  await neuerToast(page, '.toast-warn', /^Couldn't access platform secure storage/, () => knopf('fred', 'key-save').click());
  await schliessen();
  await oeffneEinstellungen(page);
  assert.equal(await pill('fmp').textContent(), 'Eingerichtet', 'a key the store kept is not reported gone');
  assert.equal(await knopf('fmp', 'key-remove').count(), 1);
  assert.equal(await pill('fred').textContent(), 'Nicht eingerichtet');
});

test('a briefing from the services: dates, headlines and macro figures, a hostile summary and headline as text', async (t) => {
  const { page, fakes } = await seiteMitBriefing(t, { maerkte: NUR_INDIZES });
  const boese = '<img src=x onerror="window.__boese = 1">';
  await setzeKurs(fakes.yahoo, 'SPY', 604.25, 600);
  await setzeAntwort(fakes.anthropic, boese);
  await setzeKalender(fakes.fmp, [
    { date: '2026-12-17', symbol: 'AAPL', eps: null, epsEstimated: 2.1, time: 'amc', revenue: null, revenueEstimated: 1e9 },
    { date: '2026-12-17', symbol: 'NVDA', eps: null, epsEstimated: null, time: 'bmo', revenue: null, revenueEstimated: null },
  ]);
  await setzeSchlagzeilen(fakes.fmp, [{
    symbol: 'AAPL', publishedDate: '2026-12-17 06:45:12', title: '<img src=x onerror="window.__boese = 2">',
    image: 'https://images.example/a.jpg', site: '<script>window.__boese = 3</script>', text: '…', url: 'https://example.com/a',
  }]);
  await setzeBeobachtung(fakes.fred, 'CPIAUCSL', '2026-11-01', '321.465');
  await setzeBeobachtung(fakes.fred, 'DFF', '2026-12-16', '3.83');
  assert.equal(await rufe(page, 'save_briefing_key', { source: 'fmp', key: FMP_SCHLUESSEL }), null);
  assert.equal(await rufe(page, 'save_briefing_key', { source: 'fred', key: FRED_SCHLUESSEL }), null);
  await oeffneBriefing(page);
  await page.locator(`${ANSICHT} [data-action="generate"]`).click();
  await page.locator(`${ANSICHT} .briefing-text`).waitFor();
  await warteAufRuhe(page);

  assert.equal(await page.locator(`${ANSICHT} .briefing-text`).textContent(), boese);
  const zeilen = (art) => page.locator(`${ANSICHT} .briefing-${art} li`).evaluateAll((l) => l.map((li) => li.textContent));
  assert.deepEqual(await zeilen('earnings'), ['AAPL amc EPS 2,10', 'NVDA bmo —']);
  assert.deepEqual(await zeilen('news'), ['<img src=x onerror="window.__boese = 2"> <script>window.__boese = 3</script> 2026-12-17 06:45']);
  assert.deepEqual(await zeilen('macro_data'), ['CPI (Index, USA) 321.465 · 2026-11-01', 'Fed Funds Rate 3.83 · 2026-12-16']);
  assert.deepEqual(await kacheln(page), [['SPY', '604,25', '+0,71 %', 'up']]);
  assert.equal(await page.locator(`${ANSICHT} img, ${ANSICHT} script`).count(), 0);
  assert.equal(await page.evaluate(() => window.__boese), undefined);
  assert.equal(await page.locator(`${ANSICHT} .briefing-eintrag .briefing-eintrag-text`).textContent(), boese);
});
