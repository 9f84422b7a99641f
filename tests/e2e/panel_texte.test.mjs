// The control panel's dictionary: nine languages with the same 83 keys, each
// text of the same kind and using every value it is given.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const SEITE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../server/panel/index.html');
const SPRACHEN = ['de', 'en', 'es', 'fr', 'it', 'pt', 'ru', 'tr', 'zh'];
// Keys with values, and the values' names.
const MIT_WERTEN = {
  bots: ['n'], aktion: ['a'], antwort: ['s'], nichtErreichbar: ['b', 'e'], stand: ['t', 's'], keineVerbindungSeit: ['t'],
  langsam: ['b', 'pos'], nichtAngekommen: ['b'], laeuftSchon: ['p'], wirklichOeffnen: ['d', 'b'], wirklichStoppen: ['b'],
  wirklichReverse: ['b'], entryAngefordert: ['d'], entry: ['d', 's'], hebel: ['x'], leverage: ['x'], sl: ['x'], max: ['x'],
  vorSek: ['x'], vorMin: ['x'], schutz1: ['a'], schutz2: ['a'], schutzNichtsIso: ['l'], schutzNichtsCross: ['l'],
  wirklichNachlegen: ['b'], wirklichHaelfte: ['b'],
};

function woerterbuecher() {
  const html = readFileSync(SEITE, 'utf8');
  const teil = /<script id="texte">([\s\S]*?)<\/script>/.exec(html);
  assert.ok(teil, 'the page holds its texts in <script id="texte">');
  return vm.runInNewContext(`${teil[1]}\n({ TEXTE, PASSWORT_TEXTE })`);
}

test('neun Wörterbücher mit denselben 83 Schlüsseln und Platzhaltern', () => {
  const { TEXTE, PASSWORT_TEXTE } = woerterbuecher();
  assert.deepEqual(Object.keys(TEXTE), SPRACHEN);
  assert.deepEqual(Object.keys(PASSWORT_TEXTE), SPRACHEN);
  const schluessel = Object.keys(TEXTE.de);
  assert.equal(schluessel.length, 83);
  for (const sprache of SPRACHEN) {
    assert.deepEqual(Object.keys(TEXTE[sprache]), schluessel, sprache);
    assert.deepEqual(Object.keys(PASSWORT_TEXTE[sprache]), ['frage', 'hinweis', 'weiter'], sprache);
    for (const k of schluessel) {
      const wert = TEXTE[sprache][k];
      const namen = MIT_WERTEN[k];
      if (!namen) {
        assert.equal(typeof wert, 'string', `${sprache}.${k}`);
        assert.ok(wert.length > 0 && !wert.includes('${'), `${sprache}.${k}`);
        continue;
      }
      assert.equal(typeof wert, 'function', `${sprache}.${k}`);
      assert.equal(wert.length, namen.length, `${sprache}.${k}`);
      // Each value marked so that its place in the text shows (a number for counts).
      const marken = namen.map((n, i) => (k === 'bots' ? 7 : `q${i}${n}z`));
      const text = wert(...marken);
      for (const marke of marken) assert.ok(text.toLowerCase().includes(String(marke)), `${sprache}.${k}: ${text}`);
    }
    assert.equal(TEXTE[sprache].bots(1), '1 BOT', sprache);
    assert.equal(TEXTE[sprache].bots(2), '2 BOTS', sprache);
  }
});

test('die zitierten deutschen und englischen Texte', () => {
  const { TEXTE: { de, en } } = woerterbuecher();
  assert.equal(de.aktion('stop'), 'Aktion: STOP gesendet...');
  assert.equal(en.aktion('stop'), 'Action: STOP sent...');
  assert.equal(de.stand('12:00:00', 4), 'Stand: 12:00:00 (vor 4 s)');
  assert.equal(en.langsam('BTC', 'LONG'), 'BTC: The bot is slow to answer, but the command arrived. Current state: LONG. Please check before you press again.');
  assert.equal(de.laeuftSchon('LONG'), 'Es läuft bereits ein Trade (LONG).\nFür einen Richtungswechsel „Reverse“, zum Schließen „Stoppen“.');
  assert.equal(de.schutz1(50), 'ACHTUNG: 50 % des Wegs zur Liquidation sind zurückgelegt.');
  assert.equal(en.schutz2(75), 'CRITICAL: 75% of the way to liquidation has been reached.');
  assert.equal(de.stoppen, '■ Stoppen + Trade schließen');
  assert.equal(en.haelfte, '½ Close half');
});
