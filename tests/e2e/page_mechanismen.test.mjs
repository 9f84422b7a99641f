// The shared page mechanisms in Chromium: busy pill, error banner, toasts,
// modal dialogs, the replaced confirm and the call helpers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oeffneSeite } from './fixture.mjs';
import { gestarteteSeite, zeichneKonsoleAuf } from './page_hilfen.mjs';

// Fake timers from now on; the page's clock stands still until run forward.
async function halteUhrAn(page) {
  await page.clock.install();
  const jetzt = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(jetzt + 1000);
}

test('the busy pill shows only for calls pending longer than 350 ms', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  await halteUhrAn(page);
  await page.evaluate(async () => {
    window.aufrufe = await import('/js/aufrufe.js');
    window.pillenLog = [];
    // Records every time the pill becomes visible.
    new MutationObserver(() => {
      const pille = document.getElementById('kvc-busy');
      if (pille?.classList.contains('sichtbar')) window.pillenLog.push(pille.textContent);
    }).observe(document.body, { subtree: true, attributes: true, childList: true, attributeFilter: ['class'] });
  });
  const sichtbar = () => page.evaluate(() => document.getElementById('kvc-busy')?.classList.contains('sichtbar') ?? false);
  const starteLangsam = (n) =>
    page.evaluate((n) => {
      window[`fertig${n}`] = false;
      window.aufrufe.rufeAuf('test_warten').then(() => { window[`fertig${n}`] = true; });
    }, n);
  const warteteAufrufe = async (anzahl) => {
    for (;;) {
      const { wartend } = await page.evaluate(() => window.aufrufe.rufeAuf('test_stand'));
      if (wartend === anzahl) return;
    }
  };
  // Released by a direct call that the page does not count as pending.
  const gibFrei = async (n) => {
    await page.evaluate(() => fetch('/ipc/test_freigeben', { method: 'POST', body: '{}' }));
    await page.waitForFunction((n) => window[`fertig${n}`], n);
  };

  // Two calls of 300 ms each, one right after the other: no pill.
  await starteLangsam(1);
  await warteteAufrufe(1);
  await page.clock.runFor(300);
  await gibFrei(1);
  await starteLangsam(2);
  await warteteAufrufe(1);
  await page.clock.runFor(300);
  await gibFrei(2);
  await page.clock.runFor(500);
  assert.deepEqual(await page.evaluate(() => window.pillenLog), [], 'no pill for two quick calls');

  // One call of 400 ms: the pill after 350 ms, gone when the call settles.
  await starteLangsam(3);
  await warteteAufrufe(1);
  await page.clock.runFor(349);
  assert.equal(await sichtbar(), false, 'not yet at 349 ms');
  await page.clock.runFor(2);
  assert.equal(await sichtbar(), true, 'shown at 351 ms');
  assert.equal(await page.locator('#kvc-busy .kvc-busy-label').innerText(), 'Arbeitet …');
  const stil = await page.evaluate(() => {
    const s = getComputedStyle(document.getElementById('kvc-busy'));
    return { position: s.position, top: s.top, right: s.right, pointerEvents: s.pointerEvents, background: s.backgroundColor };
  });
  assert.deepEqual(stil, { position: 'fixed', top: '14px', right: '14px', pointerEvents: 'none', background: 'rgba(18, 18, 18, 0.88)' });
  await page.clock.runFor(49);
  await gibFrei(3);
  assert.equal(await sichtbar(), false, 'hidden once nothing is pending');

  // A failing call settles too: the count never stays up.
  await page.evaluate(() => window.aufrufe.rufeSicher('gibt_es_nicht', {}, 0));
  assert.equal(await page.evaluate(async () => (await import('/js/arbeitet.js')).offeneAufrufe()), 0);
});

