import { test } from 'node:test';
import assert from 'node:assert/strict';
import { maskiere, maskiereHtml } from '../../web/js/maskiere.js';
import { antwortHtml } from '../../web/js/antwort.js';
import { istHandheld, istIos } from '../../web/js/geraet.js';

test('HTML escaping', () => {
  const faelle = [
    ['<a href="x">&</a>', '&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;'],
    [null, ''],
    [undefined, ''],
    [0, '0'],
    ["it's", "it's"],
    [{ toString: () => '<o>' }, '&lt;o&gt;'],
  ];
  for (const [wert, erwartet] of faelle) assert.equal(maskiere(wert), erwartet);
  assert.equal(maskiereHtml, maskiere);
});

test('assistant answers: code blocks, paragraphs, inline code and bold', () => {
  const faelle = [
    ['Hallo', '<p>Hallo</p>'],
    ['eins\nzwei\n\n\ndrei', '<p>eins<br>zwei</p><p>drei</p>'],
    ['a **fett** und `<x>`', '<p>a <strong>fett</strong> und <code>&lt;x&gt;</code></p>'],
    ['`**nicht fett**`', '<p><code>**nicht fett**</code></p>'],
    ['Vorher\n```python \nprint("<hi>")\n```\nNachher', '<p>Vorher</p><pre class="code-block" data-language="python"><code>print(&quot;&lt;hi&gt;&quot;)</code></pre><p>Nachher</p>'],
    ['```\nx\n\ny\n```', '<pre class="code-block" data-language=""><code>x\n\ny</code></pre>'],
    ['<script>', '<p>&lt;script&gt;</p>'],
    ['```"><img src=x onerror=alert(1)>\n<script>alert(1)</script>\n```',
      '<pre class="code-block" data-language="&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"><code>&lt;script&gt;alert(1)&lt;/script&gt;</code></pre>'],
    ['\n\n\n', ''],
    [null, ''],
  ];
  for (const [text, erwartet] of faelle) assert.equal(antwortHtml(text), erwartet, JSON.stringify(text));
});

test('handheld detection by user agent and touch points', () => {
  const faelle = [
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120', 0, false, false],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120', 10, false, false],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36', 5, true, false],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 5, true, true],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', 5, true, true],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', 5, true, true],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', 0, false, false],
  ];
  for (const [ua, beruehrpunkte, handheld, ios] of faelle) {
    assert.equal(istHandheld({ ua, beruehrpunkte }), handheld, ua);
    assert.equal(istIos({ ua, beruehrpunkte }), ios, ua);
  }
});
