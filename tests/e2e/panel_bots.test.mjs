// The control panel in chromium against two real bots (webhook.py under
// uvicorn on the fake Hyperliquid) behind nginx in the throw-away server root:
// the control password, start, stop and reverse with their questions, the
// manual long entry, a slow bot and one that cannot be reached.
import assert from 'node:assert/strict';
import {
  STEUERPASSWORT, anmelden, bis, feld, knopf, logTexte, oeffnePanel, panelDatei,
} from './panel_hilfen.mjs';

const datei = panelDatei(import.meta.url);
const pruefe = datei.pruefe;

// Requests of the page to the bots, as they left the browser.
function mitschnitt(page) {
  const liste = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (/^\/(btcbot|ethbot)\/(status|control)$/.test(url.pathname)) {
      liste.push({ pfad: url.pathname, methode: r.method(), kopf: r.headers(), body: r.postDataJSON?.() ?? null });
    }
  });
  return liste;
}

const steuerungen = (liste) => liste.filter((a) => a.pfad.endsWith('/control')).map((a) => a.body);
const statusText = (page, slug) => feld(page, slug, 'statusText').textContent();
const warteText = (page, slug, name, text) => page.waitForFunction(
  ([s, n, t]) => document.querySelector(`#bot-${s} [data-feld="${n}"], #ue-${s} [data-feld="${n}"]`)?.textContent === t,
  [slug, name, text], { timeout: 20_000 });
const gespeichert = (page) => page.evaluate(() => sessionStorage.getItem('korvexSteuerPasswort'));

pruefe('Steuer-Passwort: erst gefragt, dann nur im Tab; 401 und "unauthorized" lassen es fallen', async (t) => {
  const { page, context, dialoge } = await oeffnePanel(t, datei.server);
  const anfragen = mitschnitt(page);
  await page.locator('#pw-feld').waitFor();
  await page.waitForTimeout(300);
  assert.equal(anfragen.length, 0, 'nothing goes to a bot before the password');
  await anmelden(page);
  await page.waitForFunction(() => !['---'].includes(document.querySelector('#bot-ethbot [data-feld="statusText"]').textContent));
  // Each bot's answer arrives on its own: on a loaded machine btcbot's may come after ethbot's.
  await warteText(page, 'btcbot', 'statusText', 'OFFLINE');
  const status = anfragen.filter((a) => a.pfad.endsWith('/status'));
  assert.deepEqual(status.map((a) => a.pfad).sort(), ['/btcbot/status', '/ethbot/status']);
  for (const a of status) {
    assert.equal(a.kopf['x-control-secret'], STEUERPASSWORT);
    assert.equal(a.kopf.authorization, 'Basic ' + Buffer.from(`app:${STEUERPASSWORT}`).toString('base64'));
  }
  // Kept in the tab's sessionStorage and nowhere else.
  assert.equal(await gespeichert(page), STEUERPASSWORT);
  assert.equal(await page.evaluate(() => localStorage.length), 0);
  assert.ok(!JSON.stringify(await context.cookies()).includes(STEUERPASSWORT));
  assert.ok(!page.url().includes(STEUERPASSWORT));
  const config = await page.evaluate(() => fetch('config.js').then((r) => r.text()));
  assert.match(config, /btcbot/);
  assert.ok(!config.includes(STEUERPASSWORT));
  assert.ok(!(await page.content()).includes(STEUERPASSWORT));

  // A wrong one: the status answer 401 drops it and the page asks again.
  await page.evaluate(() => sessionStorage.setItem('korvexSteuerPasswort', 'falsch'));
  await knopf(page, 'btcbot', 'neu').click();
  await page.locator('#pw-schleier').waitFor({ state: 'visible' });
  assert.equal(await gespeichert(page), null);
  assert.ok((await logTexte(page, 'btcbot')).some((z) => z.endsWith('BTC Bot nicht erreichbar: HTTP 401')));
  await anmelden(page);
  await warteText(page, 'btcbot', 'statusText', 'OFFLINE');

  // A control answer "unauthorized": nothing started, the password dropped.
  await page.evaluate(() => sessionStorage.setItem('korvexSteuerPasswort', 'falsch'));
  await knopf(page, 'btcbot', 'start').click();
  await bis(() => dialoge.texte.length, 'die Meldung zum falschen Passwort');
  // Dropped by the answer itself, before the next status read a second later.
  assert.equal(await gespeichert(page), null);
  await page.waitForFunction(() => document.querySelector('#bot-btcbot [data-feld="log"]').textContent.includes('unauthorized'));
  await page.locator('#pw-schleier').waitFor({ state: 'visible' });
  assert.deepEqual(dialoge.texte, [{ art: 'alert', text: 'Abgelehnt: Secret stimmt nicht. Trade NICHT ausgelöst.' }]);
  assert.deepEqual(steuerungen(anfragen), [{ action: 'start', secret: 'falsch' }]);
  assert.equal(await gespeichert(page), null);
  await anmelden(page);
  await page.waitForTimeout(500);
  await knopf(page, 'btcbot', 'neu').click();
  await warteText(page, 'btcbot', 'statusText', 'OFFLINE');
});