test('rufeSicher answers the fallback with a warning, rufeAuf passes the error on, hoere hands over the payload', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  const konsole = zeichneKonsoleAuf(page);
  const ergebnis = await page.evaluate(async () => {
    const a = await import('/js/aufrufe.js');
    const sicher = await a.rufeSicher('gibt_es_nicht', { x: 1 }, []);
    const ohneErsatz = await a.rufeSicher('gibt_es_nicht');
    let auf;
    try {
      await a.rufeAuf('gibt_es_nicht');
    } catch (fehler) {
      auf = fehler;
    }
    const wert = await a.rufeAuf('get_app_version');
    const ab = a.hoere('korvex-probe', () => {});
    const nichts = a.hoere('kein gültiger name', () => {});
    return { sicher, ohneErsatz, auf, wert, ab: typeof ab, nichts: typeof nichts, leseLeer: await a.leseEinstellung('nie_gesetzt') };
  });
  assert.deepEqual(ergebnis, {
    sicher: [], ohneErsatz: null, auf: 'Command gibt_es_nicht not found', wert: '0.4.19', ab: 'function', nichts: 'function', leseLeer: '',
  });
  assert.ok(konsole.includes('warning: [korvex-core] gibt_es_nicht: Command gibt_es_nicht not found'), konsole.join('\n'));
  assert.ok(konsole.some((z) => z.startsWith('warning: [korvex-core] listen kein gültiger name:')), konsole.join('\n'));

  // An event emitted natively reaches the handler as its bare payload.
  const gehoert = await page.evaluate(async () => {
    const a = await import('/js/aufrufe.js');
    const { verbunden } = await import('/js/bridge.js');
    const angekommen = new Promise((fertig) => {
      const ab = a.hoere('korvex-probe-2', (payload) => { ab(); fertig(payload); });
    });
    await verbunden();
    await fetch('/ipc/test_ereignis', { method: 'POST', body: JSON.stringify({ name: 'korvex-probe-2', payload: [1, 'zwei'] }) });
    return angekommen;
  });
  assert.deepEqual(gehoert, [1, 'zwei']);
});

test('error banner for 8 s, toast for 4.2 s', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  await halteUhrAn(page);
  await page.evaluate(async () => {
    window.m = await import('/js/meldungen.js');
  });
  const banner = page.locator('#error-host .error-banner');

  await page.evaluate(() => window.m.zeigeFehler('Erster Fehler'));
  await page.evaluate(() => window.m.zeigeFehler('Zweiter <b>Fehler</b>'));
  assert.equal(await banner.count(), 1, 'a later error replaces the earlier one');
  assert.equal(await banner.locator('.error-text').innerText(), '⚠ Zweiter <b>Fehler</b>');
  assert.equal(await banner.getAttribute('role'), 'alert');
  assert.equal(await banner.locator('button').getAttribute('aria-label'), 'Schließen');
  await page.clock.runFor(7990);
  assert.equal(await banner.count(), 1, 'still there before 8 s');
  await page.clock.runFor(20);
  assert.equal(await banner.count(), 0, 'gone after 8 s');

  await page.evaluate(() => window.m.zeigeFehler('Bleibt', { bleibt: true }));
  await page.clock.runFor(60_000);
  assert.equal(await banner.count(), 1, 'a staying banner stays');
  await banner.locator('button').click();
  assert.equal(await banner.count(), 0, 'the close button removes it');

  const faelle = [
    ['Gespeichert', 'ok', 'toast toast-ok'],
    ['Hinweis', undefined, 'toast toast-info'],
    ['Achtung', 'warn', 'toast toast-warn'],
  ];
  for (const [text, art] of faelle) await page.evaluate(([text, art]) => window.m.zeigeMeldung(text, art), [text, art]);
  const toasts = page.locator('#toast-host .toast');
  assert.deepEqual(await toasts.allInnerTexts(), ['Gespeichert', 'Hinweis', 'Achtung']);
  assert.deepEqual(await toasts.evaluateAll((els) => els.map((el) => el.className)), faelle.map((f) => f[2]));
  await page.clock.runFor(4190);
  assert.equal(await toasts.count(), 3, 'still there before 4.2 s');
  await page.clock.runFor(20);
  assert.equal(await toasts.count(), 0, 'gone after 4.2 s');
});

