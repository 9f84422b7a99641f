// The control panel's display in chromium, served by nginx in the throw-away
// server root behind its basic login, against a small fake bot whose replies
// each test sets: empty and filtered bot lists, languages, the protection
// box, an old heartbeat, the freshness bar, escaping, prices and the layout.
import assert from 'node:assert/strict';
import path from 'node:path';
import {
  HL_HAUPT, HL_TEST, STEUERPASSWORT, anmelden, bis, fakeStatus, feld, knopf, logTexte, oeffnePanel, panelDatei,
} from './panel_hilfen.mjs';

const datei = panelDatei(import.meta.url);
const pruefe = datei.pruefe;

const fakeBot = (slug, mehr = {}) => ({ slug, symbol: 'BTC', signal_symbol: null, timeframe: '60', boerse: 'hyperliquid', ...mehr });
const statusAnfragen = (slug) => datei.server.fake.anfragen.filter((a) => a.slug === slug && a.route === 'status');
const geoeffnet = (t, optionen) => oeffnePanel(t, datei.server, { passwort: STEUERPASSWORT, ...optionen });

pruefe('ohne config.js: keineBots, keine Frischeleiste, keine Anfrage', async (t) => {
  const vorher = datei.server.fake.anfragen.length;
  const { page, preisAnfragen } = await geoeffnet(t, { config: null });
  await page.locator('#keine-bots').waitFor();
  assert.match(await page.locator('#keine-bots').textContent(), /^Noch kein Bot eingerichtet\./);
  assert.equal(await page.locator('#kopf-bots').textContent(), 'Korvex·Core · 0 BOTS');
  await page.waitForTimeout(1500);
  assert.equal(await page.locator('#frische').isHidden(), true);
  assert.equal(await page.locator('#pw-schleier').isHidden(), true);
  assert.equal(await page.locator('.tab').count(), 0);
  assert.equal(datei.server.fake.anfragen.length, vorher);
  assert.equal(preisAnfragen.length, 0);
});

pruefe('Sprache: unbekannt gibt Englisch, leer Deutsch, sonst die eigene', async (t) => {
  const faelle = [
    ['xx', 'en', /^No bot set up yet\./],
    ['', 'de', /^Noch kein Bot eingerichtet\./],
    [undefined, 'de', /^Noch kein Bot eingerichtet\./],
    ['fr', 'fr', /^Aucun bot configuré\./],
    ['zh', 'zh', /^尚未设置机器人/],
  ];
  for (const [lang, erwartet, text] of faelle) {
    const { page } = await geoeffnet(t, { config: { bots: [], lang } });
    await page.locator('#keine-bots').waitFor();
    assert.match(await page.locator('#keine-bots').textContent(), text, `lang ${lang}`);
    assert.equal(await page.evaluate(() => document.documentElement.lang), erwartet, `lang ${lang}`);
  }
});

