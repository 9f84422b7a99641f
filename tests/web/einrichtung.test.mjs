import { test } from 'node:test';
import assert from 'node:assert/strict';
import { selbstPunkte } from '../../web/js/ansichten/einrichtung/bloecke.js';
import { leseHerkunft } from '../../web/js/ansichten/einrichtung/zustand.js';
import { CODES, ladeWoerterbuecher } from './woerterbuch.mjs';

test('the do-it-yourself text splits into its numbered points', () => {
  const faelle = [
    // text, points
    ['1. Konto anlegen. 2. Server wählen.', ['Konto anlegen.', 'Server wählen.']],
    ['1.Eins 2.Zwei', ['Eins', 'Zwei']],
    // a version number or an amount after a point number is no new point
    ['1. System Ubuntu 26.04 nehmen. 2. Größe wählen.', ['System Ubuntu 26.04 nehmen.', 'Größe wählen.']],
    ['1. 5 $ aufladen', ['1. 5 $ aufladen']],
    ['Ab 2. 5 $ im Monat 1. Eins', ['Ab 2. 5 $ im Monat', 'Eins']],
    // a number glued to a word is no point either
    ['1. Zone A2. Rest', ['1. Zone A2. Rest']],
    ['一。1.甲。2.乙', ['一。', '甲。', '乙']],
    ['Nur ein Satz ohne Punkte.', ['Nur ein Satz ohne Punkte.']],
    ['  ', []],
    ['1.\n2. Zwei', ['Zwei']],
  ];
  for (const [text, punkte] of faelle) assert.deepEqual(selbstPunkte(text), punkte, text);
});

test('every language gives nine points on phone and desktop', () => {
  const alle = ladeWoerterbuecher();
  for (const code of CODES) {
    for (const key of ['server_selbst_text', 'server_selbst_text_pc']) {
      const punkte = selbstPunkte(alle[code].einrichtung[key]);
      assert.equal(punkte.length, 9, `${code}:${key} → ${JSON.stringify(punkte)}`);
    }
  }
});

function speicher(wert) {
  const inhalt = new Map(wert === undefined ? [] : [['einrichtung_herkunft', wert]]);
  return {
    getItem: (k) => (inhalt.has(k) ? inhalt.get(k) : null),
    removeItem: (k) => inhalt.delete(k),
    hat: (k) => inhalt.has(k),
  };
}

test('the screen to return to is read once and only from 0 to 7', () => {
  const faelle = [
    [undefined, null],
    ['{"i":0}', 0],
    ['{"i":5}', 5],
    ['{"i":7,"ok":true}', 7],
    ['{"i":8}', null],
    ['{"i":9}', null],
    ['{"i":-1}', null],
    ['{"i":2.5}', null],
    ['{"i":"3"}', null],
    ['{}', null],
    ['null', null],
    ['kein json', null],
  ];
  for (const [roh, erwartet] of faelle) {
    const s = speicher(roh);
    assert.equal(leseHerkunft(s), erwartet, String(roh));
    assert.equal(s.hat('einrichtung_herkunft'), false, `${roh} stays`);
  }
});
