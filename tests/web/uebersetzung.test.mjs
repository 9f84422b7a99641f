import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  starteUebersetzung, setzeSprache, aktuelleSprache, uebersetze, uebersetzeListe, ersetzeHandyWoerter, HANDY_WOERTER, fuelle,
} from '../../web/js/uebersetzung.js';
import { ladeWoerterbuecher } from './woerterbuch.mjs';

const echte = ladeWoerterbuecher();

// A small dictionary set for the lookup rules themselves.
const probe = {
  de: {
    a: { gruss: 'Hallo {{name}}', nur_de: 'Nur Deutsch', liste: ['eins', 'zwei'], tief: { x: 'tief' } },
    einrichtung: { schritt: 'Schritt', schritt_pc: 'Schritt am Rechner' },
    h: { text: 'normal', text_handy: 'am Handy' },
    geraet: { satz: 'Verbinde dich an diesen Rechner und nicht mit deinem Rechner.' },
  },
  en: { a: { gruss: 'Hello {{name}}', liste: ['one'] }, einrichtung: { schritt: 'Step' } },
};

test('starting takes only one of the nine languages', async () => {
  const faelle = [
    ['de', 'de'], ['fr', 'fr'], ['zh', 'zh'], ['en-US', 'de'], ['EN', 'de'], ['', 'de'], [undefined, 'de'], ['xx', 'de'],
  ];
  for (const [gespeichert, erwartet] of faelle) {
    assert.equal(await starteUebersetzung(gespeichert, { woerterbuecher: echte, handheld: false }), erwartet, String(gespeichert));
  }
  assert.equal(setzeSprache('it'), 'it');
  assert.equal(setzeSprache('en-US'), 'it');
  assert.equal(aktuelleSprache(), 'it');
});

test('lookup falls back to German, then to the default value or the key', async () => {
  await starteUebersetzung('en', { woerterbuecher: probe, handheld: false });
  const faelle = [
    [['a.gruss', { name: 'Ada' }], 'Hello Ada'],
    [['a.gruss'], 'Hello {{name}}'],
    [['a.gruss', { name: '<b>' }], 'Hello <b>'],
    [['a.nur_de'], 'Nur Deutsch'],
    [['a.tief.x'], 'tief'],
    [['a.fehlt'], 'a.fehlt'],
    [['a.fehlt', { defaultValue: 'Vorgabe {{n}}', n: 3 }], 'Vorgabe 3'],
    [['a'], 'a'],
    [['a.liste'], 'a.liste'],
    [['einrichtung.schritt'], 'Schritt am Rechner'],
  ];
  for (const [args, erwartet] of faelle) assert.equal(uebersetze(...args), erwartet, JSON.stringify(args));
  assert.deepEqual(uebersetzeListe('a.liste'), ['one']);
  assert.deepEqual(uebersetzeListe('a.gruss'), []);
  assert.deepEqual(uebersetzeListe('a.fehlt'), []);
});

test('handheld devices get the _handy variants and the device wording', async () => {
  await starteUebersetzung('de', { woerterbuecher: probe, handheld: true });
  assert.equal(uebersetze('h.text'), 'am Handy');
  assert.equal(uebersetze('einrichtung.schritt'), 'Schritt');
  assert.equal(uebersetze('geraet.satz'), 'Verbinde dich an dieses Gerät und nicht mit deinem Gerät.');
  await starteUebersetzung('de', { woerterbuecher: probe, handheld: false });
  assert.equal(uebersetze('h.text'), 'normal');
  assert.equal(uebersetze('geraet.satz'), 'Verbinde dich an diesen Rechner und nicht mit deinem Rechner.');
});

test('the device wording reaches every language of the real dictionaries', () => {
  const faelle = [
    ['de', 'status.tip_db', 'diesem Gerät'],
    ['en', 'status.tip_db', 'this device'],
    ['es', 'status.tip_db', 'este dispositivo'],
    ['fr', 'status.tip_db', 'cet appareil'],
    ['it', 'status.tip_db', 'questo dispositivo'],
    ['pt', 'status.tip_db', 'este dispositivo'],
    ['ru', 'status.tip_db', 'этом устройстве'],
    ['tr', 'status.tip_db', 'bu cihaz'],
    ['zh', 'status.tip_db', '这台设备'],
  ];
  for (const [code, key, erwartet] of faelle) {
    const neu = ersetzeHandyWoerter(echte[code], HANDY_WOERTER[code]);
    const text = key.split('.').reduce((w, t) => w[t], neu);
    assert.ok(text.includes(erwartet), `${code}: ${text}`);
  }
  assert.deepEqual(ersetzeHandyWoerter({ l: ['deinem Rechner', 3] }, HANDY_WOERTER.de), { l: ['deinem Gerät', 3] });
});

test('placeholders are filled unescaped and missing ones stay', () => {
  const faelle = [
    ['{{a}} und {{b}}', { a: 1, b: 'x' }, '1 und x'],
    ['{{a}} und {{b}}', { a: 0 }, '0 und {{b}}'],
    ['{{ a }}', { a: '&' }, '&'],
    ['ohne', { a: 1 }, 'ohne'],
    ['{{a}}{{a}}', { a: '"' }, '""'],
  ];
  for (const [text, werte, erwartet] of faelle) assert.equal(fuelle(text, werte), erwartet);
});