pruefe('Bot-Liste: Slug mit Bindestrich oder Großbuchstaben fällt weg, Modell aus der Konfiguration', async (t) => {
  datei.server.fake.setze('fakeeins', { status: () => ({ code: 200, json: fakeStatus({ leverage: 7 }) }) });
  datei.server.fake.setze('fakezwei', { status: () => ({ code: 200, json: fakeStatus({ running: false, leverage: 0 }) }) });
  const { page } = await geoeffnet(t, {
    config: {
      lang: 'de',
      bots: [
        fakeBot('fakeeins', { symbol: 'btc', timeframe: '240' }),
        fakeBot('fake-bot', { symbol: 'ETH' }),
        fakeBot('fakeGross', { symbol: 'SOL' }),
        { slug: 'fakezwei', symbol: '', timeframe: null, boerse: '' },
        fakeBot('fakedrei', { symbol: 'xyz:gold', timeframe: '15', boerse: 'Bybit' }),
      ],
    },
  });
  await page.locator('#tab-fakeeins').waitFor();
  assert.deepEqual(await page.locator('.tab').allTextContents().then((l) => l.map((s) => s.trim())),
    ['BTC/USDT', 'FAKEZWEI/USDT', 'XYZ:GOLD/USDT']);
  assert.equal(await page.locator('#kopf-bots').textContent(), 'Korvex·Core · 3 BOTS');
  // Colours by position; the first tab is selected.
  assert.equal(await page.locator('#tab-fakezwei').evaluate((e) => e.style.getPropertyValue('--rgb')), '170,85,255');
  assert.match(await page.locator('#tab-fakeeins').getAttribute('class'), /gewaehlt/);
  await page.locator('#tab-fakezwei').click();
  assert.equal(await page.locator('#bot-fakezwei').isVisible(), true);
  assert.equal(await page.locator('#bot-fakeeins').isVisible(), false);
  await page.locator('#tab-fakeeins').click();
  await assert.doesNotReject(() => page.waitForFunction(() => document.querySelector('#fuss').textContent.includes('(7x)')));
  assert.equal(await page.locator('#fuss').textContent(),
    'Korvex·Core Control · 127.0.0.1 · BTC 4h (7x) + FAKEZWEI 1h + XYZ:GOLD 15m (5x)');
  assert.equal(await feld(page, 'fakeeins', 'ueTitel').textContent(), 'BTC/USDT · 4h · 7x');
  assert.equal(await feld(page, 'fakeeins', 'titel').textContent(), '▸ BTC/USDT · 4h · 7x · Isolated · ohne SL');
  assert.equal(await feld(page, 'fakezwei', 'ueSub').textContent(), 'Offline');
  // The info card: exchange names and only rows with a value.
  await knopf(page, 'fakeeins', 'info').click();
  const zeilen = async () => (await page.locator('#info-zeilen').evaluate((dl) =>
    [...dl.querySelectorAll('dt')].map((dt) => `${dt.textContent}=${dt.nextElementSibling.textContent}`)));
  assert.deepEqual(await zeilen(), ['Zeitrahmen=4h', 'Börse=Hyperliquid', 'Marge=Isolated', 'Hebel=7x', 'Puffer=20 %',
    'Max. Einsatz=keine Grenze', 'Stop-Loss=kein Stop-Loss']);
  await page.locator('#info-schleier').click({ position: { x: 5, y: 5 } });
  assert.equal(await page.locator('#info-schleier').isHidden(), true);
  await page.locator('#tab-fakedrei').click();
  await knopf(page, 'fakedrei', 'info').click();
  assert.deepEqual((await zeilen()).slice(0, 2), ['Zeitrahmen=15m', 'Börse=Bybit']);
  await page.locator('#info-zu').click();
  assert.equal(await page.locator('#info-schleier').isHidden(), true);
});

// LONG at 100, size 2: pnl −20 gives price 90, liq 80: half the way.
const SCHUTZ = [
  { name: 'unter der Hälfte', s: { position: 'LONG', entry: 100, size: 2, pnl_usdt: -19, liq_price: 80 }, box: null },
  { name: 'Hälfte', s: { position: 'LONG', entry: 100, size: 2, pnl_usdt: -20, liq_price: 80 },
    box: { kopf: 'ACHTUNG: 50 % des Wegs zur Liquidation sind zurückgelegt.', kritisch: false, nachlegen: true } },
  { name: 'drei Viertel', s: { position: 'LONG', entry: 100, size: 2, pnl_usdt: -30, liq_price: 80 },
    box: { kopf: 'KRITISCH: 75 % des Wegs zur Liquidation sind erreicht.', kritisch: true, nachlegen: true } },
  { name: 'Short, Cross, über die Liquidation', s: { position: 'SHORT', entry: 100, size: 2, pnl_usdt: -50, liq_price: 120.123456, margin_mode: 'cross' },
    box: { kopf: 'KRITISCH: 100 % des Wegs zur Liquidation sind erreicht.', kritisch: true, nachlegen: false, liq: '120.12' } },
  { name: 'Liquidation gleich Einstieg', s: { position: 'LONG', entry: 100, size: 2, pnl_usdt: -30, liq_price: 100 }, box: null },
  { name: 'ohne Größe', s: { position: 'LONG', entry: 100, size: 0, pnl_usdt: -30, liq_price: 80 }, box: null },
];

