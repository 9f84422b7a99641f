"""Stand-in for the exchange library: the nine exchange classes the bots use,
the library's error classes, precision constants and unified calls, over a
scriptable in-memory world (see welt.py). Tests only; a real server installs
the library itself."""
from .base.errors import *  # noqa: F401,F403
from .base.errors import __all__ as _fehler
from .base.decimal_to_precision import (  # noqa: F401
    decimal_to_precision, TRUNCATE, ROUND, ROUND_UP, ROUND_DOWN,
    DECIMAL_PLACES, SIGNIFICANT_DIGITS, TICK_SIZE, NO_PADDING, PAD_WITH_ZERO)
from .base.exchange import Exchange
from . import welt  # noqa: F401

__version__ = '4.5.92'

_ALLES = {'fetchBalance': True, 'fetchPositions': True, 'fetchTicker': True,
          'createOrder': True, 'cancelOrder': True, 'fetchOpenOrders': True,
          'fetchMyTrades': True, 'setLeverage': True, 'setMarginMode': True,
          'fetchFundingHistory': True, 'fetchLedger': True, 'addMargin': True, 'cancelAllOrders': True,
          'swap': True, 'future': True}


def _mit(**abweichungen):
    has = dict(_ALLES)
    has.update(abweichungen)
    return has


class binanceusdm(Exchange):
    id = 'binanceusdm'
    hostname = 'binance.com'
    has = _mit()
    urls = {'api': {'fapiPrivate': 'https://fapi.binance.com/fapi/v1'},
            'test': {'fapiPrivate': 'https://testnet.binancefuture.com/fapi/v1'},
            'demo': {'fapiPrivate': 'https://demo-fapi.binance.com/fapi/v1'}}

    def enable_demo_trading(self, enable):
        if enable:
            self.urls['apiBackupDemoTrading'] = self.urls['api']
            self.urls['api'] = self.urls['demo']
        elif 'apiBackupDemoTrading' in self.urls:
            self.urls['api'] = self.urls.pop('apiBackupDemoTrading')
        self.demo = bool(enable)


class bybit(Exchange):
    id = 'bybit'
    hostname = 'bybit.com'
    has = _mit()
    urls = {'api': {'private': 'https://api.{hostname}'},
            'test': {'private': 'https://api-testnet.{hostname}'}}

    def private_post_v5_position_add_margin(self, params=None):
        ersetzt, antwort = self._ruf('private_post_v5_position_add_margin', params or {})
        return antwort if ersetzt else {'retCode': 0, 'retMsg': 'OK', 'result': {}}


class okx(Exchange):
    id = 'okx'
    hostname = 'www.okx.com'
    has = _mit()
    urls = {'api': {'rest': 'https://{hostname}'}, 'test': {'rest': 'https://{hostname}'}}

    # The library's own checks before any request.
    def set_margin_mode(self, marginMode, symbol=None, params=None):
        params = params or {}
        if params.get('lever') is None and params.get('leverage') is None:
            raise ArgumentsRequired(self.id + ' setMarginMode() requires a lever parameter')
        if marginMode not in ('cross', 'isolated'):
            raise BadRequest(self.id + ' setMarginMode() marginMode must be either cross or isolated')
        return Exchange.set_margin_mode(self, marginMode, symbol, params)


class bitget(Exchange):
    id = 'bitget'
    hostname = 'bitget.com'
    has = _mit()
    urls = {'api': {'private': 'https://api.{hostname}'}, 'test': {'private': 'https://api.{hostname}'}}


class gate(Exchange):
    id = 'gate'
    hostname = 'gateio.ws'
    has = _mit(setMarginMode=False)
    urls = {'api': {'private': 'https://api.{hostname}/api/v4'},
            'test': {'private': 'https://fx-api-testnet.gateio.ws/api/v4'}}


class bingx(Exchange):
    id = 'bingx'
    hostname = 'bingx.com'
    has = _mit(fetchLedger=False)
    urls = {'api': {'swap': 'https://open-api.{hostname}/openApi'},
            'test': {'swap': 'https://open-api-vst.{hostname}/openApi'}}

    def set_leverage(self, leverage, symbol=None, params=None):
        params = params or {}
        if str(params.get('side') or '').upper() not in ('LONG', 'SHORT', 'BOTH'):
            raise ArgumentsRequired(self.id + ' setLeverage() requires a side argument, one of (LONG, SHORT, BOTH)')
        return Exchange.set_leverage(self, leverage, symbol, params)


class kucoinfutures(Exchange):
    id = 'kucoinfutures'
    hostname = 'kucoin.com'
    has = _mit()
    urls = {'api': {'futuresPrivate': 'https://api-futures.kucoin.com'}}


class cryptocom(Exchange):
    id = 'cryptocom'
    hostname = 'crypto.com'
    has = _mit(setMarginMode=False, setLeverage=False, addMargin=False,
               fetchFundingHistory=False)
    urls = {'api': {'v1': 'https://api.crypto.com/exchange/v1'},
            'test': {'v1': 'https://uat-api.3ona.co/exchange/v1'}}


class mexc(Exchange):
    id = 'mexc'
    hostname = 'mexc.com'
    has = _mit(setMarginMode=False, fetchLedger=False)
    urls = {'api': {'contract': 'https://contract.mexc.com'}}

    # The library's own checks and choices before any request: the leverage
    # belongs to a position, or to a margin mode and side; an isolated order
    # names its leverage; the cancel call is chosen by the `method` parameter
    # (a `trigger` flag is not read).
    def set_leverage(self, leverage, symbol=None, params=None):
        params = params or {}
        if params.get('positionId') is None and (
                params.get('openType') is None or params.get('positionType') is None or symbol is None):
            raise ArgumentsRequired(
                self.id + ' setLeverage() requires a positionId parameter or a symbol argument with openType and '
                'positionType parameters, use openType 1 or 2 for isolated or cross margin respectively, use '
                'positionType 1 or 2 for long or short positions')
        return Exchange.set_leverage(self, leverage, symbol, params)

    def create_order(self, symbol, type, side, amount, price=None, params=None):
        params = params or {}
        if params.get('openType', 2) == 1 and params.get('leverage') is None:
            raise ArgumentsRequired(self.id + ' createSwapOrder() requires a leverage parameter for isolated '
                                    'margin orders')
        return Exchange.create_order(self, symbol, type, side, amount, price, params)

    def cancel_all_orders(self, symbol=None, params=None):
        params = params or {}
        methode = params.get('method', 'contractPrivatePostOrderCancelAll')
        ersetzt, antwort = self._ruf('cancel_all_orders', symbol, params)
        if ersetzt:
            return antwort
        if methode == 'contractPrivatePostPlanorderCancelAll':
            return self._alle_weg('trigger')
        if methode == 'contractPrivatePostOrderCancelAll':
            return self._alle_weg('plain')
        return []  # another method name: the library sends nothing


exchanges = ['binanceusdm', 'bingx', 'bitget', 'bybit', 'cryptocom', 'gate',
             'kucoinfutures', 'mexc', 'okx']
