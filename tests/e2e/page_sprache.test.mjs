// Languages, themes, direction colours and the number and date texts in
// Chromium against the real binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { oeffneSeite } from './fixture.mjs';
import { einstellung, gestarteteSeite, setzeEinstellungen, ladeNeu, warteAufEinstellung } from './page_hilfen.mjs';

// The browser inherits the time zone: 14 hours ahead of UTC, all year.
process.env.TZ = 'Pacific/Kiritimati';

const woerterbuch = (code) => JSON.parse(readFileSync(new URL(`../../web/i18n/${code}.json`, import.meta.url), 'utf8'));
const text = (dict, key) => key.split('.').reduce((w, teil) => w?.[teil], dict);

test('switching to French changes every data-i18n text and stores the language', async (t) => {
  const { page } = await oeffneSeite(t);
  await page.setViewportSize({ width: 1280, height: 800 });
  await gestarteteSeite(page);
  const de = woerterbuch('de');
  const fr = woerterbuch('fr');
  const lies = () => page.$$eval('[data-i18n]', (els) => els.map((el) => [el.dataset.i18n, el.textContent]));

  const vorher = await lies();
  assert.ok(vorher.length >= 12, `only ${vorher.length} translated elements`);
  for (const [key, inhalt] of vorher) assert.equal(inhalt, text(de, key), key);

  await page.locator('#lang-switch [data-lang="fr"]').click();
  await page.waitForFunction(() => document.documentElement.lang === 'fr');
  const nachher = await lies();
  assert.deepEqual(nachher.map(([key]) => key), vorher.map(([key]) => key));
  for (const [key, inhalt] of nachher) assert.equal(inhalt, text(fr, key), key);
  assert.ok(nachher.some(([key, inhalt]) => inhalt !== text(de, key)), 'the texts changed');

  assert.equal(await page.locator('#lang-switch [aria-pressed="true"]').getAttribute('data-lang'), 'fr');
  assert.equal(await page.locator('#main h1').innerText(), 'Aperçu', 'the view was drawn again');
  assert.equal(await page.locator('#item-claude .status-text').innerText(), 'Claude: Déconnecté');
  assert.equal(await page.locator('#theme-label').innerText(), 'Système');
  // The seeded Hyperliquid account's exchange, probed at a closed local port.
  assert.equal(await page.locator('#hl-status-name').innerText(), 'Hyperliquid');
  assert.equal(await page.locator('#hl-status').getAttribute('title'), `Hyperliquid: ${text(fr, 'connection.disconnected')}`);
  assert.equal(await einstellung(page, 'language'), 'fr');

  // The choice holds across a restart of the page.
  await ladeNeu(page);
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'fr');
  assert.equal(await page.locator('[data-i18n="nav.history"]').innerText(), 'Historique');
});

test('the theme cycles light → system → dark, is stored and sets the colour scheme', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  const stand = () =>
    page.evaluate(() => {
      const s = getComputedStyle(document.documentElement);
      return {
        theme: document.documentElement.dataset.theme,
        schema: s.colorScheme,
        bg: s.getPropertyValue('--bg').trim(),
        icon: document.getElementById('theme-icon').textContent,
        label: document.getElementById('theme-toggle').getAttribute('aria-label'),
      };
    });
  const palette = (wert) => page.waitForFunction((wert) => document.documentElement.dataset.palette === wert, wert);
  await page.emulateMedia({ colorScheme: 'dark' });
  await palette('dark');
  assert.deepEqual(await stand(), { theme: 'system', schema: 'dark', bg: '#262624', icon: '◐', label: 'Darstellung: System' });
  await page.emulateMedia({ colorScheme: 'light' });
  await palette('light');
  assert.equal((await stand()).bg, '#f5f4ee', 'system follows the light preference of the system');

  const faelle = [
    { theme: 'dark', schema: 'dark', bg: '#262624', icon: '🌙', label: 'Darstellung: Dunkel' },
    { theme: 'light', schema: 'light', bg: '#f5f4ee', icon: '☀', label: 'Darstellung: Hell' },
    { theme: 'system', schema: 'light', bg: '#f5f4ee', icon: '◐', label: 'Darstellung: System' },
  ];
  for (const fall of faelle) {
    await page.locator('#theme-toggle').click();
    await page.waitForFunction((theme) => document.documentElement.dataset.theme === theme, fall.theme);
    assert.deepEqual(await stand(), fall);
    await warteAufEinstellung(page, 'theme', fall.theme);
  }

  // An unknown stored theme shows "system".
  await setzeEinstellungen(page, { theme: 'sepia' });
  await ladeNeu(page);
  assert.equal((await stand()).theme, 'system');
});