pruefe('Schutzkasten nach dem Weg zur Liquidation', async (t) => {
  let aktuell = SCHUTZ[0];
  datei.server.fake.setze('fakeschutz', { status: () => ({ code: 200, json: fakeStatus(aktuell.s) }) });
  const { page } = await geoeffnet(t, { config: { lang: 'de', bots: [fakeBot('fakeschutz')] } });
  for (const fall of SCHUTZ) {
    aktuell = fall;
    await knopf(page, 'fakeschutz', 'neu').click();
    await page.waitForFunction((pnl) => document.querySelector('#bot-fakeschutz [data-feld="hPnl"]').textContent.startsWith(pnl),
      (fall.s.pnl_usdt >= 0 ? '+' : '') + fall.s.pnl_usdt.toFixed(2));
    const kasten = feld(page, 'fakeschutz', 'schutz');
    if (!fall.box) {
      assert.equal(await kasten.isHidden(), true, fall.name);
      continue;
    }
    assert.equal(await kasten.isVisible(), true, fall.name);
    assert.equal(await feld(page, 'fakeschutz', 'schutzKopf').textContent(), fall.box.kopf, fall.name);
    assert.equal(/kritisch/.test(await kasten.getAttribute('class')), fall.box.kritisch, fall.name);
    assert.equal(await knopf(page, 'fakeschutz', 'marge_nachlegen').isVisible(), fall.box.nachlegen, fall.name);
    assert.equal(await knopf(page, 'fakeschutz', 'haelfte_schliessen').isVisible(), true, fall.name);
    const nichts = await feld(page, 'fakeschutz', 'schutzNichts').textContent();
    assert.ok(nichts.includes(`bei ${fall.box.liq ?? fall.s.liq_price} $`), nichts);
    assert.match(nichts, fall.s.margin_mode === 'cross' ? /ganze Unterkonto/ : /Reserve daneben bleibt/);
  }
});

pruefe('Unbekannte Aktion bei einem Schutzknopf: botZuAlt; Antwort ohne Aktion gefragt', async (t) => {
  const gesendet = [];
  datei.server.fake.setze('fakealt', {
    status: () => ({ code: 200, json: fakeStatus({ position: 'LONG', entry: 100, size: 2, pnl_usdt: -30, liq_price: 80 }) }),
    control: (body) => { gesendet.push(body); return { code: 200, json: { status: 'Unbekannte Aktion' } }; },
  });
  const { page, dialoge } = await geoeffnet(t, { config: { lang: 'de', bots: [fakeBot('fakealt')] } });
  await feld(page, 'fakealt', 'schutz').waitFor();
  dialoge.antworten.push(false);
  await knopf(page, 'fakealt', 'haelfte_schliessen').click();
  assert.deepEqual(dialoge.texte.at(-1), { art: 'confirm', text: 'BTC: Die Hälfte der Position jetzt zum Marktpreis schließen? Der Verlust dieser Hälfte steht dann fest.' });
  await knopf(page, 'fakealt', 'marge_nachlegen').click();
  await page.waitForFunction(() => document.querySelector('#bot-fakealt [data-feld="log"]').textContent.includes('Schutz-Knöpfe'));
  assert.deepEqual(gesendet, [{ action: 'marge_nachlegen', secret: STEUERPASSWORT }]);
  const log = await logTexte(page, 'fakealt');
  assert.ok(log.some((z) => z.endsWith('Dieser Bot kennt die Schutz-Knöpfe noch nicht – in der App „Bot aktualisieren“.')), log.join('\n'));
  assert.ok(log.some((z) => z.endsWith('Antwort: Unbekannte Aktion')), log.join('\n'));
  assert.ok(log.some((z) => z.endsWith('Aktion: MARGE_NACHLEGEN gesendet...')), log.join('\n'));
  // Start is unknown to no bot: the same reply there gives no such warning.
  const vorher = (await logTexte(page, 'fakealt')).filter((z) => z.includes('Schutz-Knöpfe')).length;
  await knopf(page, 'fakealt', 'start').click();
  await page.waitForFunction(() => document.querySelector('#bot-fakealt [data-feld="log"]').textContent.includes('START'));
  await page.waitForTimeout(300);
  assert.equal((await logTexte(page, 'fakealt')).filter((z) => z.includes('Schutz-Knöpfe')).length, vorher);
});