pruefe('Start ohne Frage, Stopp und Reverse erst nach "ja", manueller Long, langsamer und unerreichbarer Bot', async (t) => {
  const { page, dialoge } = await oeffnePanel(t, datei.server, { passwort: STEUERPASSWORT, vorLaden: (p) => p.clock.install() });
  const anfragen = mitschnitt(page);
  await warteText(page, 'btcbot', 'statusText', 'OFFLINE');
  // A stopped bot may be entered by hand.
  assert.equal(await knopf(page, 'btcbot', 'long').isEnabled(), true);

  await knopf(page, 'btcbot', 'start').click();
  await warteText(page, 'btcbot', 'statusText', 'ONLINE');
  assert.deepEqual(dialoge.texte, []);
  assert.deepEqual(steuerungen(anfragen), [{ action: 'start', secret: STEUERPASSWORT }]);
  assert.equal(await knopf(page, 'btcbot', 'long').isEnabled(), true);
  assert.equal(await knopf(page, 'btcbot', 'short').isEnabled(), true);

  // "No" sends nothing.
  dialoge.antworten.push(false, false);
  await knopf(page, 'btcbot', 'reverse').click();
  await knopf(page, 'btcbot', 'stop').click();
  await page.waitForTimeout(300);
  assert.deepEqual(dialoge.texte.map((d) => d.text), ['BTC: Position umkehren (Reverse)?',
    'BTC: Bot stoppen und den offenen Trade zum Marktpreis schließen?']);
  assert.equal(steuerungen(anfragen).length, 1);

  // Manual long: status read, question, start, then the direction.
  dialoge.texte.length = 0;
  await knopf(page, 'btcbot', 'long').click();
  await warteText(page, 'btcbot', 'uePos', '▲ LONG');
  assert.deepEqual(dialoge.texte, [{ art: 'confirm', text: 'LONG für BTC wirklich öffnen?\n(Hebel, Reserve und Stop wie im Bot eingestellt)' }]);
  assert.deepEqual(steuerungen(anfragen).slice(1).map((b) => b.action), ['start', 'long']);
  const log = await logTexte(page, 'btcbot');
  assert.ok(log.some((z) => z.endsWith('Manueller LONG-Einstieg: ok')), log.join('\n'));
  assert.equal(await feld(page, 'btcbot', 'position').textContent(), 'LONG');
  await page.waitForFunction(() => document.querySelector('#bot-btcbot .k-long').disabled);
  assert.equal(await knopf(page, 'btcbot', 'short').isDisabled(), true);
  assert.equal(await knopf(page, 'ethbot', 'long').isEnabled(), true);

  // Reverse while the exchange holds the order: the page gives up after 10 s
  // and says the command arrived, with the position read afterwards.
  await datei.server.halten();
  dialoge.texte.length = 0;
  await knopf(page, 'btcbot', 'reverse').click();
  await bis(() => datei.server.auftragAngekommen(), 'the reverse reached the exchange');
  await page.clock.runFor(10_100);
  await page.waitForFunction(() => document.querySelector('#bot-btcbot [data-feld="log"]').textContent.includes('Timeout'));
  await bis(() => dialoge.texte.length >= 2, 'die Meldung zum langsamen Bot');
  assert.deepEqual(dialoge.texte.map((d) => d.text), ['BTC: Position umkehren (Reverse)?',
    'BTC: Der Bot antwortet langsam, der Befehl ist aber angekommen. Stand jetzt: LONG. Bitte prüfe das, bevor du noch einmal drückst.']);
  await datei.server.freigeben();
  await warteText(page, 'btcbot', 'uePos', '▼ SHORT');

  // A connection refused on the way: the command did not arrive.
  await page.route('**/btcbot/control', (route) => route.abort('connectionrefused'));
  dialoge.texte.length = 0;
  await knopf(page, 'btcbot', 'start').click();
  await bis(() => dialoge.texte.length, 'die Meldung zur fehlenden Verbindung');
  assert.deepEqual(dialoge.texte, [{ art: 'alert', text:
    'BTC: Der Befehl ist NICHT beim Bot angekommen (keine Verbindung). Bitte Verbindung prüfen und erneut senden. (SHORT)' }]);
  await page.unroute('**/btcbot/control');

  // Stop after "yes": flat and stopped, Long and Short free again.
  await knopf(page, 'btcbot', 'stop').click();
  await warteText(page, 'btcbot', 'statusText', 'OFFLINE');
  await warteText(page, 'btcbot', 'uePos', '— Kein Trade');
  assert.equal(await knopf(page, 'btcbot', 'long').isEnabled(), true);
  assert.equal(await knopf(page, 'btcbot', 'short').isEnabled(), true);
  assert.equal(steuerungen(anfragen).at(-1).action, 'stop');
});
