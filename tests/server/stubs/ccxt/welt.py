"""The scriptable in-memory world behind the stand-in exchange classes.

A test builds a `Welt`, fills in markets, balances, positions, fills, funding,
ledger and open orders, and scripts errors, answers and latency per call.
Every exchange object made while a world is current talks to it; every call
is recorded in `aufrufe` as (method, arguments, host).
"""
import threading
import time

_AKTUELL = None


def aktuelle():
    global _AKTUELL
    if _AKTUELL is None:
        _AKTUELL = Welt()
    return _AKTUELL


def neue_welt():
    """A fresh world that every exchange object made from now on uses."""
    global _AKTUELL
    _AKTUELL = Welt()
    return _AKTUELL


def markt(base, quote='USDT', settle=None, *, typ='swap', linear=True,
          active=True, contract_size=1.0, amount_step=0.001, price_step=0.01,
          min_amount=None, min_cost=None, max_leverage=None, market_id=None,
          expiry=None):
    """A market in the library's unified market structure."""
    settle = quote if settle is None else settle
    symbol = '%s/%s:%s' % (base, quote, settle)
    if expiry is not None:
        symbol += '-%d' % expiry
    return {
        'id': market_id or '%s%s' % (base, quote),
        'symbol': symbol,
        'base': base, 'quote': quote, 'settle': settle,
        'baseId': base, 'quoteId': quote, 'settleId': settle,
        'type': typ, 'spot': typ == 'spot', 'margin': False,
        'swap': typ == 'swap', 'future': typ == 'future', 'option': False,
        'contract': typ in ('swap', 'future'),
        'linear': linear, 'inverse': not linear,
        'active': active, 'contractSize': contract_size,
        'expiry': expiry, 'expiryDatetime': None,
        'precision': {'amount': amount_step, 'price': price_step},
        'limits': {'amount': {'min': min_amount, 'max': None},
                   'cost': {'min': min_cost, 'max': None},
                   'price': {'min': None, 'max': None},
                   'leverage': {'min': 1, 'max': max_leverage}},
        'info': {},
    }


class Welt:
    def __init__(self):
        self.lock = threading.Lock()
        self.maerkte = []
        self.guthaben = {}          # currency -> total; free = total unless set in frei
        self.frei = {}
        self.positionen = []        # unified position structures
        self.trades = []            # unified trade structures, any order
        self.funding = []           # unified funding history entries
        self.ledger = []            # unified ledger entries
        self.offene_orders = {'trigger': [], 'stop': [], 'plain': []}
        self.ticker = {}            # symbol -> ticker
        self.fehler = {}            # method -> list of exceptions (None = pass) or callable
        self.antworten = {}         # method -> callable(exchange, *args) replacing the default
        self.host_fehler = {}       # hostname -> exception for every private call there
        self.netz_aus = False       # every call raises NetworkError
        self.latenz = 0.0           # seconds per call
        self.uhr = None             # callable returning ms; time.time otherwise
        self.aufrufe = []
        self.boersen = []           # exchange objects made while this world was current
        self.rundung_menge = None   # a rounding mode an exchange uses for amounts (TRUNCATE by default)
        self.precision_mode = None  # counting mode; the library's TICK_SIZE by default
        self.has = {}               # overrides of the classes' `has`
        self.hebel_grenze = None    # leverage above which set_leverage is refused

    def jetzt_ms(self):
        return int(self.uhr()) if self.uhr else int(time.time() * 1000)

    def anzahl(self, methode):
        return sum(1 for a in self.aufrufe if a[0] == methode)

    def aufrufe_von(self, methode):
        return [a for a in self.aufrufe if a[0] == methode]