pruefe('Herzschlag drei Minuten alt: vorMin 3 in Rot, keinLeben und "?" im Ergebnis', async (t) => {
  const alt = new Date(Date.now() - 3 * 60_000 - 5_000).toISOString();
  datei.server.fake.setze('fakeherz', {
    status: () => ({ code: 200, json: fakeStatus({ heartbeat: alt, position: 'LONG', entry: 100, size: 1, liq_price: 50, pnl_usdt: 12.5, pnl_pct: 3 }) }),
  });
  const { page } = await geoeffnet(t, { config: { lang: 'de', bots: [fakeBot('fakeherz')] } });
  await page.waitForFunction(() => document.querySelector('#bot-fakeherz [data-feld="herz"]').textContent !== '---');
  assert.equal(await feld(page, 'fakeherz', 'herz').textContent(), 'vor 3 min');
  assert.match(await feld(page, 'fakeherz', 'herz').getAttribute('class'), /\brot\b/);
  assert.equal(await feld(page, 'fakeherz', 'herzSub').textContent(), '⚠️ Kein Lebenszeichen!');
  for (const name of ['ueErgebnis', 'hPnl', 'hPnlPct']) {
    assert.equal(await feld(page, 'fakeherz', name).textContent(), '?', name);
    assert.match(await feld(page, 'fakeherz', name).getAttribute('class'), /gedaempft/, name);
  }
});

pruefe('Werte aus Antworten werden nie zu HTML', async (t) => {
  const boese = '<img src=x onerror="window.boese=1"><b>fett</b>';
  datei.server.fake.setze('fakehtml', {
    status: () => ({ code: 200, json: fakeStatus({ position: boese, log: [{ time: '10:00:00', msg: boese, type: 'err' }] }) }),
    control: () => ({ code: 200, json: { status: 'ok', message: boese } }),
  });
  const { page } = await geoeffnet(t, { config: { lang: 'de', bots: [fakeBot('fakehtml', { symbol: '<i>x</i>' })] } });
  await page.waitForFunction(() => document.querySelector('[data-feld="log"]').textContent.includes('<b>fett</b>'));
  await knopf(page, 'fakehtml', 'start').click();
  await page.waitForFunction(() => document.querySelector('[data-feld="log"]').textContent.includes('Antwort: <img'));
  assert.equal(await page.locator('#haupt img, #haupt b, #haupt i').count(), 0);
  assert.equal(await page.evaluate(() => window.boese), undefined);
  assert.ok((await logTexte(page, 'fakehtml')).some((z) => z.endsWith(boese)));
});