test('direction colours apply, persist, and refuse invalid colours', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  await page.emulateMedia({ colorScheme: 'dark' });
  // The page hears of the system's scheme through a media-query event, which comes after the call.
  await page.waitForFunction(() => document.documentElement.dataset.palette === 'dark');
  await page.evaluate(async () => {
    window.rf = await import('/js/richtungsfarben.js');
    const karte = await import('/js/farbenkarte.js');
    const main = document.getElementById('main');
    main.insertAdjacentHTML('afterbegin', karte.farbenKarte());
    karte.verdrahteFarbenKarte(main);
  });
  const farben = () =>
    page.evaluate(() => {
      const s = getComputedStyle(document.documentElement);
      const probe = document.querySelector('#karte-farben .text-up');
      return {
        richtung: document.documentElement.dataset.direction ?? null,
        up: s.getPropertyValue('--up').trim(),
        down: s.getPropertyValue('--down').trim(),
        upRgb: s.getPropertyValue('--up-rgb').trim(),
        text: getComputedStyle(probe).color,
      };
    });

  assert.deepEqual(await farben(), { richtung: null, up: '#3fae74', down: '#d05a52', upRgb: '63, 174, 116', text: 'rgb(63, 174, 116)' });
  const gespeichert = page.waitForResponse((a) => a.url().endsWith('/ipc/set_setting') && a.request().postData().includes('direction_color_down'));
  await page.locator('#direction-schema').selectOption('neutral');
  await gespeichert;
  assert.deepEqual(await farben(), { richtung: 'neutral', up: '#ffeb3b', down: '#b2b5be', upRgb: '255, 235, 59', text: 'rgb(255, 235, 59)' });
  assert.equal(await page.locator('#toast-host .toast-ok').last().innerText(), 'Farben gespeichert');
  await page.evaluate(() => document.documentElement.setAttribute('data-palette', 'light'));
  assert.equal((await farben()).up, '#8a6a00', 'neutral in the light palette');
  await page.evaluate(() => document.documentElement.setAttribute('data-palette', 'dark'));

  // "custom" without touching the inputs shows the default colours.
  await page.locator('#direction-schema').selectOption('custom');
  await page.locator('#direction-up').waitFor();
  assert.deepEqual(await farben(), { richtung: 'custom', up: '#ffeb3b', down: '#b2b5be', upRgb: '255, 235, 59', text: 'rgb(255, 235, 59)' });
  assert.equal(await page.locator('#direction-down').inputValue(), '#b2b5be');

  // Moving a colour previews it; releasing it saves it.
  await page.locator('#direction-up').evaluate((el) => {
    el.value = '#00ff88';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.equal((await farben()).up, '#00ff88');
  assert.equal(await einstellung(page, 'direction_color_up'), '#ffeb3b', 'a preview stores nothing');
  const gesichert = page.waitForResponse((a) => a.url().endsWith('/ipc/set_setting') && a.request().postData().includes('direction_color_down'));
  await page.locator('#direction-up').evaluate((el) => el.dispatchEvent(new Event('change', { bubbles: true })));
  await gesichert;
  assert.deepEqual(
    [await einstellung(page, 'direction_colors'), await einstellung(page, 'direction_color_up'), await einstellung(page, 'direction_color_down')],
    ['custom', '#00ff88', '#b2b5be'],
  );

  // Invalid colours are refused; valid ones with or without "#" are taken.
  const faelle = [
    [{ up: 'xyz' }, '#00ff88'],
    [{ up: '#12345' }, '#00ff88'],
    [{ up: '#1234567' }, '#00ff88'],
    [{ up: 'red' }, '#00ff88'],
    [{ up: '  AbCdEf ' }, '#AbCdEf'],
    [{ up: '#102030' }, '#102030'],
  ];
  for (const [eingabe, erwartet] of faelle) {
    const stand = await page.evaluate((e) => window.rf.wendeRichtungsfarbenAn(e), eingabe);
    assert.equal(stand.up, erwartet, JSON.stringify(eingabe));
    assert.equal((await farben()).up, erwartet, JSON.stringify(eingabe));
  }
  assert.equal((await page.evaluate(() => window.rf.wendeRichtungsfarbenAn({ schema: 'bunt' }))).schema, 'standard');

  // After a restart the stored colours apply; a broken stored colour keeps the default.
  await setzeEinstellungen(page, { direction_colors: 'custom', direction_color_up: '#00ff88', direction_color_down: 'kaputt' });
  await ladeNeu(page);
  const nachStart = await page.evaluate(() => {
    const s = getComputedStyle(document.documentElement);
    return [document.documentElement.dataset.direction, s.getPropertyValue('--up').trim(), s.getPropertyValue('--down').trim()];
  });
  assert.deepEqual(nachStart, ['custom', '#00ff88', '#b2b5be']);
});

test('number and date texts, far from UTC', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  const ergebnisse = await page.evaluate(async () => {
    const f = await import('/js/format.js');
    const u = await import('/js/uebersetzung.js');
    const sqlite = (ms) => new Date(Date.now() - ms).toISOString().slice(0, 19).replace('T', ' ');
    const faelle = [
      ['de', 'Zeitzone', () => new Date('2024-03-05T00:00:00Z').getTimezoneOffset()],
      ['de', 'currency -1234.5', () => f.fmt.currency(-1234.5)],
      ['de', 'currency signed', () => f.fmt.currency(-1234.5, '$', 2, true)],
      ['de', 'currency null', () => f.fmt.currency(null)],
      ['de', 'percent 2', () => f.fmt.percent(2)],
      ['de', 'number', () => f.fmt.number(1234.567)],
      ['de', 'colorClass', () => [f.fmt.colorClass(0), f.fmt.colorClass(-1), f.fmt.colorClass('x')].join('|')],
      ['de', 'ago sqlite', () => f.fmt.ago(sqlite(125_000))],
      ['de', 'ago hours', () => f.fmt.ago(sqlite(2 * 3600_000 + 1000))],
      ['de', 'datumText', () => f.datumText('2024-03-05')],
      ['de', 'kurzDatum', () => f.kurzDatum('2024-03-05 23:30:00')],
      ['de', 'datumZeit', () => f.datumZeit('2024-03-05 23:30:05')],
      ['en', 'currency en', () => f.fmt.currency(-1234.5, '$', 2, true)],
      ['en', 'datumZeit en', () => f.datumZeit('2024-03-05 23:30:05')],
      ['en', 'ago en', () => f.fmt.ago(sqlite(125_000))],
      ['fr', 'currency fr', () => f.fmt.currency(1234.5)],
      ['fr', 'datumText fr', () => f.datumText('2024-03-05')],
      ['es', 'number es', () => f.fmt.number(-0.5, 1)],
      ['zh', 'datumZeit zh', () => f.datumZeit('2024-03-05 23:30:05')],
      ['ru', 'ago ru', () => f.fmt.ago(sqlite(3 * 86400_000))],
    ];
    const aus = {};
    for (const [sprache, name, aufruf] of faelle) {
      u.setzeSprache(sprache);
      document.documentElement.lang = sprache;
      aus[name] = aufruf();
    }
    u.setzeSprache('de');
    document.documentElement.lang = 'de';
    return aus;
  });
  assert.deepEqual(ergebnisse, {
    Zeitzone: -840,
    'currency -1234.5': '-1.234,50 $',
    'currency signed': '\u22121.234,50 $',
    'currency null': '—',
    'percent 2': '+2,00 %',
    number: '1.234,57',
    colorClass: 'text-up|text-down|',
    'ago sqlite': 'vor 2 min',
    'ago hours': 'vor 2 h',
    datumText: '05.03.2024',
    kurzDatum: '06.03.24',
    datumZeit: '06.03.2024 13:30:05',
    'currency en': '\u22121,234.50 $',
    'datumZeit en': '03/06/2024 13:30:05',
    'ago en': '2 min ago',
    'currency fr': '1.234,50 $',
    'datumText fr': '05/03/2024',
    'number es': '-0,5',
    'datumZeit zh': '2024/03/06 13:30:05',
    'ago ru': '3 д назад',
  });
});
