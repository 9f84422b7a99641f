// The assistant chat's pure parts: what is written to `claude_chat`, the
// conversation's markup, the model badge and the image scaling.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chat, speicherText } from '../../web/js/assistent/chat_speicher.js';
import { chatVerlauf } from '../../web/js/assistent/chat_verlauf.js';
import { modellAbzeichen } from '../../web/js/assistent/modell.js';
import { skaliert, LAENGSTE_SEITE, VORSCHAU_SEITE } from '../../web/js/assistent/bilder.js';

function zuege(anzahl) {
  return Array.from({ length: anzahl }, (_, i) => ({
    role: i % 2 ? 'assistant' : 'user',
    text: `Zug ${i}`,
    bilder: [`data:image/jpeg;base64,${i}`],
  }));
}

test('the stored conversation keeps the last 200 turns, thumbnails on the last 40', () => {
  const faelle = [
    // turns, written, with thumbnails, first written
    [250, 200, 40, 'Zug 50'],
    [200, 200, 40, 'Zug 0'],
    [41, 41, 40, 'Zug 0'],
    [30, 30, 30, 'Zug 0'],
    [0, 0, 0, undefined],
  ];
  for (const [anzahl, geschrieben, mitBildern, erster] of faelle) {
    const gelesen = JSON.parse(speicherText({ messages: zuege(anzahl), sessionId: null }));
    assert.equal(gelesen.messages.length, geschrieben, `${anzahl} turns`);
    assert.equal(gelesen.messages.filter((z) => 'bilder' in z).length, mitBildern, `${anzahl} turns`);
    assert.equal(gelesen.messages[0]?.text, erster);
    // The thumbnails that stay are those of the newest turns.
    if (mitBildern) assert.ok(gelesen.messages.slice(-mitBildern).every((z) => z.bilder.length === 1));
    assert.equal(gelesen.sessionId, null);
  }
});

test('the conversation markup escapes questions, answers and thumbnails', () => {
  chat.messages = [
    { role: 'user', text: '<b>fett?</b>', bilder: ['data:image/png;base64,"><script>'] },
    { role: 'assistant', text: 'Hier:\n```html"><x\n<script>alert(1)</script>\n```' },
  ];
  chat.busy = false;
  const html = chatVerlauf('leer');
  assert.ok(html.includes('&lt;b&gt;fett?&lt;/b&gt;'));
  assert.ok(html.includes('src="data:image/png;base64,&quot;&gt;&lt;script&gt;"'));
  assert.ok(html.includes('<pre class="code-block" data-language="html&quot;&gt;&lt;x"><code>&lt;script&gt;alert(1)&lt;/script&gt;</code></pre>'));
  assert.ok(!html.includes('<script>'));
  assert.equal((html.match(/<article class="chat-turn chat-user">/g) ?? []).length, 1);
  assert.equal((html.match(/<article class="chat-turn chat-assistant">/g) ?? []).length, 1);
  chat.messages = [];
  assert.equal(chatVerlauf('Noch <nichts>'), '<p class="hint">Noch &lt;nichts&gt;</p>');
});

test('model badge', () => {
  const faelle = [
    ['sonnet', 'Claude Sonnet'],
    [' Opus ', 'Claude Opus'],
    ['fable', 'Claude Fable'],
    ['claude-sonnet-5-5', 'Claude Sonnet 5.5'],
    ['claude-sonnet-4-20250514', 'Claude Sonnet 4'],
    ['claude-opus-4-1-20250805', 'Claude Opus 4.1'],
    ['claude-haiku', 'Claude Haiku'],
    ['claude', 'claude'],
    ['gpt-4o', 'gpt-4o'],
  ];
  for (const [model, abzeichen] of faelle) assert.equal(modellAbzeichen(model), abzeichen, model);
});

test('image scaling keeps the ratio, never enlarges and keeps a pixel', () => {
  const faelle = [
    [3000, 2000, LAENGSTE_SEITE, [1568, 1045]],
    [2000, 3000, LAENGSTE_SEITE, [1045, 1568]],
    [800, 600, LAENGSTE_SEITE, [800, 600]],
    [10000, 1, LAENGSTE_SEITE, [1568, 1]],
    [3000, 2000, VORSCHAU_SEITE, [160, 107]],
  ];
  for (const [breite, hoehe, grenze, erwartet] of faelle) assert.deepEqual(skaliert(breite, hoehe, grenze), erwartet);
});
