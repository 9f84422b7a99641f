// The closing report in Chromium, on records that build_report answers
// against the fake scan service: rendering per case, escaping, the glossary
// tooltip, and the round trip through the saved file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { aufruf, gemeinsamesChromium, ladeBridge, neuerOrdner, oeffneSeite, starteFake } from './fixture.mjs';
import { gestarteteSeite } from './page_hilfen.mjs';

const TAG = 86_400_000;
const MAERZ = Date.UTC(2026, 2, 2, 10);

// One trade a week from 2 March 2026: [rendite, exkursion] as fractions.
function trades(liste, { abstand = 7 * TAG } = {}) {
  return liste.map(([rendite, exkursion], i) => ({
    rendite, wert: 0, exkursion, eingestiegen: MAERZ + i * abstand, ausgestiegen: MAERZ + i * abstand + 4 * 3_600_000,
    richtung: i % 3 === 0 ? 'Short' : 'Long',
  }));
}

// korvex-core with a home folder of its own (its Downloads folder receives
// the reports) and an xdg-open stand-in that writes its arguments to a file.
async function umgebung(t) {
  const scan = await starteFake(t, 'scan');
  const ordner = await neuerOrdner(t, 'bericht');
  const home = path.join(ordner, 'home');
  const bin = path.join(ordner, 'bin');
  const protokoll = path.join(ordner, 'xdg-open.args');
  await mkdir(path.join(home, 'Downloads'), { recursive: true });
  await mkdir(bin, { recursive: true });
  await writeFile(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" > '${protokoll}.teil'\nmv '${protokoll}.teil' '${protokoll}'\n`);
  await chmod(path.join(bin, 'xdg-open'), 0o755);
  const env = {
    KORVEX_URL_SCAN: scan, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), PATH: `${bin}:${process.env.PATH}`,
  };
  const { page } = await oeffneSeite(t, { env });
  await page.setViewportSize({ width: 1280, height: 900 });
  await gestarteteSeite(page);
  await ladeBridge(page);
  // A connection of its own per call: a kept-alive one may have been closed
  // by the fake while the page worked.
  const setzeTrades = (antwort) => new Promise((fertig, fehler) => {
    const anfrage = http.request(`${scan}/_trades`, { method: 'PUT', agent: false }, (a) => {
      a.resume();
      a.on('end', () => (a.statusCode === 200 ? fertig() : fehler(new Error(`PUT /_trades: ${a.statusCode}`))));
    });
    anfrage.on('error', fehler);
    anfrage.end(JSON.stringify(antwort));
  });
  return { page, home, protokoll, setzeTrades };
}

async function baue(page, symbol = 'BINANCE:ETHUSDT.P') {
  const parameter = { laenge: 14, faktor: 2.5, adx_min: 20, exhaust_len: 3 };
  const antwort = await aufruf(page, 'build_report', { symbol, timeframe: '1h', startkapital: 1000, puffer: 0.15, parameter });
  if (antwort.wert) antwort.wert.parameter = parameter;
  assert.ok(antwort.wert, `build_report: ${antwort.fehler}`);
  return antwort.wert;
}

// Mounts the report the way the scan view does, below everything else.
async function zeige(page, bericht) {
  await page.evaluate(async (b) => {
    const { baueBericht, bindeBericht } = await import('/js/bericht.js');
    window.loeseBericht?.();
    document.getElementById('bericht-halter')?.remove();
    const halter = document.createElement('div');
    halter.id = 'bericht-halter';
    document.getElementById('main').append(halter);
    halter.innerHTML = baueBericht(b);
    window.verworfen = 0;
    window.loeseBericht = bindeBericht(halter, b, { beiVerwerfen: () => { window.verworfen += 1; } });
  }, bericht);
  return page.locator('#bericht');
}

const sichtbarerText = (locator) => locator.evaluate((el) => el.innerText);

