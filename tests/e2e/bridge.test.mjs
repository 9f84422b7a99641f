// The bridge in real chromium: commands, error texts, events from the native
// side to `listen` handlers, and unlisten.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oeffneSeite, ladeBridge, aufruf } from './fixture.mjs';

test('the page loads from the tokenised address with its security policy', async (t) => {
  const { page, antwort, adresse, browser } = await oeffneSeite(t);
  const port = new URL(adresse).port;
  assert.equal(antwort.status(), 200);
  assert.equal(page.url(), `http://127.0.0.1:${port}/`, 'the token leaves the address bar');
  assert.equal(
    antwort.headers()['content-security-policy'],
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'",
  );
  assert.match(antwort.headers()['content-type'], /^text\/html/);
  assert.match(await page.title(), /^Korvex·Core/);
  const [keks] = await browser.cookies();
  assert.equal(keks.httpOnly, true);
  assert.equal(keks.sameSite, 'Strict');
  assert.equal(await page.evaluate(() => document.cookie), '', 'the page script cannot read the token');
});

test('invoke resolves with the value and rejects with the error text', async (t) => {
  const { page } = await oeffneSeite(t);
  await ladeBridge(page);
  const faelle = [
    { name: 'get_app_version', args: {}, wert: '0.4.19' },
    { name: 'get_app_version', args: undefined, wert: '0.4.19' },
    { name: 'gibt_es_nicht', args: {}, fehler: 'Command gibt_es_nicht not found' },
    { name: 'test_ereignis', args: { name: 'mit leerzeichen', payload: 1 }, fehler: /^Ungültiger Ereignisname "mit leerzeichen"/ },
    { name: 'plugin:store|get', args: {}, fehler: 'Plugin-Aufruf plugin:store|get ist nicht erlaubt' },
  ];
  for (const fall of faelle) {
    const ergebnis = await aufruf(page, fall.name, fall.args);
    if ('wert' in fall) assert.deepEqual(ergebnis, { wert: fall.wert }, fall.name);
    else {
      assert.equal(typeof ergebnis.fehler, 'string', `${fall.name} rejects with a text`);
      if (fall.fehler instanceof RegExp) assert.match(ergebnis.fehler, fall.fehler);
      else assert.equal(ergebnis.fehler, fall.fehler);
    }
  }
});

test('a native event reaches its listen handlers with the payload; unlisten stops one', async (t) => {
  const { page } = await oeffneSeite(t);
  await ladeBridge(page);
  const namen = ['probe', 'kurs/änderung:neu_1'];
  await page.evaluate(async (namen) => {
    window.empfangen = {};
    window.abmelden = {};
    for (const name of namen) {
      window.empfangen[name] = { erster: [], zweiter: [] };
      window.abmelden[name] = window.bridge.listen(name, (p) => window.empfangen[name].erster.push(p));
      window.bridge.listen(name, (p) => window.empfangen[name].zweiter.push(p));
    }
    await window.bridge.verbunden();
  }, namen);

  for (const name of namen) {
    const payload = { n: 1, text: 'Grüße', liste: [1, 2] };
    await page.evaluate(({ name, payload }) => window.bridge.invoke('test_ereignis', { name, payload }), { name, payload });
    await page.waitForFunction((name) => window.empfangen[name].zweiter.length === 1, name);
    assert.deepEqual(await page.evaluate((name) => window.empfangen[name], name), { erster: [payload], zweiter: [payload] });

    await page.evaluate((name) => window.abmelden[name](), name);
    await page.evaluate((name) => window.bridge.invoke('test_ereignis', { name, payload: 2 }), name);
    // The handler still listening proves the event arrived; the other stayed silent.
    await page.waitForFunction((name) => window.empfangen[name].zweiter.length === 2, name);
    assert.deepEqual(await page.evaluate((name) => window.empfangen[name], name), {
      erster: [payload],
      zweiter: [payload, 2],
    });
  }
});
