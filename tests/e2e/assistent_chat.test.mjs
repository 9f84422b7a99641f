// The assistant chat in chromium against the real korvex-core, the shared
// keyring and the Anthropic fake: questions with and without images, what is
// kept in `claude_chat`, the image tray and its scaling, the side panel on
// wide and narrow screens, failures, the busy lock and escaped answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { warteAufRuhe, einstellung, zeichneAufrufeAuf } from './page_hilfen.mjs';
import {
  seiteMitClaude, setzeAntwort, fragen, navigiere, lasseBilderFallen, bildMasse,
} from './assistent_hilfen.mjs';
import { anFake } from './fixture.mjs';

const ANSICHT = 'section[data-ansicht="strategy"]';

async function oeffneChat(page) {
  await navigiere(page, 'strategy');
  await page.locator(`${ANSICHT} #chat-log`).waitFor();
  await warteAufRuhe(page);
}

// Waits until the log shows `anzahl` finished turns and nothing is under way.
async function warteAufZuege(page, log, anzahl) {
  await page.locator(`${log} .chat-turn:not(.chat-denkt)`).nth(anzahl - 1).waitFor();
  await page.locator(`${log} .chat-denkt`).waitFor({ state: 'detached' });
  await warteAufRuhe(page);
}

async function gespeicherterChat(page) {
  return JSON.parse(await einstellung(page, 'claude_chat'));
}

test('an image alone asks to look at it; the next question names it without sending it again', async (t) => {
  const { page, anthropic, aufrufe } = await seiteMitClaude(t);
  await setzeAntwort(anthropic, 'Ich sehe einen Chart.');
  await oeffneChat(page);

  await lasseBilderFallen(page, ANSICHT, [{ breite: 40, hoehe: 30 }]);
  await page.locator(`${ANSICHT} .chat-anhang`).waitFor();
  await page.locator(`${ANSICHT} [data-chat="senden"]`).click();
  await warteAufZuege(page, '#chat-log', 2);
  assert.equal(await page.locator(`${ANSICHT} .chat-anhang`).count(), 0);

  await page.locator('#chat-text').fill('Und was nun?');
  await page.locator('#chat-text').press('Enter');
  await warteAufZuege(page, '#chat-log', 4);

  const [erste, zweite] = fragen(aufrufe);
  assert.deepEqual(erste.history, [{ role: 'user', text: 'Bitte sieh Dir das Bild an.' }]);
  assert.equal(erste.bilder.length, 1);
  assert.match(erste.bilder[0], /^data:image\/png;base64,/);
  assert.equal(erste.chartContext, null);
  assert.deepEqual(zweite.history, [
    { role: 'user', text: 'Bitte sieh Dir das Bild an.\n[Bild]' },
    { role: 'assistant', text: 'Ich sehe einen Chart.' },
    { role: 'user', text: 'Und was nun?' },
  ]);
  assert.deepEqual(zweite.bilder, []);

  const gespeichert = await gespeicherterChat(page);
  assert.equal(gespeichert.messages.length, 4);
  assert.match(gespeichert.messages[0].bilder[0], /^data:image\/jpeg;base64,/);
  assert.deepEqual(await bildMasse(page, gespeichert.messages[0].bilder[0]), { breite: 40, hoehe: 30, typ: 'image/jpeg' });
  assert.equal(await page.locator('#chat-log .chat-user .chat-bilder img').count(), 1);
});

test('a long conversation is kept as its last 200 turns, thumbnails on the last 40, foreign addresses dropped at load', async (t) => {
  const zuege = Array.from({ length: 250 }, (_, i) => (i % 2
    ? { role: 'assistant', text: `Antwort ${i}` }
    : { role: 'user', text: `Frage ${i}`, bilder: ['data:image/jpeg;base64,AAAA', 'https://fremd.example/b.png'] }));
  zuege.push({ role: 'system', text: 'fremd' }, { role: 'user', text: 7 });
  const { page, anthropic } = await seiteMitClaude(t, {
    einstellungen: { claude_chat: JSON.stringify({ messages: zuege, sessionId: 5 }) },
  });
  await setzeAntwort(anthropic, 'Gern.');
  await oeffneChat(page);
  assert.equal(await page.locator('#chat-log .chat-turn').count(), 250);
  assert.equal(await page.locator('#chat-log img[src^="https:"]').count(), 0);

  await page.locator('#chat-text').fill('Noch eine Frage');
  await page.locator(`${ANSICHT} [data-chat="senden"]`).click();
  await warteAufZuege(page, '#chat-log', 252);

  const gespeichert = await gespeicherterChat(page);
  assert.equal(gespeichert.messages.length, 200);
  assert.equal(gespeichert.messages[0].text, 'Frage 52');
  assert.equal(gespeichert.sessionId, null);
  const mitBildern = gespeichert.messages.map((zug, i) => [i, zug.bilder]).filter(([, bilder]) => bilder);
  assert.ok(mitBildern.length > 0);
  assert.ok(mitBildern.every(([i]) => i >= 160), 'thumbnails only on the last 40');
  assert.ok(mitBildern.every(([, bilder]) => bilder.length === 1 && bilder[0].startsWith('data:image/')));
  assert.equal(gespeichert.messages.filter((zug, i) => i >= 160 && zug.role === 'user' && zug.text !== 'Noch eine Frage' && !zug.bilder).length, 0);
});

