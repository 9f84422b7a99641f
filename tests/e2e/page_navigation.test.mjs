// Navigation of the page shell in Chromium: back stack and back step, the
// sidebar and its collapse state, shortcuts, anchors, scroll memory and the
// narrow-window layout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oeffneSeite } from './fixture.mjs';
import {
  einstellung, gestarteteSeite, setzeEinstellungen, ladeNeu, warteAufEinstellung, zeichneAufrufeAuf,
} from './page_hilfen.mjs';

const ansicht = (page) => page.locator('#main [data-ansicht]').getAttribute('data-ansicht');
const naechstesBild = (page) => page.evaluate(() => new Promise((weiter) => requestAnimationFrame(() => requestAnimationFrame(weiter))));

async function mitNavigation(page) {
  await page.evaluate(async () => {
    window.nav = await import('/js/navigation.js');
  });
}

test('the back stack keeps 40 views and the back step follows it', async (t) => {
  const { page } = await oeffneSeite(t);
  await page.setViewportSize({ width: 1280, height: 800 });
  await gestarteteSeite(page);
  await mitNavigation(page);

  const stapel = await page.evaluate(() => {
    const ids = ['strategy', 'setup', 'optuna', 'chart', 'bots', 'bot', 'briefing', 'history', 'controlpanel', 'mehr'];
    const gezeigt = ['uebersicht'];
    for (let i = 0; i < 41; i += 1) {
      window.nav.zeigeAnsicht(ids[i % ids.length]);
      gezeigt.push(ids[i % ids.length]);
    }
    window.nav.zeigeAnsicht(ids[40 % ids.length]);
    return { stapel: window.nav.zurueckStapel(), gezeigt };
  });
  assert.equal(stapel.stapel.length, 40, 'at most 40 views');
  assert.deepEqual(stapel.stapel, stapel.gezeigt.slice(1, 41), 'the oldest dropped, the same view twice pushed once');

  const zurueck = await page.evaluate(() => {
    for (const id of ['bot', 'bots', 'bot', 'bots']) window.nav.zeigeAnsicht(id);
    const antwort = window.__korvexZurueck();
    return { antwort, jetzt: window.nav.aktuelleAnsicht() };
  });
  assert.deepEqual(zurueck, { antwort: true, jetzt: 'bot' });

  // Dialogs first: a normal one is closed, a legal one is left alone.
  const dialoge = await page.evaluate(async () => {
    const { oeffneDialog } = await import('/js/dialog.js');
    oeffneDialog('<p>x</p>');
    const geschlossen = window.__korvexZurueck();
    const bleibtBeiBot = window.nav.aktuelleAnsicht();
    const { zeigeRechtstext } = await import('/js/recht/tor.js');
    zeigeRechtstext('privacy');
    const betrachter = window.__korvexZurueck();
    const offen = document.querySelectorAll('#legal-viewer').length;
    document.getElementById('legal-viewer').remove();
    return { geschlossen, bleibtBeiBot, modale: document.querySelectorAll('.modal-backdrop').length, betrachter, offen };
  });
  assert.deepEqual(dialoge, { geschlossen: true, bleibtBeiBot: 'bot', modale: 0, betrachter: false, offen: 1 });

  // With an empty stack: false on the overview, "mehr" for views of the more list.
  const faelle = [
    { last_view: 'uebersicht', antwort: false, danach: 'uebersicht' },
    { last_view: 'history', antwort: true, danach: 'mehr' },
    { last_view: 'bots', antwort: true, danach: 'uebersicht' },
  ];
  for (const fall of faelle) {
    await setzeEinstellungen(page, { last_view: fall.last_view });
    await ladeNeu(page);
    const antwort = await page.evaluate(() => window.__korvexZurueck());
    assert.equal(antwort, fall.antwort, fall.last_view);
    assert.equal(await ansicht(page), fall.danach, fall.last_view);
  }
});