test('a modal closes by ×, Escape and its backdrop, not by a click inside', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  await page.evaluate(async () => {
    const { oeffneDialog } = await import('/js/dialog.js');
    window.oeffne = () =>
      oeffneDialog('<h2>Probe</h2><p class="innen">Inhalt</p>', (dialog, schliesse) => {
        window.geoeffnet = { klasse: dialog.className, schliesst: typeof schliesse };
      });
  });
  const offen = () => page.locator('.modal-backdrop').count();
  const wege = {
    '×': () => page.locator('.modal-backdrop .modal-zu').click(),
    Escape: () => page.keyboard.press('Escape'),
    Hintergrund: () => page.locator('.modal-backdrop').click({ position: { x: 5, y: 5 } }),
    'die Rückgabe': () => page.evaluate(() => window.schliesse()),
  };
  for (const [weg, schliesse] of Object.entries(wege)) {
    await page.evaluate(() => { window.schliesse = window.oeffne(); });
    assert.equal(await offen(), 1, weg);
    assert.deepEqual(await page.evaluate(() => window.geoeffnet), { klasse: 'modal modal-form', schliesst: 'function' });
    assert.equal(await page.locator('.modal-zu').getAttribute('title'), 'Schließen');
    await page.locator('.modal .innen').click();
    assert.equal(await offen(), 1, `${weg}: a click inside keeps it open`);
    await schliesse();
    assert.equal(await offen(), 0, `${weg} closes it`);
  }
});

test('confirm answers true only for OK, false when the dialog cannot be shown', async (t) => {
  const { page } = await oeffneSeite(t);
  // First without the dialog module: the question cannot be asked.
  await page.route('**/js/plugin_dialoge.js', (route) => route.fulfill({ status: 404, body: '' }));
  await gestarteteSeite(page);
  const konsole = zeichneKonsoleAuf(page);
  assert.equal(await page.evaluate(() => window.confirm('Frage ohne Dialog?')), false);
  assert.ok(konsole.some((z) => z.startsWith('error: Rückfrage nicht möglich:')), konsole.join('\n'));

  await page.unroute('**/js/plugin_dialoge.js');
  await page.reload();
  await page.locator('#sidebar .nav-item').first().waitFor();
  const faelle = [
    { druecke: 'OK', antwort: true },
    { druecke: 'Abbrechen', antwort: false },
    { taste: 'Escape', antwort: false },
  ];
  for (const fall of faelle) {
    await page.evaluate(() => { window.antwort = window.confirm('Alle Einträge löschen?'); });
    const dialog = page.getByRole('alertdialog', { name: 'Korvex·Core' });
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /Alle Einträge löschen\?/);
    if (fall.druecke) await dialog.getByRole('button', { name: fall.druecke, exact: true }).click();
    else await page.keyboard.press(fall.taste);
    assert.equal(await page.evaluate(() => window.antwort), fall.antwort, JSON.stringify(fall));
  }
});

test('handheld classes on the root element and busy buttons', async (t) => {
  const { page } = await oeffneSeite(t);
  await gestarteteSeite(page);
  const ergebnis = await page.evaluate(async () => {
    const { setzeGeraeteKlassen } = await import('/js/geraet.js');
    const { setzeBeschaeftigt, markiereLaden } = await import('/js/beschaeftigt.js');
    const klassen = (ua, beruehrpunkte) => {
      const el = document.createElement('html');
      setzeGeraeteKlassen(el, { ua, beruehrpunkte });
      return el.className;
    };
    const knopf = document.createElement('button');
    const span = document.createElement('span');
    setzeBeschaeftigt(knopf, true);
    setzeBeschaeftigt(span, true);
    const an = [knopf.hasAttribute('data-loading'), knopf.disabled, span.hasAttribute('data-loading'), 'disabled' in span];
    markiereLaden(knopf, false);
    setzeBeschaeftigt(span, false);
    return {
      diese: document.documentElement.classList.contains('android') || document.documentElement.classList.contains('ios'),
      android: klassen('Mozilla/5.0 (Linux; Android 14)', 5),
      ipad: klassen('Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', 5),
      mac: klassen('Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 5),
      windows: klassen('Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 0),
      an,
      aus: [knopf.hasAttribute('data-loading'), knopf.disabled, span.hasAttribute('data-loading')],
    };
  });
  assert.deepEqual(ergebnis, {
    diese: false, android: 'android', ipad: 'android ios', mac: 'android ios', windows: '',
    an: [true, true, true, false], aus: [false, false, false],
  });
});