test('reports built from varied trade lists render their edge cases', async (t) => {
  const { page, setzeTrades } = await umgebung(t);
  const faelle = [
    {
      name: 'the default list: perpetual name, 10× wiped out, USDT after the amount',
      antwort: null,
      pruefe: (text, html) => {
        assert.match(text, /Korvex·Signal Auto · ETH\/USDT Perpetual · 1-Stunden-Chart/);
        assert.match(text, /10× und mehr/);
        assert.match(text, /Aus 1\.000 USDT werden im Testzeitraum mit 4 Trades/);
        assert.ok(!text.includes('Gemessen wurde in'), 'no currency note for USDT');
        assert.ok(html.includes('bericht-grenzzeile'));
      },
    },
    {
      name: 'level 3 wiped out and no leverage recommended',
      antwort: { waehrung: 'USDT', trades: trades([[0.02, 0.05], [-0.01, 0.34], [0.03, 0.02], [0.01, 0.03]], { abstand: 14 * TAG }) },
      pruefe: (text, html) => {
        assert.match(text, /Empfohlen: ohne Hebel · kein Stop-Loss/);
        assert.match(text, /3× und mehr/);
        assert.match(text, /2,94×/);
        assert.ok(html.includes('Kontokurve ohne Hebel'));
        assert.ok(!text.includes('Mit 1× Hebel'));
        assert.match(text, /Reserve\s+15 %/);
      },
    },
    {
      name: 'no excursion at all: max_hebel null, no limit row, at most the third tier',
      antwort: { waehrung: 'USD', trades: trades([[0.02, 0], [0.01, 0], [0.03, 0]], { abstand: TAG }) },
      pruefe: (text, html) => {
        assert.ok(!html.includes('bericht-grenzzeile'));
        assert.match(text, /Hebelgrenze —/);
        assert.match(text, /Aus \$1\.000 werden/);
        assert.match(text, /Gemessen wurde in USD; das Börsenkonto des Bots rechnet in USDT/);
        assert.ok(!html.includes('Kontokurve'), 'one month only: no curve');
        assert.match(text, /Bester Monat/);
        assert.ok(!html.includes('bericht-urteil-top'));
      },
    },
  ];
  for (const fall of faelle) {
    if (fall.antwort) await setzeTrades({ ok: true, quelle: 'scan', offen: null, ...fall.antwort });
    const bericht = await baue(page);
    const element = await zeige(page, bericht);
    const text = await sichtbarerText(element);
    const html = await element.evaluate((el) => el.outerHTML);
    fall.pruefe(text, html);
    for (const n of [1, 2, 3, 4, 5, 6, 7, 8]) assert.ok(text.includes(`${n}.`), `${fall.name}: section ${n}`);
    // Dark in the light page theme too.
    await page.evaluate(() => { document.documentElement.dataset.palette = 'light'; });
    assert.equal(await element.evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(13, 21, 32)', fall.name);
    // The narrow twins are hidden on a wide screen; the wide ones are shown.
    assert.equal(await page.locator('#bericht .bild-schmal').first().isVisible(), false, fall.name);
    assert.equal(await page.locator('#bericht .nur-breit').first().isVisible(), true, fall.name);
  }
});

test('fields added by the scan view and an older stored report', async (t) => {
  const { page } = await umgebung(t);
  const bericht = await baue(page);
  const faelle = [
    [{ timeframe: '240' }, /4-Stunden-Chart/],
    [{ timeframe: '2h' }, /· 2h\n/],
    [{ gates: [{ id: 'min_trades', label: 'Trades ≥ 3', value: 1, passed: false }, { id: 'pf_holdout', label: 'PF ≥ 1.3', value: 1.45, passed: true }] },
      /Mindestens 3 Trades\s+≥ 3\s+4\s+Wofür|Mindestens 3 Trades\s+≥ 3\s+4/],
    [{ dauer_s: undefined, versuche: undefined }, /Gebraucht hat die App\n—/],
  ];
  for (const [felder, muster] of faelle) {
    const text = await sichtbarerText(await zeige(page, { ...bericht, ...felder }));
    assert.match(text, muster, JSON.stringify(felder));
  }
  const { verlustserie, rueckgang, ...alt } = bericht;
  const text = await sichtbarerText(await zeige(page, alt));
  assert.match(text, /älteren Fassung/);
  assert.ok(!text.includes('Pechsträhne'));
});

test('a hostile symbol stays text', async (t) => {
  const { page } = await umgebung(t);
  const bericht = await baue(page);
  const boese = '<img src=x onerror="window.angriff=1">&';
  const element = await zeige(page, { ...bericht, symbol: `X:${boese}`, indikator: boese, zeitraum_text: boese });
  assert.equal(await element.locator('img').count(), 0);
  assert.ok((await sichtbarerText(element)).includes(boese));
  assert.equal(await page.evaluate(() => window.angriff), undefined);
});

test('the glossary tooltip opens on "?" and closes by a second click, Escape, a click elsewhere and scrolling', async (t) => {
  const { page } = await umgebung(t);
  await zeige(page, await baue(page));
  const knopf = page.locator('#bericht .begriff-knopf[data-begriff="profit_factor"]').first();
  const blase = page.locator('.begriff-blase');
  const erklaerung = JSON.parse(await readFile(new URL('../../web/i18n/de.json', import.meta.url), 'utf8')).begriffe.profit_factor;
  await knopf.scrollIntoViewIfNeeded();
  assert.equal(await knopf.getAttribute('aria-label'), 'Was heißt Profit Factor?');

  // Scroll events arrive with the next frames; let those of the button's own
  // scrolling pass before the tooltip opens.
  const ruhig = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const schliesser = [
    ['a second click', () => knopf.click()],
    ['Escape', () => page.keyboard.press('Escape')],
    ['a click elsewhere', async () => {
      const k = await knopf.boundingBox();
      await page.mouse.click(k.x - 120, k.y + k.height / 2);
    }],
    ['scrolling', () => page.evaluate(() => {
      const main = document.getElementById('main');
      const vorher = main.scrollTop;
      main.scrollBy(0, 40);
      if (main.scrollTop === vorher) throw new Error('#main did not scroll');
    })],
    ['resizing', () => page.setViewportSize({ width: 1200, height: 900 })],
  ];
  for (const [name, schliesse] of schliesser) {
    await knopf.scrollIntoViewIfNeeded();
    await ruhig();
    await knopf.click();
    await blase.waitFor();
    assert.equal(await blase.getAttribute('role'), 'tooltip');
    assert.equal(await blase.innerText(), erklaerung);
    const [k, b] = [await knopf.boundingBox(), await blase.boundingBox()];
    assert.ok(Math.abs(b.x + b.width / 2 - (k.x + k.width / 2)) < 2 || b.x === 8 || b.x + b.width > 1280 - 9, `${name}: centred`);
    assert.ok(Math.abs(b.y - (k.y + k.height + 8)) < 1.5 || Math.abs(b.y + b.height - (k.y - 8)) < 1.5, `${name}: 8 px away`);
    await schliesse();
    await blase.waitFor({ state: 'detached' });
  }
});

test('saving writes the file, which shows the dark report offline, prints without its actions and opens through xdg-open', async (t) => {
  const { page, home, protokoll } = await umgebung(t);
  const bericht = await baue(page);
  await zeige(page, bericht);
  await page.locator('#bericht [data-action="bericht-datei"]').click();
  const toast = page.locator('.toast-ok');
  await toast.waitFor();
  const downloads = path.join(home, 'Downloads');
  const datei = path.join(downloads, 'Korvex-Core-Abschlussbericht-BINANCE-ETHUSDT-P.html');
  assert.equal(await toast.innerText(), `Bericht gespeichert: ${datei}`);
  assert.deepEqual(await readdir(downloads), [path.basename(datei)]);
  const zeile = page.locator('.bericht-gespeichert');
  assert.equal(await zeile.locator('span').innerText(), `Gespeichert in Downloads als ${path.basename(datei)}`);

  await zeile.locator('[data-action="bericht-oeffnen"]').click();
  let argumente;
  for (let i = 0; i < 2400 && argumente === undefined; i += 1) {
    argumente = await readFile(protokoll, 'utf8').catch(() => undefined);
    if (argumente === undefined) await new Promise((weiter) => setTimeout(weiter, 25));
  }
  assert.equal(argumente, `${datei}\n`);

  await page.locator('#bericht [data-action="close-report"]').click();
  assert.equal(await page.evaluate(() => window.verworfen), 1);

  // The saved file on its own, with every request from it refused.
  const inhalt = await readFile(datei, 'utf8');
  assert.ok(inhalt.startsWith('<!doctype html>\n<html lang="de">\n'));
  const kontext = await (await gemeinsamesChromium()).newContext({ offline: true });
  t.after(() => kontext.close());
  const anfragen = [];
  await kontext.route('**/*', (route) => {
    if (!route.request().url().startsWith('file:')) anfragen.push(route.request().url());
    return route.request().url().startsWith('file:') ? route.continue() : route.abort();
  });
  const seite = await kontext.newPage();
  await seite.setViewportSize({ width: 1280, height: 900 });
  await seite.goto(pathToFileURL(datei).href);
  const farbe = await seite.locator('#bericht').evaluate((el) => getComputedStyle(el).backgroundColor);
  assert.equal(farbe, 'rgb(13, 21, 32)');
  const titel = await seite.locator('#bericht .bericht-abschnitt-titel').allInnerTexts();
  assert.deepEqual(titel.map((z) => z.split('.')[0]), ['1', '2', '3', '4', '5', '6', '7', '8']);
  assert.equal(await seite.locator('#bericht .bericht-aktionen').isVisible(), true);
  assert.equal(await seite.locator('#bericht .bild-schmal').first().isVisible(), false);
  assert.deepEqual(anfragen, []);

  await seite.emulateMedia({ media: 'print' });
  assert.equal(await seite.locator('#bericht .bericht-aktionen').isVisible(), false);
  assert.equal(await seite.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(255, 255, 255)');
  assert.equal(await seite.locator('#bericht').evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(255, 255, 255)');

  await seite.emulateMedia({ media: 'screen' });
  await seite.setViewportSize({ width: 390, height: 800 });
  assert.equal(await seite.locator('#bericht .nur-handy').first().isVisible(), true);
  assert.equal(await seite.locator('#bericht .bild-breit').first().isVisible(), false);
  const zelle = seite.locator('#bericht table.hat-kopf td[data-label]').first();
  assert.ok((await zelle.evaluate((el) => getComputedStyle(el, '::before').content)).length > 2, 'cells labelled on a phone');
});

test('saving twice replaces the file; a failure reaches the error banner', async (t) => {
  const { page, home } = await umgebung(t);
  const bericht = await baue(page);
  await zeige(page, bericht);
  await page.locator('#bericht [data-action="bericht-datei"]').click();
  await page.locator('.bericht-gespeichert').waitFor();
  await zeige(page, { ...bericht, zeitraum_text: 'zweite Fassung' });
  await page.locator('#bericht [data-action="bericht-datei"]').click();
  await page.waitForFunction(() => document.querySelectorAll('.toast-ok').length >= 2);
  const downloads = path.join(home, 'Downloads');
  assert.equal((await readdir(downloads)).length, 1);
  assert.ok((await readFile(path.join(downloads, (await readdir(downloads))[0]), 'utf8')).includes('zweite Fassung'));

  // A folder where the file belongs: the write fails with the command's text.
  await zeige(page, { ...bericht, symbol: 'Blockiert' });
  await mkdir(path.join(downloads, 'Korvex-Core-Abschlussbericht-Blockiert.html'));
  await page.locator('#bericht [data-action="bericht-datei"]').click();
  const fehler = page.locator('.error-banner .error-text');
  await fehler.waitFor();
  assert.equal(await fehler.innerText(), '⚠ Datei nicht schreibbar: Is a directory');
});
