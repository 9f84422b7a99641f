// The values a bot card derives from its row and status, alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  basisMuenze, zeitrahmenText, preisStellen, waehrung, liquidationsWeg, fuenfStellen, steuerFreigabe, feldZahl, geldForm,
} from '../../web/js/ansichten/bots/bot_werte.js';
import { starteUebersetzung } from '../../web/js/uebersetzung.js';
import { ladeWoerterbuecher } from './woerterbuch.mjs';

await starteUebersetzung('de', { woerterbuecher: ladeWoerterbuecher(), handheld: false });

test('base coin, timeframe text, price decimals and currency', () => {
  const faelle = [
    [() => basisMuenze({ signal_symbol: 'BTCUSDT.P' }, { symbol: 'ETH' }), 'BTC'],
    [() => basisMuenze({}, { symbol: 'ethusdc' }), 'eth'],
    [() => basisMuenze({}, { symbol: 'SOLUSD' }), 'SOL'],
    [() => basisMuenze({}, {}), ''],
    [() => zeitrahmenText({ timeframe: ' 240 ' }, {}), '4h'],
    [() => zeitrahmenText({}, { signal_timeframe: '45' }), '45m'],
    [() => zeitrahmenText({ timeframe: '1D' }, { signal_timeframe: '60' }), '1D'],
    [() => preisStellen(-100), 2],
    [() => preisStellen(99.9), 4],
    [() => preisStellen(1), 4],
    [() => preisStellen(0.5), 6],
    [() => waehrung({ waehrung: 'EUR', boerse: 'binance' }), 'EUR'],
    [() => waehrung({ boerse: 'Binance' }), 'USDT'],
    [() => waehrung({ boerse: 'HyperLiquid' }), 'USDC'],
    [() => waehrung({}), 'USDC'],
  ];
  for (const [rechne, erwartet] of faelle) assert.deepEqual(rechne(), erwartet, String(rechne));
});

test('liquidation progress and the five-digit liquidation price', () => {
  const basis = { position: 'LONG', entry_px: 100, liq_price: 80, size: 1 };
  const faelle = [
    [{ ...basis, pnl: -12 }, 0.6],
    [{ ...basis, pnl: -16 }, 0.8],
    [{ ...basis, pnl: 5 }, 0],
    [{ ...basis, position: 'SHORT', liq_price: 130, pnl: -18 }, 0.6],
    [{ ...basis, position: 'KEIN TRADE', pnl: -12 }, null],
    [{ ...basis, size: 0, pnl: -12 }, null],
    [{ ...basis, liq_price: 100, pnl: -12 }, null],
    [{ ...basis, pnl: null }, null],
  ];
  for (const [status, erwartet] of faelle) {
    const weg = liquidationsWeg(status);
    if (erwartet === null) assert.equal(weg, null, JSON.stringify(status));
    else assert.ok(Math.abs(weg.fortschritt - erwartet) < 1e-9, JSON.stringify(status));
  }
  assert.deepEqual([12.345678, 80, 123456.7, 0.000012345678].map(fuenfStellen), ['12.346', '80', '123460', '0.000012346']);
});

test('controls by state, editor numbers, money form of the weekly check', () => {
  const profil = { signal_symbol: 'BTCUSDT', signal_timeframe: '60' };
  const faelle = [
    [profil, null, false, [false, false, false, false, false]],
    [profil, { running: false }, true, [false, false, false, false, false]],
    [profil, { running: true, position: 'LONG' }, false, [true, false, false, true, true]],
    [profil, { running: true, paused: true }, false, [true, true, true, true, false]],
    [profil, { running: false, position: 'SHORT' }, false, [true, true, true, false, false]],
    [{}, { running: false }, false, [true, false, false, false, false]],
  ];
  for (const [bot, status, busy, erwartet] of faelle) {
    const f = steuerFreigabe(bot, status, busy);
    assert.deepEqual([f.start, f.long, f.short, f.stop, f.reverse], erwartet, JSON.stringify([bot, status, busy]));
  }
  assert.deepEqual(['5', ' 12,5 ', '1,2,3', '', 'x'].map(feldZahl).map(String), ['5', '12.5', 'NaN', 'NaN', 'NaN']);
  assert.equal(geldForm(12.5, 3.14), '+12,50 $ (+3,1 %)');
  assert.equal(geldForm(-4, null), '-4,00 $');
});
