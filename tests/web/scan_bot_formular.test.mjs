// What the scan view hands to a bot, alone: signal forms, the typed form,
// the strategy's twelve values and the coin of a new bot.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  EINGABE_NAMEN, signalSymbol, signalZeitrahmen, formLesen, eingabeVektor, muenzeFuer, muenzeGetippt, nameUndKennung, hebelVorschlag,
} from '../../web/js/ansichten/optuna/bot_formular.js';

test('signal forms of symbol and timeframe', () => {
  const symbole = [
    ['BINANCE:SOLUSDT.P', 'SOLUSDT'], [' solusdt.p ', 'SOLUSDT'], ['a:b:ethusdt', 'ETHUSDT'], ['SOL', 'SOL'], ['', ''],
  ];
  for (const [ein, aus] of symbole) assert.equal(signalSymbol(ein), aus, ein);
  const zeitrahmen = [
    ['30m', '30'], ['1h', '60'], ['4h', '240'], ['4H', '240'], ['1d', '1D'], ['2W', '2W'], ['2w', '2W'], ['15 m', '15'],
    [' 15 ', '15'], ['1.5h', '90'], ['4x', '4x'], ['abc', 'abc'], ['', ''],
  ];
  for (const [ein, aus] of zeitrahmen) assert.equal(signalZeitrahmen(ein), aus, ein);
});

test('the typed form: whole leverage, decimal comma, an empty limit, completeness', () => {
  const form = (teile) => ({ leverage: '3', reserve: '15', max: '', symbol: 'SOLUSDT', timeframe: '4h', ...teile });
  assert.deepEqual(formLesen(form({ leverage: '3,0' })), { leverage: 3, reserve: 15, max: null, symbol: 'SOLUSDT', timeframe: '240' });
  assert.deepEqual(formLesen(form({ reserve: '12,5', max: '250' })), { leverage: 3, reserve: 12.5, max: 250, symbol: 'SOLUSDT', timeframe: '240' });
  const unvollstaendig = [
    { leverage: '2,5' }, { leverage: '' }, { leverage: 'x' }, { reserve: '' }, { reserve: 'viel' }, { max: '0' }, { max: '-5' },
    { max: 'x' }, { symbol: '  ' }, { symbol: 'BINANCE:' }, { timeframe: ' ' },
  ];
  for (const teile of unvollstaendig) assert.equal(formLesen(form(teile)), null, JSON.stringify(teile));
  assert.equal(formLesen(null), null);
});

test('the twelve values in the bot\'s order, none when one is missing', () => {
  const satz = Object.fromEntries(EINGABE_NAMEN.map((name, i) => [name, i + 0.5]));
  assert.deepEqual(eingabeVektor({ andere: 1, ...satz }), EINGABE_NAMEN.map((_, i) => i + 0.5));
  assert.deepEqual(eingabeVektor({ ...satz, ut_key: '2.5' }).slice(2, 3), [2.5]);
  for (const fehlt of [{ ...satz, ut_key: undefined }, { ...satz, stc_slow: 'x' }, { ...satz, adx_length: null }, { ...satz, exhaust_max_fall: Infinity }]) {
    assert.equal(eingabeVektor(fehlt), null);
  }
  assert.equal(eingabeVektor(null), null);
});

test('the coin, name and slug of a new bot', () => {
  const faelle = [
    ['XAUUSD', 'xyz:GOLD'], ['gc1!', 'xyz:GOLD'], ['XAGUSD', 'xyz:SILVER'], ['USOIL', 'xyz:CL'], ['EURUSD', 'xyz:EUR'],
    ['US500', 'xyz:SP500'], ['NAS100', 'xyz:XYZ100'], ['NVDAUSDT', 'xyz:NVDA'], ['AAPL', 'xyz:AAPL'], ['ETHUSDC', 'ETH'],
    ['BYBIT:ETHUSDT', 'BYBIT:ETH'], ['SOLUSDT.P', 'SOL'], ['BTCPERP', 'BTC'], ['BTCUSD', 'BTC'], ['', ''],
  ];
  for (const [symbol, muenze] of faelle) assert.equal(muenzeFuer(symbol), muenze, symbol);
  assert.deepEqual(nameUndKennung('xyz:GOLD'), { name: 'GOLD Bot', slug: 'gold' });
  assert.deepEqual(nameUndKennung('BYBIT:ETH'), { name: 'ETH Bot', slug: 'eth' });
  assert.deepEqual(nameUndKennung('1000PEPE-X'), { name: '1000PEPE-X Bot', slug: '1000pepex' });
  assert.deepEqual(nameUndKennung(''), { name: '', slug: '' });
  assert.equal(muenzeGetippt(' XYZ:gold '), 'xyz:GOLD');
  assert.equal(muenzeGetippt('eth'), 'ETH');
});

test('leverage from the report: rounded into 1 to 20', () => {
  const faelle = [[27.4, '20'], [0.4, '1'], [3.5, '4'], [7, '7'], [null, ''], ['5', ''], [Number.NaN, '']];
  for (const [ein, aus] of faelle) assert.equal(hebelVorschlag(ein), aus, String(ein));
});
