// The started page at three window widths, in German and Chinese, with a
// screenshot of each under test-results/ to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oeffneSeite } from './fixture.mjs';
import { gestarteteSeite, setzeEinstellungen, ladeNeu, bildschirmfoto } from './page_hilfen.mjs';

function layout(page) {
  return page.evaluate(() => {
    const rechteck = (sel) => document.querySelector(sel)?.getBoundingClientRect();
    const sichtbar = (el) => !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const sidebar = rechteck('#sidebar');
    const main = rechteck('#main');
    return {
      markiert: document.querySelector('#sidebar [aria-current="page"]')?.dataset.view ?? null,
      zurueck: document.querySelector('#main > .ansicht-extra')?.textContent.trim() ?? null,
      sidebarBreite: Math.round(sidebar.width),
      sidebarUnten: sidebar.top > main.top,
      punkte: [...document.querySelectorAll('#sidebar .nav-item')].filter(sichtbar).map((el) => el.dataset.view),
      beschriftet: sichtbar(document.querySelector('#sidebar .nav-item[data-view="bots"] .nav-label')),
      statusleiste: sichtbar(document.querySelector('.status-bar')),
      sprachen: [...document.querySelectorAll('#lang-switch .lang-btn')].filter(sichtbar).length,
      boersenName: sichtbar(document.getElementById('hl-status-name')),
      themaText: sichtbar(document.getElementById('theme-label')),
    };
  });
}

const ALLE = ['strategy', 'uebersicht', 'setup', 'optuna', 'chart', 'bots', 'bot', 'briefing', 'history', 'controlpanel'];

test('the shell at 1280, 900 and 700 px, in German and Chinese', async (t) => {
  const { page } = await oeffneSeite(t);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.emulateMedia({ colorScheme: 'dark' });
  await gestarteteSeite(page);
  const faelle = [
    { breite: 1280, erwartet: { markiert: 'controlpanel', zurueck: null, sidebarBreite: 220, sidebarUnten: false, punkte: ALLE, beschriftet: true, statusleiste: true, sprachen: 9, boersenName: true, themaText: true } },
    { breite: 900, erwartet: { markiert: 'controlpanel', zurueck: null, sidebarBreite: 56, sidebarUnten: false, punkte: ALLE, beschriftet: false, statusleiste: true, sprachen: 1, boersenName: true, themaText: true } },
    { breite: 700, erwartet: { markiert: 'mehr', zurueck: '‹ MEHR', sidebarBreite: 700, sidebarUnten: true, punkte: ['uebersicht', 'optuna', 'chart', 'bots', 'mehr'], beschriftet: true, statusleiste: false, sprachen: 1, boersenName: false, themaText: false } },
  ];
  for (const sprache of ['de', 'zh']) {
    await setzeEinstellungen(page, { language: sprache, last_view: 'controlpanel' });
    await ladeNeu(page);
    await page.locator('.log-eintrag').first().waitFor();
    for (const fall of faelle) {
      await page.setViewportSize({ width: fall.breite, height: 800 });
      // Media-query listeners run before the next frames.
      await page.evaluate(() => new Promise((weiter) => requestAnimationFrame(() => requestAnimationFrame(weiter))));
      const mehr = sprache === 'de' ? '‹ Mehr' : '‹ 更多';
      const erwartet = { ...fall.erwartet, zurueck: fall.erwartet.zurueck && mehr };
      assert.deepEqual(await layout(page), erwartet, `${sprache} ${fall.breite}`);
      await bildschirmfoto(page, `shell-${sprache}-${fall.breite}`);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  }
  // The status loop may have reported the database by now.
  assert.match(await page.locator('#item-db .status-text').innerText(), /^数据库: (—|正常)$/);
});

test('the legal gate in German at 1280 px and in Chinese at 700 px', async (t) => {
  const { page } = await oeffneSeite(t);
  await page.emulateMedia({ colorScheme: 'light' });
  const faelle = [
    { sprache: 'de', breite: 1280, titel: 'Nutzungsbedingungen und Datenschutz' },
    { sprache: 'zh', breite: 700, titel: '使用条款和隐私' },
  ];
  for (const fall of faelle) {
    await page.setViewportSize({ width: fall.breite, height: 800 });
    await page.locator(`#legal-gate .legal-sprachen [data-lang="${fall.sprache}"]`).click();
    await page.waitForFunction((titel) => document.getElementById('legal-titel')?.textContent === titel, fall.titel);
    // The whole dialog fits the window; its text scrolls inside.
    const passt = await page.locator('#legal-gate .legal-modal').evaluate((el) => {
      const r = el.getBoundingClientRect();
      return r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth;
    });
    assert.equal(passt, true, `${fall.sprache} ${fall.breite}`);
    assert.equal(await page.locator('#legal-accept').isVisible(), true);
    await bildschirmfoto(page, `gate-${fall.sprache}-${fall.breite}`);
  }
});

test('the theme icons are drawn by a font, not as empty boxes', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  // Each icon in the theme button's own font on a canvas: a glyph leaves ink,
  // and the colour emoji font leaves colour (a missing glyph's box is grey).
  const tinte = await page.evaluate(() => {
    const schrift = getComputedStyle(document.getElementById('theme-icon')).fontFamily;
    return ['☀', '◐', '🌙'].map((zeichen) => {
      const leinwand = document.createElement('canvas');
      leinwand.width = leinwand.height = 64;
      const c = leinwand.getContext('2d');
      c.font = `48px ${schrift}`;
      c.textBaseline = 'top';
      c.fillStyle = '#000';
      c.fillText(zeichen, 4, 4);
      const { data } = c.getImageData(0, 0, 64, 64);
      let gedeckt = 0;
      let bunt = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i + 3] === 0) continue;
        gedeckt += 1;
        if (Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]) > 40) bunt += 1;
      }
      return { zeichen, gedeckt, bunt };
    });
  });
  for (const { zeichen, gedeckt } of tinte) assert.ok(gedeckt > 20, `${zeichen}: ${gedeckt} pixels`);
  const mond = tinte.find((e) => e.zeichen === '🌙');
  assert.ok(mond.bunt > 20, `🌙 in colour: ${mond.bunt} coloured pixels`);
});
