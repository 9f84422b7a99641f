import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fnv1a32, rechtsFassung } from '../../web/js/recht/fassung.js';
import { rechtstextHtml } from '../../web/js/recht/rechtstext.js';
import { NUTZUNGSBEDINGUNGEN_EN, NUTZUNGSBEDINGUNGEN_DE } from '../../web/js/recht/nutzungsbedingungen.js';
import { DATENSCHUTZ_EN, DATENSCHUTZ_DE } from '../../web/js/recht/datenschutz.js';

// The same scheme, written out with big integers.
function referenz(text) {
  let h = 0x811c9dc5n;
  for (const zeichen of text) h = ((h ^ BigInt(zeichen.codePointAt(0))) * 16777619n) % 2n ** 32n;
  return h.toString(16).padStart(8, '0');
}

test('FNV-1a over code points', () => {
  const faelle = [
    ['', '811c9dc5'],
    ['a', 'e40c292c'],
    ['foobar', 'bf9cf968'],
  ];
  for (const [text, erwartet] of faelle) assert.equal(fnv1a32(text), erwartet, text);
  for (const text of ['Zustimmen · €', '😀 counts once', '\u0000', 'x'.repeat(1000)]) assert.equal(fnv1a32(text), referenz(text), text);
  // A character outside the basic plane is one step, not two surrogates.
  assert.notEqual(fnv1a32('😀'), referenz('\ud83d') + referenz('\ude00'));
  assert.equal(fnv1a32('😀'), referenz(String.fromCodePoint(0x1f600)));
});

test('the fingerprint follows the English texts only, and not their line ends', () => {
  const jetzt = rechtsFassung();
  assert.match(jetzt, /^[0-9a-f]{8}$/);
  assert.equal(jetzt, referenz(`${NUTZUNGSBEDINGUNGEN_EN}\u0000${DATENSCHUTZ_EN}`.replace(/\r\n/g, '\n')));
  const faelle = [
    ['CR LF as LF', NUTZUNGSBEDINGUNGEN_EN.replace(/\r\n/g, '\n'), DATENSCHUTZ_EN, true],
    ['lone CR as LF', NUTZUNGSBEDINGUNGEN_EN.replace(/\r\n/g, '\r'), DATENSCHUTZ_EN.replace(/\r\n/g, '\n'), true],
    ['one character of the English privacy policy', NUTZUNGSBEDINGUNGEN_EN, DATENSCHUTZ_EN.replace('Contact', 'Kontakt'), false],
    ['one character of the English terms', NUTZUNGSBEDINGUNGEN_EN.replace('Eligibility', 'Eligibilitx'), DATENSCHUTZ_EN, false],
    ['the two texts swapped', DATENSCHUTZ_EN, NUTZUNGSBEDINGUNGEN_EN, false],
  ];
  for (const [was, bedingungen, datenschutz, gleich] of faelle) {
    assert.equal(rechtsFassung(bedingungen, datenschutz) === jetzt, gleich, was);
  }
});

test('the texts have their sections and CR LF line ends', () => {
  const abschnitte = (text) => text.split('\r\n').filter((z) => /^## \d+\. /.test(z)).length;
  const faelle = [
    [NUTZUNGSBEDINGUNGEN_EN, 20],
    [NUTZUNGSBEDINGUNGEN_DE, 20],
    [DATENSCHUTZ_EN, 11],
    [DATENSCHUTZ_DE, 11],
  ];
  for (const [text, anzahl] of faelle) {
    assert.equal(abschnitte(text), anzahl);
    assert.ok(!/[^\r]\n/.test(text), 'every line ends in CR LF');
    const [titel, leer, stand] = text.split('\r\n');
    assert.match(titel, /^# Korvex·Core — /);
    assert.equal(leer, '');
    assert.match(stand, /^\*(Last updated|Stand): /);
  }
});

test('the small Markdown of the legal texts', () => {
  const faelle = [
    ['# Titel\r\n## Zwei\r\n### Drei', '<h2>Titel</h2>\n<h3>Zwei</h3>\n<h4>Drei</h4>'],
    ['eins\r\nzwei  \r\n\r\ndrei', '<p>eins zwei</p>\n<p>drei</p>'],
    ['- a\r\n  weiter\r\n- b\r\nText', '<ul><li>a weiter</li><li>b</li></ul>\n<p>Text</p>'],
    ['> zitiert\r\n>noch', '<blockquote><p>zitiert noch</p></blockquote>'],
    ['oben\r\n ---- \r\nunten', '<p>oben</p>\n<hr>\n<p>unten</p>'],
    ['**fett** und *schräg* <b>"x"</b> & y', '<p><strong>fett</strong> und <em>schräg</em> &lt;b&gt;&quot;x&quot;&lt;/b&gt; &amp; y</p>'],
    ['  eingerückt ohne Liste', '<p>eingerückt ohne Liste</p>'],
  ];
  for (const [text, html] of faelle) assert.equal(rechtstextHtml(text), html, JSON.stringify(text));
});
