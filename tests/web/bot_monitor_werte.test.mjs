// The Bot Monitor's derived values: timeframe text, error mapping, the
// number texts of the details and the liquidation distance.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { starteUebersetzung } from '../../web/js/uebersetzung.js';
import {
  zeitrahmenText, fehlerText, preisText, groesseText, slText, reserveText, hebelText, liqAbstand,
  positionsArt, botZustand, pillKlasse, ergebnisKlasse, kopfText, waehrung,
} from '../../web/js/ansichten/bot/werte.js';
import { layoutFuer } from '../../web/js/ansichten/bot/uebersicht.js';
import { ladeWoerterbuecher } from './woerterbuch.mjs';

const woerterbuecher = ladeWoerterbuecher();
const inSprache = (code) => starteUebersetzung(code, { woerterbuecher, handheld: false });

test('timeframe text', async () => {
  await inSprache('de');
  const faelle = [
    ['240', '4h'], ['45', '45m'], ['60', '1h'], ['1440', '24h'], [' 15 ', '15m'],
    ['d', '1D'], ['D', '1D'], ['w', '1W'], ['m', '1M'],
    ['4h', '4h'], ['dd', 'dd'], ['x', 'x'], [null, '—'], [undefined, '—'], ['', '—'],
  ];
  for (const [ein, aus] of faelle) assert.equal(zeitrahmenText(ein), aus, JSON.stringify(ein));
});

test('error mapping in German and English', async () => {
  const faelle = [
    ['de', '', ''],
    ['de', null, ''],
    ['de', 'Bot nicht erreichbar: Connection refused', 'Bot nicht erreichbar – keine Antwort vom Server'],
    ['de', 'BOT NICHT ERREICHBAR', 'Bot nicht erreichbar – keine Antwort vom Server'],
    ['de', 'Bot antwortet mit 401 Unauthorized', 'Bot antwortet mit Fehler 401'],
    ['de', 'bot ANTWORTET mit 502', 'Bot antwortet mit Fehler 502'],
    ['de', 'Bot antwortet mit 40', 'Bot antwortet mit 40'],
    ['de', 'Der Bot antwortet mit 401', 'Der Bot antwortet mit 401'],
    ['de', 'Antwort unlesbar: x', 'Antwort unlesbar: x'],
    ['en', 'Bot nicht erreichbar: timeout', 'Bot unreachable – no response from the server'],
    ['en', 'Bot antwortet mit 503 Service Unavailable', 'Bot responds with error 503'],
  ];
  for (const [code, ein, aus] of faelle) {
    await inSprache(code);
    assert.equal(fehlerText(ein), aus, `${code} ${ein}`);
  }
});

test('number texts of the details', async () => {
  const faelle = [
    ['de', () => preisText(64000.5), '64.000,50'],
    ['de', () => preisText('64000.5'), '64.000,50'],
    ['de', () => preisText(99.5), '99,5000'],
    ['de', () => preisText(-100), '-100,00'],
    ['de', () => preisText(''), '—'],
    ['de', () => preisText(null), '—'],
    ['de', () => preisText('markt'), 'markt'],
    ['de', () => groesseText(150.4, 'BTC'), '150 BTC'],
    ['de', () => groesseText(1.5, 'BTC'), '1,50 BTC'],
    ['de', () => groesseText(0.0123, ''), '0,0123'],
    ['de', () => groesseText(null, 'BTC'), '—'],
    ['de', () => groesseText('viel', 'BTC'), 'viel'],
    ['de', () => slText(0), 'keiner'],
    ['de', () => slText(null), '—'],
    ['de', () => slText(4), '4 %'],
    ['en', () => slText(0), 'none'],
    ['de', () => reserveText(20), '20 %'],
    ['de', () => reserveText(0), '—'],
    ['de', () => reserveText(null), '—'],
    ['de', () => hebelText(3), '3x'],
    ['de', () => hebelText(null), '—'],
    ['en', () => preisText(64000.5), '64,000.50'],
  ];
  for (const [code, fn, aus] of faelle) {
    await inSprache(code);
    assert.equal(fn(), aus, fn.toString());
  }
});

test('liquidation distance', () => {
  const faelle = [
    [60000, '64000.5', (64000.5 - 60000) / 64000.5 * 100],
    ['70000', 64000, (70000 - 64000) / 64000 * 100],
    [null, 64000, null],
    [60000, null, null],
    [0, 64000, null],
    [60000, 0, null],
    ['x', 64000, null],
  ];
  for (const [liq, entry, aus] of faelle) assert.equal(liqAbstand(liq, entry), aus, `${liq} ${entry}`);
});

test('position kind, state, pill, result colour, heading, currency, layout', async () => {
  await inSprache('de');
  assert.deepEqual(['LONG', 'short 2x', 'Kein Trade', null, 'flat'].map(positionsArt), ['long', 'short', 'flat', 'flat', 'flat']);
  const zustaende = [
    [{ reachable: false, running: true }, 'off', 'Offline', 'off'],
    [{ reachable: true, paused: true, running: true }, 'busy', 'Pausiert', 'idle'],
    [{ reachable: true, running: true }, 'ok', 'Online', 'ok'],
    [{ reachable: true, running: false }, 'idle', 'Gestoppt', 'ok'],
  ];
  for (const [status, zustand, text, pill] of zustaende) {
    assert.deepEqual(botZustand(status), { zustand, text });
    assert.equal(pillKlasse(status), pill);
  }
  assert.deepEqual([5, -1, 0, null].map(ergebnisKlasse), ['text-up', 'text-down', '', '']);
  assert.equal(kopfText({ name: 'Mein Bot', symbol: 'BTC' }), 'Mein Bot · BTC');
  assert.equal(kopfText({ name: 'btc-Läufer', symbol: 'BTC' }), 'btc-Läufer');
  assert.equal(kopfText({ name: 'Bot', symbol: null }), 'Bot');
  assert.equal(waehrung({ waehrung: 'USDT' }), 'USDT');
  assert.equal(waehrung({}), 'USDC');
  assert.deepEqual([0, 1, 4, 5, 8, 9, 20].map(layoutFuer), ['gross', 'gross', 'gross', 'kompakt', 'kompakt', 'tabelle', 'tabelle']);
});