pruefe('Frischeleiste: dunkel mit Stand, nach 31 s ohne gute Antwort gelb und die Seite gedimmt', async (t) => {
  let gut = true;
  datei.server.fake.setze('fakefrisch', { status: () => (gut ? { code: 200, json: fakeStatus() } : { code: 503, json: {} }) });
  const { page } = await geoeffnet(t, {
    config: { lang: 'de', bots: [fakeBot('fakefrisch')] },
    vorLaden: (p) => p.clock.install(),
  });
  await page.waitForFunction(() => document.querySelector('#frische').textContent.startsWith('Stand:'));
  assert.equal(await page.locator('#frische').evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(42, 46, 57)');
  assert.equal(await page.locator('#inhalt').evaluate((e) => getComputedStyle(e).opacity), '1');
  const stand = await page.locator('#frische').textContent();
  assert.match(stand, /^Stand: \d\d:\d\d:\d\d \(vor \d+ s\)$/);
  gut = false;
  await knopf(page, 'fakefrisch', 'neu').click();
  await page.waitForFunction(() => document.querySelector('#bot-fakefrisch [data-feld="log"]').textContent.includes('HTTP 503'));
  await page.clock.runFor(31_000);
  await page.waitForFunction(() => document.querySelector('#frische').textContent.startsWith('KEINE VERBINDUNG seit'));
  assert.equal(await page.locator('#frische').textContent(), `KEINE VERBINDUNG seit ${stand.slice(7, 15)}. Alle Zahlen sind veraltet!`);
  assert.equal(await page.locator('#frische').evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(255, 235, 59)');
  await page.waitForFunction(() => getComputedStyle(document.querySelector('#inhalt')).opacity === '0.35');
  // The failed status reads marked the bot.
  assert.equal(await feld(page, 'fakefrisch', 'statusText').textContent(), 'Keine Verbindung');
  assert.equal(await feld(page, 'fakefrisch', 'ueErgebnis').textContent(), '?');
  assert.equal(await knopf(page, 'fakefrisch', 'long').isDisabled(), true);
  assert.ok((await logTexte(page, 'fakefrisch')).some((z) => z.endsWith('BTC Bot nicht erreichbar: HTTP 503')));
  // The info overlay stays bright.
  await knopf(page, 'fakefrisch', 'info').click({ force: true });
  assert.equal(await page.locator('#info-schleier').evaluate((e) => getComputedStyle(e).opacity), '1');
});

pruefe('Preise: eine allMids-Anfrage je Netz und Builder-Dex, andere Börsen mit kurs, Fehler behält den Wert', async (t) => {
  datei.server.fake.setze('fakea', { status: () => ({ code: 200, json: fakeStatus() }) });
  datei.server.fake.setze('fakeb', { status: () => ({ code: 200, json: fakeStatus() }) });
  datei.server.fake.setze('fakec', { status: () => ({ code: 200, json: fakeStatus() }) });
  // The test-net bot answers its status only once the first price round has
  // asked: until then the page cannot know it belongs to the test net.
  let ersteRundeGefragt;
  const ersteRunde = new Promise((fertig) => { ersteRundeGefragt = fertig; });
  datei.server.fake.setze('faked', {
    status: async () => { await ersteRunde; return { code: 200, json: fakeStatus({ testnet: true }) }; },
  });
  datei.server.fake.setze('fakee', { status: () => ({ code: 200, json: fakeStatus({ kurs: 0.123456 }) }) });
  let kaputt = false;
  const { page, preisAnfragen } = await geoeffnet(t, {
    config: {
      lang: 'de',
      bots: [fakeBot('fakea'), fakeBot('fakeb', { symbol: 'ETH' }), fakeBot('fakec', { symbol: 'XYZ:gold' }),
        fakeBot('faked', { symbol: 'SOL' }), fakeBot('fakee', { symbol: 'DOGE', boerse: 'binance' })],
    },
    vorLaden: (p) => p.clock.install(),
    preise: (url, body) => (ersteRundeGefragt(), kaputt ? null : url === HL_TEST ? { SOL: '150.5' }
      : body.dex === 'xyz' ? { 'xyz:GOLD': '2400.125' } : { BTC: '50000.5', ETH: '3000.25' }),
  });
  const kurs = (slug) => feld(page, slug, 'kurs').textContent();
  await page.waitForFunction(() => document.querySelector('#bot-fakee [data-feld="kurs"]').textContent !== '---');
  await page.waitForFunction(() => document.querySelector('#bot-fakec [data-feld="kurs"]').textContent !== '---');
  assert.equal(await kurs('faked'), '---');
  // The test-net bot is known as such after its first status reply.
  await page.clock.runFor(5_000);
  await page.waitForFunction(() => document.querySelector('#bot-faked [data-feld="kurs"]').textContent !== '---');
  await bis(() => preisAnfragen.length >= 5, 'fünf Preisanfragen');
  assert.deepEqual([await kurs('fakea'), await kurs('fakeb'), await kurs('fakec'), await kurs('faked'), await kurs('fakee')],
    ['50000.5000 $', '3000.2500 $', '2400.1250 $', '150.5000 $', '0.1235 $']);
  const runde = preisAnfragen.slice(-3).map((a) => `${a.url} ${JSON.stringify(a.body)}`).sort();
  assert.deepEqual(runde, [
    `${HL_HAUPT} {"type":"allMids","dex":"xyz"}`, `${HL_HAUPT} {"type":"allMids"}`, `${HL_TEST} {"type":"allMids"}`].sort());
  kaputt = true;
  const zahl = preisAnfragen.length;
  await page.clock.runFor(5_000);
  await bis(() => preisAnfragen.length >= zahl + 3, 'die nächste Preisrunde');
  assert.equal(preisAnfragen.length, zahl + 3);
  await page.waitForTimeout(200);
  assert.equal(await kurs('fakea'), '50000.5000 $');
  assert.equal(await kurs('fakec'), '2400.1250 $');
});

pruefe('Aufbau bei 1280 und 375 Pixeln, Bilder zum Ansehen', async (t) => {
  datei.server.fake.setze('fakebild', {
    status: () => ({ code: 200, json: fakeStatus({ position: 'LONG', entry: 100, size: 2, pnl_usdt: -21, pnl_pct: -10.5, liq_price: 80, sl_pct: 5, log: [{ time: '09:00:00', msg: 'Signal LONG angenommen', type: 'ok' }] }) }),
  });
  datei.server.fake.setze('fakebildb', { status: () => ({ code: 200, json: fakeStatus({ running: false }) }) });
  // KORVEX_PANEL_BILDER=DIR keeps the pictures for a look.
  const ordner = process.env.KORVEX_PANEL_BILDER;
  const config = { lang: 'de', bots: [fakeBot('fakebild'), fakeBot('fakebildb', { symbol: 'ETH', timeframe: '240' })] };
  const spalten = (page, sel) => page.locator(sel).evaluate((e) => getComputedStyle(e).gridTemplateColumns.split(' ').length);
  for (const [breite, hoehe, ue, karten, tabsRichtung] of [[1280, 1000, 4, 2, 'row'], [375, 1400, 2, 1, 'column']]) {
    const schriften = [];
    const { page } = await geoeffnet(t, {
      config, viewport: { width: breite, height: hoehe },
      vorLaden: (p) => p.on('requestfailed', (r) => { if (r.url().includes('fonts.googleapis.com')) schriften.push(r.url()); }),
    });
    await feld(page, 'fakebild', 'schutz').waitFor();
    // The font service was asked and could not answer; the page stands all the same.
    assert.equal(schriften.length, 1);
    assert.match(schriften[0], /family=Rajdhani.*family=Share\+Tech\+Mono/);
    assert.equal(await page.title(), 'Korvex·Core Control');
    assert.match(await page.locator('#kopf-update').textContent(), /^Aktualisiert: \d\d:\d\d:\d\d$/);
    await page.waitForFunction(() => document.querySelector('#frische').textContent.startsWith('Stand:'));
    assert.equal(await spalten(page, '#uebersicht'), ue);
    assert.equal(await spalten(page, '#bot-fakebild .karten'), karten);
    assert.equal(await spalten(page, '#bot-fakebild .knoepfe'), 3);
    assert.equal(await page.locator('#tabs').evaluate((e) => getComputedStyle(e).flexDirection), tabsRichtung);
    assert.deepEqual(await page.locator('#bot-fakebild .knoepfe button').evaluateAll((k) => k.map((b) => b.dataset.aktion)),
      ['start', 'long', 'reverse', 'info', 'short', 'stop']);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
    const bild = await page.screenshot({ fullPage: true, ...(ordner ? { path: path.join(ordner, `panel-${breite}.png`) } : {}) });
    assert.ok(bild.length > 10_000);
  }
  if (ordner) t.diagnostic(`Bilder: ${ordner}`);
});

// Empties the header's "updated" line, does `tu` and waits until a load has
// written it again: the loads `tu` started have ended, so the next one asks anew.
async function geladen(page, tu) {
  await page.evaluate(() => { document.getElementById('kopf-update').textContent = ''; });
  await tu();
  await page.waitForFunction(() => document.getElementById('kopf-update').textContent !== '');
}

// Manual entry: what the status read at the click and the bot's answers lead to.
const EINSTIEGE = [
  { name: 'läuft schon', status: { code: 200, json: fakeStatus({ position: 'SHORT', entry: 1, size: 1 }) }, ja: true,
    dialoge: ['alert:Es läuft bereits ein Trade (SHORT).\nFür einen Richtungswechsel „Reverse“, zum Schließen „Stoppen“.'], gesendet: [] },
  { name: 'Status nicht lesbar', status: { code: 500, json: {} }, ja: true,
    dialoge: ['alert:Status nicht lesbar. Bitte „Aktualisieren“ und erneut versuchen — es wurde nichts ausgelöst.'], gesendet: [] },
  { name: 'nein', status: { code: 200, json: fakeStatus() }, ja: false,
    dialoge: ['confirm:LONG für BTC wirklich öffnen?\n(Hebel, Reserve und Stop wie im Bot eingestellt)'], gesendet: [] },
  { name: 'gestoppt mit Position', status: { code: 200, json: fakeStatus({ running: false, position: 'LONG' }) }, ja: true,
    antwort: { status: 'ok' }, log: 'Manueller LONG-Einstieg: ok', gesendet: ['start', 'long'] },
  { name: 'Signal abgewiesen', status: { code: 200, json: fakeStatus() }, ja: true,
    antwort: { status: 'ignoriert', message: 'Signal ignoriert' }, log: 'Manueller LONG-Einstieg: ignoriert', gesendet: ['start', 'long'] },
  { name: 'Richtung ohne Status', status: { code: 200, json: fakeStatus() }, ja: true, antwortCode: 202,
    antwort: { message: 'angenommen' }, log: 'Manueller LONG-Einstieg: HTTP 202', gesendet: ['start', 'long'] },
  { name: 'falsches Passwort', status: { code: 200, json: fakeStatus() }, ja: true, antwort: { status: 'unauthorized' },
    log: 'Manueller LONG-Einstieg: unauthorized', gesendet: ['start', 'long'],
    dialoge: ['confirm:LONG für BTC wirklich öffnen?\n(Hebel, Reserve und Stop wie im Bot eingestellt)',
      'alert:Abgelehnt: Secret stimmt nicht. Trade NICHT ausgelöst.'] },
  { name: 'Verbindung getrennt', status: { code: 200, json: fakeStatus() }, ja: true, antwort: 'trennen',
    log: 'Fehler: HTTP 502', gesendet: ['start'],
    dialoge: ['confirm:LONG für BTC wirklich öffnen?\n(Hebel, Reserve und Stop wie im Bot eingestellt)',
      'alert:Fehler beim Auslösen: HTTP 502'] },
];

pruefe('Manueller Einstieg: läuft schon, Status nicht lesbar, nein, und die Antworten des Bots', async (t) => {
  let jetzt = { code: 200, json: fakeStatus() };
  let fall = null;
  const gesendet = [];
  datei.server.fake.setze('fakeeinstieg', {
    status: () => jetzt,
    control: (body) => {
      gesendet.push(body.action);
      if (fall.antwort === 'trennen') return 'trennen';
      return body.action === 'start' ? { code: 200, json: { status: 'Bot gestartet' } } : { code: fall.antwortCode ?? 200, json: fall.antwort };
    },
  });
  const { page, dialoge } = await geoeffnet(t, {
    config: { lang: 'de', bots: [fakeBot('fakeeinstieg')] }, vorLaden: (p) => p.clock.install(),
  });
  await page.waitForFunction(() => document.querySelector('#bot-fakeeinstieg [data-feld="statusText"]').textContent === 'ONLINE');
  // The page's own clock stands still from here: a read of its 10-s cycle
  // between setting a case's status and the click would show that status
  // (a running trade disables Long) before the click's own read.
  await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
  for (fall of EINSTIEGE) {
    jetzt = fall.status;
    gesendet.length = 0;
    dialoge.texte.length = 0;
    dialoge.antworten.push(fall.ja);
    await knopf(page, 'fakeeinstieg', 'long').click();
    if (fall.log) {
      await page.waitForFunction((z) => document.querySelector('#bot-fakeeinstieg [data-feld="log"]').textContent.includes(z), fall.log);
    } else {
      await page.waitForTimeout(400);
    }
    await page.waitForTimeout(100);
    const nachAktion = statusAnfragen('fakeeinstieg').length;
    const erwartet = fall.dialoge ?? ['confirm:LONG für BTC wirklich öffnen?\n(Hebel, Reserve und Stop wie im Bot eingestellt)'];
    assert.deepEqual(dialoge.texte.map((d) => `${d.art}:${d.text}`), erwartet, fall.name);
    assert.deepEqual(gesendet, fall.gesendet, fall.name);
    const abgewiesen = fall.antwort?.status === 'unauthorized';
    if (abgewiesen) {
      // The refused password is gone: the reload a second later asks for it again.
      await geladen(page, async () => {
        await page.clock.runFor(1000);
        await page.locator('#pw-schleier').waitFor({ state: 'visible' });
        assert.equal(await page.evaluate(() => sessionStorage.getItem('korvexSteuerPasswort')), null);
        await anmelden(page);
      });
    }
    dialoge.antworten.length = 0;
    jetzt = { code: 200, json: fakeStatus() };
    if (gesendet.length > 0 && !abgewiesen) {
      // A sent action reloads once more a second later. That reload ends before
      // the next case's status is set, and before "Aktualisieren", which would
      // otherwise join it instead of asking again.
      await geladen(page, async () => {
        await page.clock.runFor(1000);
        await bis(() => statusAnfragen('fakeeinstieg').length > nachAktion, 'späteres Laden');
      });
    }
    await geladen(page, () => knopf(page, 'fakeeinstieg', 'neu').click());
    await page.waitForFunction(() => !document.querySelector('#bot-fakeeinstieg .k-long').disabled);
  }
  const log = await logTexte(page, 'fakeeinstieg');
  assert.ok(log.some((z) => z.endsWith('Manueller LONG-Einstieg angefordert...')), log.join('\n'));
});

pruefe('Statuszyklus alle 10 s und bei online; Live-Log nach Zeit sortiert, höchstens 50', async (t) => {
  const utc = (ms) => new Date(ms).toISOString().slice(11, 19);
  const jetzt = Date.now();
  // Server entries carry UTC times, newest first as the bot keeps them, plus one out of order.
  const serverLog = [
    { time: utc(jetzt - 60_000), msg: 'vor einer Minute', type: 'ok' },
    { time: utc(jetzt - 180_000), msg: 'vor drei Minuten', type: 'warn' },
    { time: utc(jetzt - 120_000), msg: 'vor zwei Minuten', type: 'err' },
    ...Array.from({ length: 60 }, (_, i) => ({ time: utc(jetzt - 600_000 - i * 1000), msg: `alt ${i}`, type: 'info' })),
  ];
  datei.server.fake.setze('fakezyklus', { status: () => ({ code: 200, json: fakeStatus({ log: serverLog }) }) });
  const { page } = await geoeffnet(t, { config: { lang: 'de', bots: [fakeBot('fakezyklus')] }, vorLaden: (p) => p.clock.install() });
  await page.waitForFunction(() => document.querySelector('#bot-fakezyklus [data-feld="log"]').textContent.includes('vor drei'));
  const texte = (await logTexte(page, 'fakezyklus')).map((z) => z.slice(8));
  assert.equal(texte.length, 50);
  assert.deepEqual(texte.slice(0, 5), ['Panel gestartet', 'vor einer Minute', 'vor zwei Minuten', 'vor drei Minuten', 'alt 0']);
  assert.equal(texte.at(-1), 'alt 45');
  assert.deepEqual(await page.locator('#bot-fakezyklus [data-feld="log"] li').evaluateAll((l) => l.slice(1, 4).map((e) => e.className)),
    ['ok', 'err', 'warn']);

  const zahl = () => statusAnfragen('fakezyklus').length;
  const vorher = zahl();
  await page.clock.runFor(10_000);
  await bis(() => zahl() >= vorher + 1, 'Statusabfrage nach 10 s');
  assert.equal(zahl(), vorher + 1);
  await page.waitForTimeout(200);
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await bis(() => zahl() >= vorher + 2, 'Statusabfrage bei online');
  assert.equal(zahl(), vorher + 2);
  // Nothing doubled by the repeated reads.
  assert.equal((await logTexte(page, 'fakezyklus')).filter((z) => z.endsWith('vor einer Minute')).length, 1);
});

pruefe('Log-Zeiten sind UTC: ein Eintrag von kurz vor Mitternacht ist kurz nach ihr von gestern', async (t) => {
  const jetzt = new Date();
  const nachMitternacht = Date.UTC(jetzt.getUTCFullYear(), jetzt.getUTCMonth(), jetzt.getUTCDate(), 0, 0, 30);
  datei.server.fake.setze('fakenacht', {
    status: () => ({ code: 200, json: fakeStatus({
      heartbeat: new Date(nachMitternacht).toISOString(),
      log: [{ time: '00:00:10', msg: 'nach Mitternacht', type: 'ok' }, { time: '23:59:50', msg: 'vor Mitternacht', type: 'info' }],
    }) }),
  });
  const { page } = await geoeffnet(t, {
    config: { lang: 'de', bots: [fakeBot('fakenacht')] },
    vorLaden: (p) => p.clock.install({ time: nachMitternacht }),
  });
  await page.waitForFunction(() => document.querySelector('#bot-fakenacht [data-feld="log"]').textContent.includes('vor Mitternacht'));
  assert.deepEqual((await logTexte(page, 'fakenacht')).map((z) => z.slice(8)),
    ['Panel gestartet', 'nach Mitternacht', 'vor Mitternacht']);
});
