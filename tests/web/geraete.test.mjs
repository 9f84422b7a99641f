import { test } from 'node:test';
import assert from 'node:assert/strict';
import { geraeteKarte, geraeteZustand } from '../../web/js/geraete/karte.js';
import { CODES, ladeWoerterbuecher } from './woerterbuch.mjs';

function mit(zustand, arbeit) {
  const vorher = { ...geraeteZustand };
  Object.assign(geraeteZustand, { status: null, code: null, laeuft: false, fehler: null }, zustand);
  try {
    return arbeit(geraeteKarte());
  } finally {
    Object.assign(geraeteZustand, vorher);
  }
}

const knoepfe = (html) => [...html.matchAll(/data-geraete="([a-z]+)"( disabled)?/g)].map((m) => m[1] + (m[2] ? '!' : ''));

test('the card shows what fits the state', () => {
  const faelle = [
    // state, buttons (! = disabled), form shown, "aktiv" shown
    [{}, ['koppeln', 'einloesen'], true, false],
    [{ status: { gekoppelt: false, zuletzt: null } }, ['koppeln', 'einloesen'], true, false],
    [{ status: { gekoppelt: true, zuletzt: null } }, ['koppeln', 'jetzt'], false, true],
    [{ status: { gekoppelt: true, zuletzt: 0 }, laeuft: true }, ['koppeln!', 'jetzt!'], false, true],
    [{ laeuft: true }, ['koppeln!', 'einloesen!'], true, false],
  ];
  for (const [zustand, erwartet, formular, aktiv] of faelle) {
    mit(zustand, (html) => {
      const name = JSON.stringify(zustand);
      assert.ok(html.startsWith('<section class="card" id="karte-geraete">'), name);
      assert.deepEqual(knoepfe(html), erwartet, name);
      assert.equal(html.includes('id="geraete-adresse"') && html.includes('id="geraete-code"'), formular, name);
      assert.equal(html.includes('geraete.aktiv'), aktiv, name);
      // "zuletzt" only with a time, also the time 0
      assert.equal(html.includes('geraete.zuletzt'), zustand.status?.zuletzt === 0, name);
      assert.ok(!html.includes('geraete-code-wert'), name);
    });
  }
});

test('error and code are escaped, in the documented order', () => {
  mit({ fehler: '<img src=x onerror=alert(1)>', code: { code: '<b>7K3M</b>', gueltig_bis_ms: Date.UTC(2026, 0, 1) } }, (html) => {
    assert.ok(html.includes('<p class="hint hint-warn">&lt;img src=x onerror=alert(1)&gt;</p>'), html);
    assert.ok(html.includes('<div class="geraete-code-wert mono">&lt;b&gt;7K3M&lt;/b&gt;</div>'), html);
    const reihe = ['geraete.titel', 'geraete.wozu', 'hint-warn', 'data-geraete="koppeln"', 'class="geraete-code"',
      'geraete.code_hinweis', 'geraete.neu_titel', 'id="geraete-adresse"', 'id="geraete-code"', 'data-geraete="einloesen"'];
    const stellen = reihe.map((teil) => html.indexOf(teil));
    assert.ok(stellen.every((s) => s >= 0), JSON.stringify(stellen));
    assert.deepEqual([...stellen].sort((a, b) => a - b), stellen);
  });
});

const DEUTSCH_ENGLISCH = {
  titel: ['Geräte und Abgleich', 'Devices and sync'],
  wozu: [
    'Ein Schlüssel, ein Stand: Rechner und Handy zeigen dieselben Konten, Bots, Analysen und Einstellungen. Ein neues Gerät verbindest du mit einem Code von hier. Der Stand liegt verschlüsselt auf deinem Server.',
    'One key, one state: computer and phone show the same accounts, bots, analyses and settings. You connect a new device with a code from here. The state is stored encrypted on your server.',
  ],
  aktiv: ['Abgleich aktiv.', 'Sync active.'],
  zuletzt: ['Zuletzt {{zeit}} Uhr.', 'Last at {{zeit}}.'],
  koppeln: ['Weiteres Gerät koppeln', 'Pair another device'],
  jetzt: ['Jetzt abgleichen', 'Sync now'],
  code_hinweis: [
    'Diesen Code auf dem neuen Gerät eingeben, zusammen mit der Adresse deines Servers. Gültig bis {{bis}} Uhr.',
    'Enter this code on the new device together with your server address. Valid until {{bis}}.',
  ],
  neu_titel: ['Neues Gerät verbinden', 'Connect a new device'],
  neu_text: [
    'Auf dem eingerichteten Gerät unter Setup › Geräte und Abgleich „Weiteres Gerät koppeln“ tippen und den Code hier eingeben.',
    'On the device that is already set up, tap “Pair another device” under Setup › Devices and sync and enter the code here.',
  ],
  adresse: ['Adresse deines Servers', 'Your server address'],
  code: ['Code vom anderen Gerät', 'Code from the other device'],
  einloesen: ['Verbinden', 'Connect'],
  fehlt: ['Bitte Adresse und Code eingeben.', 'Please enter address and code.'],
  erfolg: ['Verbunden. {{anzahl}} Einträge übernommen.', 'Connected. {{anzahl}} entries loaded.'],
  abgeglichen: ['Abgeglichen: {{neu}} übernommen, {{gesendet}} gesendet.', 'Synced: {{neu}} received, {{gesendet}} sent.'],
  neu_uebernommen: ['Vom anderen Gerät übernommen: {{anzahl}} Einträge.', 'Received from your other device: {{anzahl}} entries.'],
};

test('the devices texts: German and English as written, every language with the same keys and parameters', () => {
  const alle = ladeWoerterbuecher();
  const platzhalter = (text) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();
  for (const [key, [de, en]] of Object.entries(DEUTSCH_ENGLISCH)) {
    assert.equal(alle.de.geraete[key], de, key);
    assert.equal(alle.en.geraete[key], en, key);
  }
  for (const code of CODES) {
    assert.deepEqual(Object.keys(alle[code].geraete), Object.keys(DEUTSCH_ENGLISCH), code);
    for (const [key, text] of Object.entries(alle[code].geraete)) {
      assert.ok(text.trim(), `${code}:${key}`);
      assert.deepEqual(platzhalter(text), platzhalter(DEUTSCH_ENGLISCH[key][0]), `${code}:${key}`);
    }
  }
});
