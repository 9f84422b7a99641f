"""The unified exchange object as the library documents it, over a `Welt`."""
import copy
import time

from . import errors
from .decimal_to_precision import (
    decimal_to_precision, TRUNCATE, ROUND, TICK_SIZE, NO_PADDING)
from .. import welt as _welt

_PRIVAT = {
    'fetch_balance', 'fetch_positions', 'create_order', 'cancel_order', 'cancel_all_orders',
    'fetch_open_orders', 'set_leverage', 'set_margin_mode', 'fetch_my_trades',
    'fetch_funding_history', 'fetch_ledger', 'add_margin',
    'private_post_v5_position_add_margin',
}


class Exchange(object):
    id = None
    has = {}
    hostname = None
    urls = {}
    precisionMode = TICK_SIZE
    paddingMode = NO_PADDING

    def __init__(self, config=None):
        config = dict(config or {})
        self.welt = _welt.aktuelle()
        self.options = {}
        self.headers = {}
        self.apiKey = ''
        self.secret = ''
        self.password = ''
        self.timeout = 10000
        self.enableRateLimit = True
        self.sandbox = False
        self.demo = False
        self.urls = copy.deepcopy(type(self).urls)
        self.has = dict(type(self).has)
        self.has.update(self.welt.has)
        if self.welt.precision_mode is not None:
            self.precisionMode = self.welt.precision_mode
        for key, value in config.items():
            if key == 'options':
                self.options.update(value)
            else:
                setattr(self, key, value)
        self.markets = None
        self.symbols = None
        self.welt.boersen.append(self)

    # --- the world's door: record, delay, script errors -------------------

    def _ruf(self, methode, *args):
        w = self.welt
        with w.lock:
            w.aufrufe.append((methode, args, self.hostname))
        if w.latenz:
            time.sleep(w.latenz)
        if w.netz_aus:
            raise errors.NetworkError('%s GET https://%s/ ConnectionError: network is unreachable'
                                      % (self.id, self.hostname))
        if methode in _PRIVAT and self.hostname in w.host_fehler:
            raise w.host_fehler[self.hostname]
        regel = w.fehler.get(methode)
        if callable(regel):
            fehler = regel(self, *args)
            if fehler is not None:
                raise fehler
        elif regel:
            with w.lock:
                fehler = regel.pop(0)
            if fehler is not None:
                raise fehler
        antwort = w.antworten.get(methode)
        if antwort is not None:
            return True, antwort(self, *args)
        return False, None

    def _nicht_da(self, name):
        if not self.has.get(name):
            raise errors.NotSupported('%s %s() is not supported yet' % (self.id, name))

    # --- set-up -----------------------------------------------------------

    def set_sandbox_mode(self, enabled):
        if enabled:
            if 'test' not in self.urls:
                raise errors.NotSupported(self.id + ' does not have a sandbox URL')
            self.urls['apiBackup'] = self.urls['api']
            self.urls['api'] = self.urls['test']
        elif 'apiBackup' in self.urls:
            self.urls['api'] = self.urls.pop('apiBackup')
        self.sandbox = bool(enabled)

    # --- markets and precision -------------------------------------------

    def load_markets(self, reload=False, params=None):
        if self.markets is not None and not reload:
            return self.markets
        ersetzt, antwort = self._ruf('load_markets', reload, params or {})
        liste = antwort if ersetzt else self.welt.maerkte
        self.markets = {m['symbol']: copy.deepcopy(m) for m in liste}
        self.symbols = sorted(self.markets)
        return self.markets

    def market(self, symbol):
        if self.markets is None:
            raise errors.ExchangeError(self.id + ' markets not loaded')
        if symbol in self.markets:
            return self.markets[symbol]
        raise errors.BadSymbol(self.id + ' does not have market symbol ' + symbol)

    def amount_to_precision(self, symbol, amount):
        market = self.market(symbol)
        mode = self.welt.rundung_menge
        result = decimal_to_precision(amount, TRUNCATE if mode is None else mode,
                                      market['precision']['amount'],
                                      self.precisionMode, self.paddingMode)
        if result == '0':
            raise errors.InvalidOrder('%s amount of %s must be greater than minimum amount precision of %s'
                                      % (self.id, symbol, market['precision']['amount']))
        return result

    def price_to_precision(self, symbol, price):
        market = self.market(symbol)
        return decimal_to_precision(price, ROUND, market['precision']['price'],
                                    self.precisionMode, self.paddingMode)

    # --- account ----------------------------------------------------------

    def fetch_balance(self, params=None):
        ersetzt, antwort = self._ruf('fetch_balance', params or {})
        if ersetzt:
            return antwort
        result = {'info': {}, 'free': {}, 'used': {}, 'total': {}}
        for code, total in self.welt.guthaben.items():
            free = self.welt.frei.get(code, total)
            result[code] = {'free': free, 'used': total - free, 'total': total}
            result['free'][code] = free
            result['used'][code] = total - free
            result['total'][code] = total
        return result

    def fetch_ticker(self, symbol, params=None):
        ersetzt, antwort = self._ruf('fetch_ticker', symbol, params or {})
        if ersetzt:
            return antwort
        return dict(self.welt.ticker.get(symbol, {'symbol': symbol, 'last': None, 'close': None}))

    def fetch_positions(self, symbols=None, params=None):
        ersetzt, antwort = self._ruf('fetch_positions', symbols, params or {})
        if ersetzt:
            return antwort
        return [dict(p) for p in self.welt.positionen
                if not symbols or p.get('symbol') in symbols]

    def set_margin_mode(self, marginMode, symbol=None, params=None):
        self._nicht_da('setMarginMode')
        ersetzt, antwort = self._ruf('set_margin_mode', marginMode, symbol, params or {})
        return antwort if ersetzt else {'info': {}}

    def set_leverage(self, leverage, symbol=None, params=None):
        self._nicht_da('setLeverage')
        ersetzt, antwort = self._ruf('set_leverage', leverage, symbol, params or {})
        if ersetzt:
            return antwort
        grenze = self.welt.hebel_grenze
        if grenze is not None and leverage > grenze:
            raise errors.BadRequest('%s {"code":"110013","msg":"leverage %s exceeds the risk limit"}'
                                    % (self.id, leverage))
        return {'info': {}}

    def add_margin(self, symbol, amount, params=None):
        self._nicht_da('addMargin')
        ersetzt, antwort = self._ruf('add_margin', symbol, amount, params or {})
        return antwort if ersetzt else {'symbol': symbol, 'amount': amount, 'type': 'add'}

    # --- orders -----------------------------------------------------------

    def create_order(self, symbol, type, side, amount, price=None, params=None):
        ersetzt, antwort = self._ruf('create_order', symbol, type, side, amount, price, params or {})
        if ersetzt:
            return antwort
        self.market(symbol)
        return {'id': str(len(self.welt.aufrufe)), 'symbol': symbol, 'type': type,
                'side': side, 'amount': amount, 'price': price, 'status': 'closed',
                'info': {}}

    def fetch_open_orders(self, symbol=None, since=None, limit=None, params=None):
        params = params or {}
        ersetzt, antwort = self._ruf('fetch_open_orders', symbol, since, limit, params)
        if ersetzt:
            return antwort
        art = 'trigger' if params.get('trigger') else 'stop' if params.get('stop') else 'plain'
        return [dict(o) for o in self.welt.offene_orders[art]]

    def cancel_order(self, id, symbol=None, params=None):
        ersetzt, antwort = self._ruf('cancel_order', id, symbol, params or {})
        return antwort if ersetzt else {'id': id, 'status': 'canceled'}

    def cancel_all_orders(self, symbol=None, params=None):
        ersetzt, antwort = self._ruf('cancel_all_orders', symbol, params or {})
        if ersetzt:
            return antwort
        return self._alle_weg('plain')

    def _alle_weg(self, art):
        with self.welt.lock:
            weg, self.welt.offene_orders[art] = self.welt.offene_orders[art], []
        return [dict(o, status='canceled') for o in weg]

    # --- history ----------------------------------------------------------

    @staticmethod
    def _zeitraum(liste, since, limit, params, passt):
        until = (params or {}).get('until')
        auswahl = [e for e in liste if passt(e)
                   and (since is None or (e.get('timestamp') or 0) >= since)
                   and (until is None or (e.get('timestamp') or 0) <= until)]
        auswahl.sort(key=lambda e: e.get('timestamp') or 0)
        return [dict(e) for e in (auswahl[:limit] if limit else auswahl)]

    def fetch_my_trades(self, symbol=None, since=None, limit=None, params=None):
        self._nicht_da('fetchMyTrades')
        ersetzt, antwort = self._ruf('fetch_my_trades', symbol, since, limit, params or {})
        if ersetzt:
            return antwort
        return self._zeitraum(self.welt.trades, since, limit, params,
                              lambda e: symbol is None or e.get('symbol') == symbol)

    def fetch_funding_history(self, symbol=None, since=None, limit=None, params=None):
        self._nicht_da('fetchFundingHistory')
        ersetzt, antwort = self._ruf('fetch_funding_history', symbol, since, limit, params or {})
        if ersetzt:
            return antwort
        return self._zeitraum(self.welt.funding, since, limit, params,
                              lambda e: symbol is None or e.get('symbol') == symbol)

    def fetch_ledger(self, code=None, since=None, limit=None, params=None):
        self._nicht_da('fetchLedger')
        ersetzt, antwort = self._ruf('fetch_ledger', code, since, limit, params or {})
        if ersetzt:
            return antwort
        return self._zeitraum(self.welt.ledger, since, limit, params,
                              lambda e: code is None or e.get('currency') == code)

    def milliseconds(self):
        return self.welt.jetzt_ms()
