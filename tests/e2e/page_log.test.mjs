// The log view over a real database: wording of stored and legacy entries,
// the 200-entry limit, the reading position while entries arrive, clearing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { oeffneSeite } from './fixture.mjs';
import { gestarteteSeite, sperre } from './page_hilfen.mjs';
import { schreibeLog, fuelleLog, leereLog } from './page_log_daten.mjs';

process.env.TZ = 'Pacific/Kiritimati';

const t = (k, p = {}) => `t:${JSON.stringify({ k, p })}`;

async function oeffneLog(page) {
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('controlpanel'));
  await page.locator('#aktivitaet-karte').waitFor();
}

const zeilen = (page) =>
  page.locator('#aktivitaet-liste .log-eintrag').evaluateAll((els) =>
    els.map((el) => [...el.children].map((teil) => teil.textContent.trim())),
  );

test('stored and legacy entries in German and English', async (t0) => {
  const { page, korvex } = await oeffneSeite(t0);
  await page.setViewportSize({ width: 1280, height: 800 });
  await gestarteteSeite(page);
  await leereLog(korvex.datenOrdner);
  await schreibeLog(korvex.datenOrdner, [
    { created_at: '2024-03-05 23:30:05', category: 'setup', message: t('setting_changed', { setting: 'language', value: 'fr' }) },
    { created_at: '2024-03-05 23:31:00', category: 'bot', message: 'Bot hinzugefügt: Alpha <1>' },
    { created_at: '2024-03-05 23:32:00', category: 'bot', message: t('key_sent_to_bots', { bots: ['Alpha'] }) },
    { created_at: '2024-03-05 23:33:00', category: 'strategy', message: 'Strategie geändert: Trend' },
    { created_at: '2024-03-05 23:34:00', category: 'connection', message: 'Alpha ist offline' },
    { created_at: '2024-03-05 23:35:00', category: 'scan', message: 'Ein Satz, den niemand kennt' },
    { created_at: '2024-03-05 23:36:00', category: 'neu', message: 't:{kaputt' },
    { created_at: '2024-03-05 23:37:00', category: 'optimization', message: t('scan_done_ok', { symbol: 'BTCUSDT', count: 300 }) },
  ]);
  await oeffneLog(page);
  await page.locator('#aktivitaet-liste').waitFor();
  assert.deepEqual(await zeilen(page), [
    ['06.03.2024 13:37:00', 'Optimierung', 'Korvex·Scan BTCUSDT: 300 Versuche je Studie — alle Qualitätstore erfüllt'],
    ['06.03.2024 13:36:00', 'neu', 't:{kaputt'],
    ['06.03.2024 13:35:00', 'Ablage', 'Ein Satz, den niemand kennt'],
    ['06.03.2024 13:34:00', 'Verbindung', 'Alpha ist offline'],
    ['06.03.2024 13:33:00', 'Strategie', 'Strategie geändert: Trend'],
    ['06.03.2024 13:32:00', 'Bot', 'key_sent_to_bots'],
    ['06.03.2024 13:31:00', 'Bot', 'Bot hinzugefügt: Alpha <1>'],
    ['06.03.2024 13:30:05', 'Setup', 'Einstellung geändert: Sprache → FR'],
  ]);
  assert.equal(await page.locator('.log-grenze').count(), 0);

  // A language change draws the log again at once.
  await page.clock.install();
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await page.locator('#lang-switch [data-lang="en"]').click();
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  // The re-render loads at once; the change of language is itself the newest entry.
  await page.waitForFunction(() => document.querySelectorAll('.log-eintrag').length === 9);
  const [neueste, ...aeltere] = await zeilen(page);
  assert.deepEqual(neueste.slice(1), ['Setup', 'Setting changed: Language → EN']);
  assert.deepEqual(aeltere, [
    ['03/06/2024 13:37:00', 'Optimisation', 'Korvex·Scan BTCUSDT: 300 trials per study — all quality gates met'],
    ['03/06/2024 13:36:00', 'neu', 't:{kaputt'],
    ['03/06/2024 13:35:00', 'Archive', 'Ein Satz, den niemand kennt'],
    ['03/06/2024 13:34:00', 'Connection', 'Alpha is offline'],
    ['03/06/2024 13:33:00', 'Strategy', 'Strategy changed: Trend'],
    ['03/06/2024 13:32:00', 'Bot', 'key_sent_to_bots'],
    ['03/06/2024 13:31:00', 'Bot', 'Bot added: Alpha <1>'],
    ['03/06/2024 13:30:05', 'Setup', 'Setting changed: Language → FR'],
  ]);
});