test('sidebar: collapse button, stored state, shortcuts', async (t) => {
  const { page } = await oeffneSeite(t);
  await page.setViewportSize({ width: 1280, height: 800 });
  await gestarteteSeite(page);
  const breite = () => page.locator('#sidebar').evaluate((el) => Math.round(el.getBoundingClientRect().width));
  const knopf = page.locator('#nav-collapse');

  assert.equal(await knopf.getAttribute('title'), 'Einklappen');
  await knopf.click();
  assert.equal(await breite(), 56);
  assert.equal(await knopf.getAttribute('aria-pressed'), 'true');
  assert.equal(await knopf.getAttribute('title'), 'Ausklappen');
  await warteAufEinstellung(page, 'sidebar_collapsed', '1');

  // The stored state applies at start without being written again.
  const aufrufe = zeichneAufrufeAuf(page);
  await ladeNeu(page);
  assert.equal(await breite(), 56);
  assert.equal(aufrufe.filter((a) => a.name === 'set_setting' && a.args.key === 'sidebar_collapsed').length, 0);

  // At 900 px the sidebar shows icons only whatever the setting; Ctrl+B still toggles and stores.
  await page.keyboard.press('Control+b');
  await warteAufEinstellung(page, 'sidebar_collapsed', '0');
  assert.equal(await breite(), 220);
  await page.setViewportSize({ width: 900, height: 800 });
  assert.equal(await breite(), 56);
  await page.keyboard.press('Control+B');
  await warteAufEinstellung(page, 'sidebar_collapsed', '1');
  await page.setViewportSize({ width: 1280, height: 800 });

  const tasten = [
    ['Control+1', 'bot'],
    ['Control+2', 'optuna'],
    ['Control+3', 'briefing'],
    ['Control+4', 'setup'],
    ['Meta+1', 'bot'],
  ];
  for (const [taste, ziel] of tasten) {
    await page.keyboard.press(taste);
    assert.equal(await ansicht(page), ziel, taste);
  }
  await page.keyboard.press('Control+r');
  assert.equal(await page.locator('#toast-host .toast-info').last().innerText(), 'Ansicht aktualisiert');
  assert.equal(await ansicht(page), 'bot', 'Ctrl+R keeps the page');

  // While typing, Ctrl+B is left alone; Ctrl+4 still opens the setup.
  await page.evaluate(() => {
    const feld = document.createElement('input');
    feld.id = 'probe-feld';
    document.getElementById('main').prepend(feld);
    feld.focus();
  });
  await page.keyboard.press('Control+b');
  assert.equal(await einstellung(page, 'sidebar_collapsed'), '1');
  await page.locator('#probe-feld').focus();
  await page.keyboard.press('Control+4');
  assert.equal(await ansicht(page), 'setup');

  // Escape without a dialog removes the error banner; with one it does not.
  await page.evaluate(async () => (await import('/js/meldungen.js')).zeigeFehler('Weg damit', { bleibt: true }));
  await page.evaluate(async () => (await import('/js/dialog.js')).oeffneDialog('<p>offen</p>'));
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.modal-backdrop').count(), 0);
  assert.equal(await page.locator('.error-banner').count(), 1, 'the Escape closed the dialog only');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.error-banner').count(), 0);
});

test('anchors, links inside views, and the scroll memory', async (t) => {
  const { page, korvex } = await oeffneSeite(t);
  await page.setViewportSize({ width: 1280, height: 600 });
  await gestarteteSeite(page);
  await mitNavigation(page);
  await page.evaluate(async () => {
    const { rufeAuf } = await import('/js/aufrufe.js');
    window.rufeAuf = rufeAuf;
  });
  // Enough log entries for the list to scroll.
  const { fuelleLog } = await import('./page_log_daten.mjs');
  await fuelleLog(korvex.datenOrdner, 120);

  // The mark lasts 1.6 s; an observer sees it however late the test looks.
  await page.evaluate(() => {
    window.zielMarkiert = false;
    new MutationObserver(() => {
      if (document.querySelector('#karte-rechtliches.weg-ziel')) window.zielMarkiert = true;
    }).observe(document.getElementById('main'), { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
  });
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view: 'controlpanel', anker: 'karte-rechtliches' } })));
  await page.waitForFunction(() => window.zielMarkiert);
  await page.locator('#karte-rechtliches:not(.weg-ziel)').waitFor({ timeout: 10_000 });

  // Scrolled down in the list, away and back: the list stands where it was.
  await page.locator('#aktivitaet-liste .log-eintrag').nth(100).waitFor();
  await page.locator('#aktivitaet-liste').evaluate((el) => { el.scrollTop = 700; });
  await page.evaluate(() => window.nav.zeigeAnsicht('uebersicht'));
  await page.evaluate(() => window.nav.zeigeAnsicht('controlpanel'));
  await page.waitForFunction(() => document.getElementById('aktivitaet-liste')?.scrollTop === 700);

  // data-gehe inside the main area opens the view; an unknown view opens the overview.
  await page.evaluate(() => {
    document.getElementById('main').insertAdjacentHTML('afterbegin', '<button id="probe-link" data-gehe="history"><span>Historie</span></button>');
  });
  await page.locator('#probe-link span').click();
  assert.equal(await ansicht(page), 'history');
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('korvex-navigate', { detail: { view: 'gibt_es_nicht' } })));
  assert.equal(await ansicht(page), 'uebersicht');
  assert.equal(await einstellung(page, 'last_view'), 'uebersicht');
});