test('the tray takes at most three images and refuses what is no image', async (t) => {
  const { page } = await seiteMitClaude(t, { mitSchluessel: false });
  await oeffneChat(page);
  const faelle = [
    // dropped, tray afterwards, toast
    [[{ typ: 'text/plain' }], 0, 'Das ist kein Bild (PNG, JPEG, WebP oder GIF).'],
    [[{ breite: 20, hoehe: 20 }, { breite: 30, hoehe: 20 }, { breite: 20, hoehe: 30 }], 3, null],
    [[{ breite: 10, hoehe: 10 }], 3, 'Höchstens 3 Bilder je Frage.'],
  ];
  for (const [bilder, anzahl, toast] of faelle) {
    const vorher = await page.locator('.toast').count();
    const warZiel = await lasseBilderFallen(page, ANSICHT, bilder);
    assert.equal(warZiel, true, 'the input area is marked while files are over it');
    if (toast) await page.locator('.toast', { hasText: toast }).first().waitFor();
    else await page.locator(`${ANSICHT} .chat-anhang`).nth(anzahl - 1).waitFor();
    assert.equal(await page.locator(`${ANSICHT} .chat-anhang`).count(), anzahl);
    if (!toast) assert.equal(await page.locator('.toast').count(), vorher);
  }
  assert.equal(await page.locator(`${ANSICHT} .chat-eingabe.is-ziel`).count(), 0);
  // A file dropped elsewhere never replaces the page.
  const abgefangen = await page.evaluate(() => {
    const uebergabe = new DataTransfer();
    uebergabe.items.add(new File(['x'], 'x.png', { type: 'image/png' }));
    const ereignis = new DragEvent('drop', { dataTransfer: uebergabe, bubbles: true, cancelable: true });
    document.querySelector('h1').dispatchEvent(ereignis);
    return ereignis.defaultPrevented;
  });
  assert.equal(abgefangen, true);
});

test('a 3000 × 2000 picture is sent at 1568 × 1045, as JPEG when its PNG text is too long', async (t) => {
  const { page, anthropic, aufrufe } = await seiteMitClaude(t);
  await setzeAntwort(anthropic, 'Gesehen.');
  await oeffneChat(page);
  const faelle = [
    [false, 'image/png'],
    [true, 'image/jpeg'],
  ];
  for (const [[rauschen, typ], nr] of faelle.map((fall, i) => [fall, i])) {
    await lasseBilderFallen(page, ANSICHT, [{ breite: 3000, hoehe: 2000, rauschen }]);
    await page.locator(`${ANSICHT} .chat-anhang`).waitFor();
    await page.locator(`${ANSICHT} [data-chat="senden"]`).click();
    await warteAufZuege(page, '#chat-log', 2 * (nr + 1));
    const { bilder } = fragen(aufrufe)[nr];
    assert.equal(bilder.length, 1);
    assert.deepEqual(await bildMasse(page, bilder[0]), { breite: 1568, hoehe: 1045, typ });
    if (typ === 'image/jpeg') assert.ok(bilder[0].length <= 6_900_000);
  }
});

test('the side panel: closed on a narrow screen whatever was stored, the stored state on a wide one', async (t) => {
  const faelle = [
    // window width, stored claude_leiste, open at start, written when toggled
    [700, '1', false, []],
    [1280, '1', true, ['0']],
    [1280, '0', false, ['1']],
    [1280, 'kaputt', true, ['0']],
  ];
  for (const [breite, gespeichert, offen, geschrieben] of faelle) {
    await t.test(`${breite} px, "${gespeichert}"`, async (tt) => {
      const { page } = await seiteMitClaude(tt, {
        mitSchluessel: false,
        kontext: { viewport: { width: breite, height: 800 } },
        einstellungen: { claude_leiste: gespeichert },
      });
      const schreibt = zeichneAufrufeAuf(page);
      await navigiere(page, 'setup');
      await page.locator('section[data-ansicht="setup"]').waitFor();
      assert.equal(await page.locator('#claude-panel').isVisible(), offen);
      assert.equal(await page.locator('#claude-griff').isVisible(), !offen);
      assert.equal(await page.locator('#claude-toggle').getAttribute('aria-pressed'), String(offen));
      await page.locator('#claude-toggle').click();
      assert.equal(await page.locator('#claude-panel').isVisible(), !offen);
      if (!offen) assert.equal(await page.evaluate(() => document.activeElement?.id), 'claude-panel-text');
      await warteAufRuhe(page);
      const werte = schreibt.filter((a) => a.name === 'set_setting' && a.args.key === 'claude_leiste').map((a) => a.args.value);
      assert.deepEqual(werte, geschrieben);
    });
  }
});