test('199 entries show no limit hint, 200 do; the reading position holds while entries arrive', async (t0) => {
  const { page, korvex } = await oeffneSeite(t0);
  await page.setViewportSize({ width: 1280, height: 800 });
  await gestarteteSeite(page);
  await leereLog(korvex.datenOrdner);
  await fuelleLog(korvex.datenOrdner, 199);
  await page.clock.install();
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await oeffneLog(page);
  await page.locator('#aktivitaet-liste').waitFor();
  assert.equal(await page.locator('.log-eintrag').count(), 199);
  assert.equal(await page.locator('.log-grenze').count(), 0, 'no hint at 199');

  // One more entry arrives with the next poll.
  await fuelleLog(korvex.datenOrdner, 1, 200);
  const geladen = page.waitForResponse((a) => a.url().endsWith('/ipc/get_recent_activity'));
  await page.clock.runFor(5000);
  await geladen;
  await page.locator('.log-grenze').waitFor();
  assert.equal(await page.locator('.log-grenze').innerText(), 'Angezeigt: die neuesten 200 Einträge.');
  assert.equal(await page.locator('.log-eintrag').count(), 200);
  assert.equal(await page.locator('.log-eintrag').first().locator('.log-text').innerText(), 'Bot hinzugefügt: Bot 200');

  // Scrolled down to an entry, three more arrive at the top: that entry stays in place.
  const liste = page.locator('#aktivitaet-liste');
  await liste.evaluate((el) => { el.scrollTop = 1500; });
  const vorher = await liste.evaluate((el) => {
    const oben = el.getBoundingClientRect().top;
    const erstes = [...el.querySelectorAll('[data-key]')].find((e) => e.getBoundingClientRect().bottom > oben);
    return { key: erstes.dataset.key, abstand: erstes.getBoundingClientRect().top - oben };
  });
  await fuelleLog(korvex.datenOrdner, 3, 201);
  const neu = page.waitForResponse((a) => a.url().endsWith('/ipc/get_recent_activity'));
  await page.clock.runFor(5000);
  await neu;
  await page.waitForFunction(() => document.querySelector('.log-eintrag .log-text')?.textContent === 'Bot hinzugefügt: Bot 203');
  const nachher = await liste.evaluate((el, key) => {
    const item = el.querySelector(`[data-key="${key}"]`);
    return { abstand: item.getBoundingClientRect().top - el.getBoundingClientRect().top, oben: el.scrollTop };
  }, vorher.key);
  assert.ok(Math.abs(nachher.abstand - vorher.abstand) <= 1, `moved from ${vorher.abstand} to ${nachher.abstand}`);
  assert.ok(nachher.oben > 1500, 'the list scrolled by the new entries');

  // Leaving the view stops the polling.
  await page.evaluate(async () => (await import('/js/navigation.js')).zeigeAnsicht('uebersicht'));
  let nachAbschied = 0;
  page.on('request', (anfrage) => { if (anfrage.url().endsWith('/ipc/get_recent_activity')) nachAbschied += 1; });
  await page.clock.runFor(15_000);
  await sperre(page);
  assert.equal(nachAbschied, 0);
});

test('clearing asks first and reports how many entries went', async (t0) => {
  const { page, korvex } = await oeffneSeite(t0);
  await gestarteteSeite(page);
  await leereLog(korvex.datenOrdner);
  await fuelleLog(korvex.datenOrdner, 7);
  await oeffneLog(page);
  await page.locator('#aktivitaet-liste').waitFor();
  const knopf = page.locator('[data-action="clear-log"]');
  const frage = page.getByRole('alertdialog', { name: 'Korvex·Core' });

  await knopf.click();
  await frage.waitFor();
  assert.equal(
    await frage.locator('p').first().innerText(),
    'Alle Einträge des Aktivitätslogs löschen?\n\nStrategien, Analysen und Bots bleiben unberührt.',
  );
  assert.equal(await knopf.getAttribute('data-loading'), '', 'busy while it asks');
  assert.equal(await knopf.isDisabled(), true);
  await frage.getByRole('button', { name: 'Abbrechen', exact: true }).click();
  await page.waitForFunction(() => !document.querySelector('[data-action="clear-log"]').disabled);
  assert.equal(await page.locator('.log-eintrag').count(), 7, 'Cancel keeps the log');

  const faelle = [
    { anzahl: 7, meldung: '7 Einträge entfernt.' },
    { anzahl: 0, meldung: '0 Einträge entfernt.' },
  ];
  for (const fall of faelle) {
    await page.locator('[data-action="clear-log"]').click();
    await frage.waitFor();
    await frage.getByRole('button', { name: 'OK', exact: true }).click();
    await page.locator('#toast-host .toast-ok', { hasText: fall.meldung }).waitFor();
    await page.locator('.log-leer').waitFor();
    assert.equal(await page.locator('.log-leer').innerText(), 'Noch keine Einträge.');
  }

  // A failing clear shows its text in the error banner and leaves the list.
  await fuelleLog(korvex.datenOrdner, 2);
  await page.route('**/ipc/clear_activity_log', (route) =>
    route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('database is locked') }),
  );
  await page.locator('.log-eintrag').nth(1).waitFor({ timeout: 10_000 });
  await page.locator('[data-action="clear-log"]').click();
  await frage.getByRole('button', { name: 'OK', exact: true }).click();
  await page.locator('.error-banner').waitFor();
  assert.equal(await page.locator('.error-banner .error-text').innerText(), '⚠ database is locked');
  assert.equal(await page.locator('.log-eintrag').count(), 2);
});