test('narrow window: bottom bar, more view, back buttons and the wizard mark', async (t) => {
  const { page } = await oeffneSeite(t);
  await page.setViewportSize({ width: 700, height: 800 });
  await gestarteteSeite(page);
  const markiert = () => page.locator('#sidebar [aria-current="page"]').getAttribute('data-view');
  const extra = () => page.locator('#main > .ansicht-extra').innerText();

  await page.locator('#sidebar .nav-item[data-view="mehr"]').click();
  assert.equal(await ansicht(page), 'mehr');
  assert.deepEqual(await page.locator('.mehr-zeile .mehr-label').allInnerTexts(), ['Setup', 'Morning Briefing', 'Historie', 'Log-Daten']);
  assert.equal(await page.locator('.mehr-zeile [data-icon-von] svg').count(), 4);
  await page.locator('.mehr-zeile[data-gehe="history"]').click();
  assert.equal(await ansicht(page), 'history');
  assert.equal(await markiert(), 'mehr');
  assert.equal(await extra(), '‹ Mehr');
  await page.locator('#main > .ansicht-extra button').click();
  assert.equal(await ansicht(page), 'mehr');

  // The bots pair has its own switch; the marked item stays "bots".
  await page.locator('#sidebar .nav-item[data-view="bots"]').click();
  assert.deepEqual(await page.locator('.bots-schalter button').allInnerTexts(), ['Bots', 'Bot Monitor']);
  await page.locator('.bots-schalter button[data-gehe="bot"]').click();
  assert.equal(await ansicht(page), 'bot');
  assert.equal(await markiert(), 'bots');
  assert.equal(await page.locator('.bots-schalter [aria-current="page"]').innerText(), 'Bot Monitor');

  // A view that re-renders itself keeps the extra on top.
  await page.evaluate(() => { document.querySelector('#main [data-ansicht]').outerHTML = '<section class="view" data-ansicht="bot"><h1>neu</h1></section>'; });
  await naechstesBild(page);
  assert.equal(await page.locator('#main > :first-child').getAttribute('class'), 'ansicht-extra bots-schalter');

  // The wizard's return mark leads back to it, until the overview opens.
  await page.evaluate(() => sessionStorage.setItem('einrichtung_zurueck', '1'));
  await page.locator('#sidebar .nav-item[data-view="mehr"]').click();
  await page.locator('.mehr-zeile[data-gehe="controlpanel"]').click();
  assert.equal(await extra(), '‹ Zurück zur Einrichtung');
  await page.locator('#main > .ansicht-extra button').click();
  assert.equal(await ansicht(page), 'einrichtung');
  assert.equal(await markiert(), 'uebersicht');
  await page.locator('#sidebar .nav-item[data-view="uebersicht"]').click();
  assert.equal(await page.evaluate(() => sessionStorage.getItem('einrichtung_zurueck')), null);
});

test('the language switch folds at 1100 px', async (t) => {
  const { page } = await oeffneSeite(t);
  await page.setViewportSize({ width: 1000, height: 800 });
  await gestarteteSeite(page);
  const sichtbar = () => page.locator('#lang-switch .lang-btn').evaluateAll((els) => els.filter((el) => el.getClientRects().length > 0).map((el) => el.dataset.lang));
  assert.deepEqual(await sichtbar(), ['de']);
  await page.locator('#lang-switch [data-lang="de"]').click();
  assert.deepEqual(await sichtbar(), ['de', 'en', 'es', 'fr', 'it', 'pt', 'ru', 'tr', 'zh']);
  await page.locator('#main').click({ position: { x: 300, y: 300 } });
  assert.deepEqual(await sichtbar(), ['de'], 'a click outside closes it');
  await page.locator('#lang-switch [data-lang="de"]').click();
  await page.locator('#lang-switch [data-lang="en"]').click();
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  assert.deepEqual(await sichtbar(), ['en']);
  assert.equal(await page.locator('[data-i18n="nav.controlpanel"]').innerText(), 'Logs');
});
