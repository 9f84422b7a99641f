// The overview's rules alone: the next step of a list, the selection, the
// counts, the logo address and the newest saved analysis.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  naechsterSchritt, waehleAus, zaehle, istKomplett, botSchritte, logoAdresse, gezeigterSchritt,
} from '../../web/js/ansichten/uebersicht/zustand.js';
import { neuesteAnalyse } from '../../web/js/ansichten/uebersicht/startseite.js';

const s = (id, mehr = {}) => ({
  id, erledigt: false, empfohlen: false, ruhend: false, ...mehr,
});
const bot = (id, gestartet, ueberwacht, alarme) => ({
  id, name: `Bot ${id}`, coin: 'BTC', gestartet, ueberwacht, alarme,
});

test('the next step: plain open first, then optional, then any open, else none', () => {
  const faelle = [
    [[s('a', { erledigt: true }), s('b', { empfohlen: true }), s('c')], 'c'],
    [[s('a', { ruhend: true }), s('b', { empfohlen: true })], 'b'],
    [[s('a', { erledigt: true }), s('b', { ruhend: true })], 'b'],
    [[s('a', { erledigt: true }), s('b', { erledigt: true })], null],
    [[], null],
    [null, null],
  ];
  for (const [liste, erwartet] of faelle) {
    assert.equal(naechsterSchritt(liste)?.id ?? null, erwartet, JSON.stringify(liste));
  }
});

test('the shown step: the chosen one when the list has it, else the next one', () => {
  const liste = [s('konto', { erledigt: true }), s('bot')];
  assert.equal(gezeigterSchritt(liste, 'konto').id, 'konto');
  assert.equal(gezeigterSchritt(liste, 'alarm').id, 'bot');
  assert.equal(gezeigterSchritt(liste, null).id, 'bot');
});

test('a bot is complete only when started, registered and watched; its six steps follow its flags', () => {
  const faelle = [
    [[true, true, true], true, [true, true, true, true, true, true]],
    [[true, true, false], false, [true, true, true, true, true, false]],
    [[false, true, true], false, [true, true, true, false, true, true]],
    [[true, false, true], false, [true, true, true, true, false, true]],
  ];
  for (const [[g, u, a], komplett, punkte] of faelle) {
    const b = bot(1, g, u, a);
    assert.equal(istKomplett(b), komplett);
    assert.deepEqual(botSchritte(b).map((x) => [x.id, x.erledigt]), ['konto', 'strategie', 'bot', 'start', 'waechter', 'alarm'].map((id, i) => [id, punkte[i]]));
  }
});

test('the selection: kept while it exists, else the first incomplete bot, else the next bot, else none', () => {
  const fertig = bot(1, true, true, true);
  const halb = bot(2, true, true, false);
  const naechster = { schritte: [s('strategie')] };
  const faelle = [
    [{ bots: [fertig, halb], naechster }, null, 'b:2'],
    [{ bots: [fertig, halb], naechster }, 'b:1', 'b:1'],
    [{ bots: [fertig, halb], naechster }, 'b:9', 'b:2'],
    [{ bots: [fertig], naechster }, null, 'n'],
    [{ bots: [fertig], naechster }, 'n', 'n'],
    [{ bots: [fertig], naechster: null }, 'n', null],
    [{ bots: [], naechster: null }, null, null],
    [{ bots: [halb], naechster }, 'n', 'n'],
  ];
  for (const [daten, sel, erwartet] of faelle) assert.equal(waehleAus(daten, sel), erwartet, `${sel} → ${erwartet}`);
});

test('running counts bots running and not paused; in work counts incomplete bots and a begun next bot', () => {
  const daten = (begonnen) => ({
    bots: [bot(1, true, true, true), bot(2, true, true, false), bot(3, false, true, true)],
    naechster: begonnen === null ? null : { begonnen, schritte: [] },
  });
  const status = { 1: { running: true, paused: false }, 2: { running: true, paused: true }, 3: null };
  assert.deepEqual(zaehle(daten(false), status), { laufen: 1, arbeit: 2 });
  assert.deepEqual(zaehle(daten(true), status), { laufen: 1, arbeit: 3 });
  assert.deepEqual(zaehle(daten(null), {}), { laufen: 0, arbeit: 2 });
});

test('a logo becomes a percent-encoded SVG data address; nothing stays nothing', () => {
  const svg = '<svg xmlns="http://www.w3.org/2000/svg"><circle r="1%"/></svg>';
  assert.equal(logoAdresse(svg), `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
  assert.ok(!logoAdresse(svg).slice(30).includes('<'));
  for (const leer of [null, '', '  ', 42]) assert.equal(logoAdresse(leer), null);
});

test('the newest saved analysis by its saved-at text', () => {
  const liste = [
    { id: 'a', name: 'Alt', gespeichert_am: '2026-11-01T10:00:00Z' },
    { id: 'c', name: 'Neu', gespeichert_am: '2026-12-02T09:00:00Z' },
    { id: 'b', name: 'Mitte', gespeichert_am: '2026-12-01T23:00:00Z' },
  ];
  assert.equal(neuesteAnalyse(liste).id, 'c');
  assert.equal(neuesteAnalyse([]), null);
  assert.equal(neuesteAnalyse(null), null);
});