test('the panel hides in the chat view and shows the same conversation in the next view', async (t) => {
  const { page, anthropic } = await seiteMitClaude(t, { einstellungen: { claude_leiste: '1' } });
  await setzeAntwort(anthropic, 'Antwort aus dem Fake.');
  await navigiere(page, 'setup');
  await page.locator('#claude-panel').waitFor();
  await oeffneChat(page);
  assert.equal(await page.locator('#claude-panel').isVisible(), false);
  assert.equal(await page.locator('#claude-griff').isVisible(), false);
  await page.locator(`${ANSICHT} [data-frage="strategy.frage_server"]`).click();
  await warteAufZuege(page, '#chat-log', 2);

  await navigiere(page, 'setup');
  await page.locator('#claude-panel').waitFor();
  const log = page.locator('#claude-panel-log');
  assert.deepEqual(await log.locator('.chat-body').allInnerTexts(), ['Wie richte ich meinen Server ein?', 'Antwort aus dem Fake.']);

  // Typing survives a re-render of the panel from a new answer.
  await page.locator('#claude-panel-text').fill('halb getippt');
  await page.evaluate(async () => {
    const { leisteFragen } = await import('/js/assistent/leiste.js');
    await leisteFragen('Was ist mein nächster Schritt?');
  });
  await warteAufZuege(page, '#claude-panel-log', 4);
  assert.equal(await page.locator('#claude-panel-text').inputValue(), 'halb getippt');
});

test('a failed question keeps the question, adds the warning turn and shows the banner', async (t) => {
  const { page, anthropic } = await seiteMitClaude(t);
  assert.equal((await anFake(`${anthropic}/_keys`, { method: 'DELETE' })).status, 200);
  await oeffneChat(page);
  await page.locator('#chat-text').fill('Hallo?');
  await page.locator('#chat-text').press('Enter');
  await warteAufZuege(page, '#chat-log', 2);
  const texte = await page.locator('#chat-log .chat-body').allInnerTexts();
  assert.equal(texte[0], 'Hallo?');
  assert.match(texte[1], /^⚠ \S/);
  assert.equal(await page.locator('.error-banner .error-text').innerText(), texte[1]);
});

test('a second question while one is under way is refused', async (t) => {
  const { page, anthropic, aufrufe } = await seiteMitClaude(t);
  await setzeAntwort(anthropic, 'Fertig.');
  await oeffneChat(page);
  // The answer is held back until the test lets it through.
  let loslassen;
  const gehalten = new Promise((weiter) => { loslassen = weiter; });
  await page.route('**/ipc/send_prompt_to_claude', async (route) => {
    await gehalten;
    await route.continue();
  });
  await page.locator('#chat-text').fill('Erste Frage');
  await page.locator('#chat-text').press('Enter');
  await page.locator('#chat-log .chat-denkt').waitFor();
  assert.equal(await page.locator(`${ANSICHT} [data-chat="senden"]`).isDisabled(), true);
  assert.equal(await page.locator(`${ANSICHT} [data-frage]`).first().isDisabled(), true);
  await page.locator('#chat-text').fill('Zweite Frage');
  await page.locator('#chat-text').press('Enter');
  const zweite = await page.evaluate(async () => {
    const { frageSenden } = await import('/js/assistent/chat_speicher.js');
    return frageSenden('Dritte Frage');
  });
  assert.equal(zweite, false);
  assert.equal(await page.locator('#chat-text').inputValue(), 'Zweite Frage');
  loslassen();
  await warteAufZuege(page, '#chat-log', 2);
  assert.deepEqual(fragen(aufrufe).map((f) => f.history.at(-1).text), ['Erste Frage']);
});

test('markup in an answer shows as text and runs nothing', async (t) => {
  const { page, anthropic } = await seiteMitClaude(t);
  const code = '<script>window.gelaufen = 1</script>\n<img src="x" onerror="window.gelaufen = 2">';
  await setzeAntwort(anthropic, `Hier:\n\`\`\`html" onmouseover="window.gelaufen=3\n${code}\n\`\`\`\n\n**fett** <b>nicht</b>`);
  await oeffneChat(page);
  await page.locator('#chat-text').fill('Zeig Code');
  await page.locator('#chat-text').press('Enter');
  await warteAufZuege(page, '#chat-log', 2);
  const block = page.locator('#chat-log pre.code-block');
  assert.equal(await block.locator('code').innerText(), code);
  assert.equal(await block.getAttribute('data-language'), 'html" onmouseover="window.gelaufen=3');
  assert.equal(await page.locator('#chat-log script, #chat-log img:not(.chat-bilder img), #chat-log b').count(), 0);
  assert.equal(await page.locator('#chat-log strong').innerText(), 'fett');
  await block.hover();
  assert.equal(await page.evaluate(() => window.gelaufen), undefined);
});
