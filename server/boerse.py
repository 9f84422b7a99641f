"""Exchange translator: one exchange, one account, one symbol, the same calls for
every exchange other than Hyperliquid, on top of the ccxt library.

Quantities are coins outward; positions and history come in Hyperliquid's shape.
"""
import logging
import re
import socket
import zlib

import ccxt
from ccxt.base.decimal_to_precision import DECIMAL_PLACES

log = logging.getLogger("boerse")


# Exchanges bind an API key to the server's IPv4 address; a host that also has
# IPv6 would otherwise connect over IPv6 and be refused.
def _nur_ipv4():
    try:
        import urllib3.util.connection as _verbindung
    except ImportError:  # pragma: no cover - the library always brings urllib3
        return
    _verbindung.allowed_gai_family = lambda: socket.AF_INET


_nur_ipv4()


KENNUNG = {
    "binance": "binanceusdm",
    "bybit": "bybit",
    "okx": "okx",
    "bitget": "bitget",
    "gate": "gate",
    "bingx": "bingx",
    "kucoin": "kucoinfutures",
    "cryptocom": "cryptocom",
    "mexc": "mexc",
}
MIT_PASSPHRASE = ("okx", "bitget", "kucoin")
OHNE_TESTNETZ = ("kucoin", "mexc")

# Further hosts in the order tried, and the codes meaning "this key does not
# exist here". Host names in the library's `hostname` form.
OKX_EWR = "eea.okx.com"
REGIONEN = {
    "okx": {"hosts": [OKX_EWR, "app.okx.com"], "codes": ["50119", "60032"]},
    "bybit": {
        "hosts": [
            "bybit.eu",          # EEA
            "bybit-tr.com",      # Turkey
            "bybit.kz",          # Kazakhstan
            "bybitgeorgia.ge",   # Georgia
            "bybit.ae",          # UAE
            "bybit.id",          # Indonesia
            "bybit.co.jp",       # Japan
            "byhkbit.com",       # Hong Kong
        ],
        "codes": ["10003"],
    },
}

ANDERE_NAMEN = {
    "GOLD": ["XAU"],
    "XAU": ["GOLD"],
    "SILVER": ["XAG"],
    "XAG": ["SILVER"],
    "PLATINUM": ["XPT"],
    "PALLADIUM": ["XPD"],
    "COPPER": ["XCU", "HG"],
    "BRENTOIL": ["BZ", "BRENT"],
    "BZ": ["BRENTOIL", "BRENT"],
    "CL": ["WTI", "USOIL"],
    "NATGAS": ["NG"],
    "SP500": ["SPY"],
    "XYZ100": ["QQQ"],
}

SPERR_KLASSEN = ("PermissionDenied", "AccountSuspended", "AccountNotEnabled")
SPERR_WOERTER = (
    "region", "restricted", "jurisdiction", "not available in your",
    "not supported in your", "compliance", "country", "regulat", "kyc",
    "not allowed to trade", "forbidden",
)

HEBEL_STUFEN = (50, 25, 20, 10, 5, 3, 2, 1)

# MEXC plan orders: the trigger direction (1 at or above, 2 at or below), the
# longer of the two lifetimes it offers (2: seven days; 1 would be 24 hours)
# and market execution (5).
MEXC_AB_ODER_UEBER = 1
MEXC_AB_ODER_UNTER = 2
MEXC_SIEBEN_TAGE = 2
MEXC_MARKT = 5
MEXC_LANG, MEXC_KURZ = 1, 2
MEXC_PLAN_STORNO = "contractPrivatePostPlanorderCancelAll"

# History
FENSTER_MS = 7 * 86400000 - 1
SEITE_GROESSE = 500
# The most a trade-history page may ask for where the exchange allows less.
TRADES_SEITE = {"bybit": 100}
SEITEN_JE_FENSTER = 50
FLACH = 1e-12
GEWINN_FELD = ("realizedPnl", "closedPnl", "profit", "fillPnl", "pnl", "realisedPnl")
FLUSS_ARTEN = ("transfer", "transaction", "deposit", "withdrawal")


class BoersenFehler(Exception):
    """The translator's own refusal, with a text for the trader."""

    def __init__(self, text):
        super().__init__(text)
        self.text = text

    def __str__(self):
        return self.text


def ist_sperre(fehler):
    """True when the error says the exchange itself refuses this account."""
    for klasse in type(fehler).__mro__:
        if klasse.__name__ in SPERR_KLASSEN:
            return True
    text = str(fehler).lower()
    return any(wort in text for wort in SPERR_WOERTER)


def _zahl(wert):
    """A number from a number or a numeric text; None when it reads as none."""
    if wert is None or isinstance(wert, bool):
        return None
    if isinstance(wert, str):
        wert = wert.strip()
        if not wert:
            return None
    try:
        zahl = float(wert)
    except (TypeError, ValueError):
        return None
    if zahl != zahl:  # NaN
        return None
    return zahl


def _dez(wert):
    """Decimal text: the shortest form that reads back to the same double."""
    return repr(float(wert))


def _ganzzahl(text):
    text = "" if text is None else str(text)
    if text == "":
        return 0
    if len(text) < 19 and text.isdigit() and text.isascii():
        return int(text)
    return zlib.crc32(text.encode("utf-8")) & 0xFFFFFFFF


def _zeit(eintrag):
    zeit = _zahl(eintrag.get("timestamp"))
    return int(zeit) if zeit is not None else None


def _text_oder_leer(wert):
    return "" if wert is None else str(wert)


def _kennung(eintrag):
    if eintrag.get("id") not in (None, ""):
        return str(eintrag["id"])
    return "|".join(_text_oder_leer(eintrag.get(k)) for k in ("timestamp", "amount", "price"))


def _fenster_holen(abfrage, von, bis):
    """All entries of `abfrage(since, until)` from `von` to `bis`, in windows of at
    most seven days and pages; each entry once, sorted by (time, key)."""
    gesehen = {}
    start = von
    while start <= bis:
        ende = min(start + FENSTER_MS, bis)
        since = start
        for _ in range(SEITEN_JE_FENSTER):
            try:
                seite = abfrage(since, ende) or []
            except ccxt.NotSupported:
                return _sortiert(gesehen)
            neu = False
            neueste = None
            for eintrag in seite:
                schluessel = _kennung(eintrag)
                if schluessel not in gesehen:
                    gesehen[schluessel] = eintrag
                    neu = True
                zeit = _zeit(eintrag)
                if zeit is not None and (neueste is None or zeit > neueste):
                    neueste = zeit
            if not neu:
                break
            if neueste is None or neueste >= ende:
                break
            since = max(neueste, since)
        start = ende + 1
    return _sortiert(gesehen)


def _sortiert(gesehen):
    return [e for _, e in sorted(gesehen.items(), key=lambda kv: (_zeit(kv[1]) or 0, kv[0]))]


def _gewinn_der_boerse(trade):
    roh = trade.get("info") or {}
    if not isinstance(roh, dict):
        return None
    for feld in GEWINN_FELD:
        if feld in roh:
            zahl = _zahl(roh[feld])
            if zahl is not None:
                return zahl
    return None


def in_hyperliquid_form(trades, coin, kontraktgroesse, waehrung, start=0.0):
    """Fills in Hyperliquid's `userFills` shape. The running position begins at
    `start`; a start position's entry price is unknown, so a trade closing it
    takes its result from the exchange, else 0."""
    groesse = _zahl(kontraktgroesse) or 1.0
    position = float(start or 0.0)
    if abs(position) < FLACH:
        position = 0.0
    schnitt = 0.0 if position == 0.0 else None  # None: unknown
    ergebnis = []
    for t in trades:
        menge = (_zahl(t.get("amount")) or 0.0) * groesse
        preis = _zahl(t.get("price")) or 0.0
        if menge <= 0 or preis <= 0:
            continue
        kauf = str(t.get("side") or "").lower() == "buy"
        delta = menge if kauf else -menge
        vorher = position
        gewinn = 0.0
        gegen = abs(vorher) > FLACH and ((vorher > 0) != kauf)
        if gegen and schnitt is not None:
            geschlossen = min(menge, abs(vorher))
            gewinn = geschlossen * (preis - schnitt) * (1.0 if vorher > 0 else -1.0)
        nachher = vorher + delta
        gedreht = abs(vorher) > FLACH and abs(nachher) >= FLACH and (nachher > 0) != (vorher > 0)
        if abs(nachher) < FLACH:
            nachher = 0.0
            schnitt = 0.0
        elif abs(vorher) < FLACH or gedreht:
            schnitt = preis
        elif not gegen and schnitt is not None:
            schnitt = (schnitt * abs(vorher) + preis * menge) / abs(nachher)
        position = nachher
        eigen = _gewinn_der_boerse(t)
        if eigen is not None:
            gewinn = eigen
        if abs(vorher) < FLACH:
            richtung = "Open Long" if kauf else "Open Short"
        elif not gegen:
            richtung = "Open Long" if kauf else "Open Short"
        elif nachher == 0.0 or not gedreht:
            richtung = "Close Short" if kauf else "Close Long"
        else:
            richtung = "Short > Long" if kauf else "Long > Short"
        gebuehr = t.get("fee") or {}
        kosten = _zahl(gebuehr.get("cost"))
        zeit = _zeit(t)
        if t.get("id") not in (None, ""):
            tid = _ganzzahl(t.get("id"))
        else:
            tid = _ganzzahl("%s|%s" % (zeit or 0, _dez(menge)))
        ergebnis.append({
            "time": zeit or 0,
            "coin": coin,
            "side": "B" if kauf else "A",
            "dir": richtung,
            "px": _dez(preis),
            "sz": _dez(menge),
            "fee": _dez(kosten) if kosten is not None else "0.0",
            "feeToken": gebuehr.get("currency") or waehrung,
            "closedPnl": _dez(gewinn),
            "startPosition": _dez(vorher),
            "hash": _text_oder_leer(t.get("id")),
            "oid": _ganzzahl(t.get("order")),
            "tid": tid,
        })
    return ergebnis


def ledger_fluesse(eintraege, waehrung=None):
    """Money in (+) and out (-) of the futures account as (time, amount) pairs."""
    paare = []
    for e in eintraege or []:
        art = str(e.get("type") or "").lower()
        zeit = _zeit(e)
        if art not in FLUSS_ARTEN or zeit is None:
            continue
        eigene = e.get("currency")
        if waehrung and eigene and str(eigene).upper() != str(waehrung).upper():
            continue
        betrag = _zahl(e.get("amount"))
        if not betrag:
            continue
        if str(e.get("direction") or "").lower() == "out" and betrag > 0:
            betrag = -betrag
        paare.append((zeit, betrag))
    paare.sort()
    return paare


def _code_in(text, codes):
    return any(re.search(r"(?<!\d)%s(?!\d)" % re.escape(c), text) for c in codes)


class Boerse(object):
    """The translator for one bot: built from its configuration."""

    def __init__(self, einstellung):
        cfg = einstellung or {}
        self.name = str(cfg.get("boerse") or "").lower()
        if self.name not in KENNUNG:
            raise BoersenFehler("Unbekannte Börse: %s" % self.name)
        self.testnetz = bool(cfg.get("testnet"))
        optionen = {
            "enableRateLimit": True,
            "timeout": 20000,
            "options": {"defaultType": "swap"},
            "apiKey": cfg.get("api_key") or "",
            "secret": cfg.get("api_secret") or "",
        }
        if self.name in MIT_PASSPHRASE:
            optionen["password"] = cfg.get("api_passphrase") or ""
        self.ex = getattr(ccxt, KENNUNG[self.name])(optionen)
        if self.testnetz:
            if self.name in OHNE_TESTNETZ:
                raise BoersenFehler("%s hat kein Testnetz; das Konto in der App als echtes Konto nutzen."
                                    % self.name)
            if self.name == "okx":
                self.ex.headers = dict(self.ex.headers or {})
                self.ex.headers["x-simulated-trading"] = "1"
            elif self.name == "binance" and hasattr(self.ex, "enable_demo_trading"):
                self.ex.enable_demo_trading(True)
            else:
                self.ex.set_sandbox_mode(True)
        self.basis = str(cfg.get("symbol") or "").upper().split(":")[-1]
        self.cross = str(cfg.get("margin_mode") or "isolated").lower() == "cross"
        try:
            self.hebel = int(cfg.get("leverage") or 1)
        except (TypeError, ValueError):
            self.hebel = 1
        self.hebel_wunsch = self.hebel
        self._markt = None
        self.region_fest = True
        if self.name in REGIONEN:
            host = cfg.get("boerse_host") or cfg.get("okx_host")
            if host:
                self.ex.hostname = str(host)
            else:
                self.region_fest = False

    # --- region and market ---------------------------------------------------

    @property
    def okx_europa(self):
        return self.name == "okx" and self.ex.hostname == OKX_EWR

    def _region_klaeren(self):
        if self.region_fest or self.name not in REGIONEN or not self.ex.apiKey:
            return
        start = self.ex.hostname
        regeln = REGIONEN[self.name]
        for host in [start] + [h for h in regeln["hosts"] if h != start]:
            self.ex.hostname = host
            try:
                self.ex.fetch_balance({"type": "swap"})
            except ccxt.NetworkError:
                self.ex.hostname = start
                return
            except ccxt.BaseError as fehler:
                if _code_in(str(fehler), regeln["codes"]):
                    continue
            self.region_fest = True
            return
        self.ex.hostname = start

    def _basen(self):
        basen = [self.basis]
        if self.basis == "BTC":
            basen.append("XBT")
        basen.extend(ANDERE_NAMEN.get(self.basis, []))
        return basen

    @staticmethod
    def _rang(basen, m):
        return basen.index(m.get("base")) if m.get("base") in basen else len(basen)

    def markt(self):
        if self._markt is not None:
            return self._markt
        self._region_klaeren()
        self.ex.load_markets()
        maerkte = list(self.ex.markets.values())
        basen = self._basen()
        if self.okx_europa:
            return self._xperp(maerkte, basen)
        waehrungen = ["USD"] if self.name == "cryptocom" else ["USDT", "USDC"]
        gefunden = {}
        for w in waehrungen:
            passend = [m for m in maerkte
                       if m.get("swap") and m.get("linear") and m.get("active") is not False
                       and m.get("base") in basen and m.get("quote") == w and m.get("settle") == w]
            if passend:
                gefunden[w] = min(passend, key=lambda m: self._rang(basen, m))
        if not gefunden:
            raise BoersenFehler("%s hat bei %s keinen %s-Perp"
                                % (self.basis, self.name, "- oder ".join(waehrungen)))
        if len(gefunden) == 1:
            self._markt = next(iter(gefunden.values()))
            return self._markt
        geld = self._summen()
        wahl = "USDC" if geld.get("USDC", 0.0) > geld.get("USDT", 0.0) else "USDT"
        if geld.get(wahl, 0.0) <= 0:
            # no money yet: choose again after the first deposit
            return gefunden[wahl]
        self._markt = gefunden[wahl]
        return self._markt

    def _summen(self):
        try:
            saldo = self.ex.fetch_balance({"type": "swap"})
        except ccxt.BaseError:
            return {}
        summen = {}
        for w in ("USDT", "USDC"):
            summen[w] = _zahl((saldo.get("total") or {}).get(w)) or 0.0
        return summen

    def _xperp(self, maerkte, basen):
        passend = [m for m in maerkte
                   if m.get("future") and "_XPERP" in str(m.get("id") or "").upper()
                   and m.get("active") is not False and m.get("base") in basen]
        if not passend:
            raise BoersenFehler("%s hat bei OKX Europe keinen X-Perp" % self.basis)
        self._markt = min(passend, key=lambda m: (self._rang(basen, m), -(m.get("expiry") or 0)))
        return self._markt

    @property
    def symbol(self):
        return self.markt()["symbol"]

    @property
    def kontraktgroesse(self):
        return _zahl(self.markt().get("contractSize")) or 1.0

    # --- quantities and prices -------------------------------------------------

    def _menge_genau(self, wert):
        # The library refuses a quantity that rounds to nothing.
        try:
            return float(self.ex.amount_to_precision(self.symbol, wert))
        except ccxt.InvalidOrder:
            return 0.0

    def in_kontrakten(self, muenzen):
        roh = float(muenzen) / self.kontraktgroesse
        schritt_wert = (self.markt().get("precision") or {}).get("amount")
        if schritt_wert is None:
            return max(roh, 0.0)
        q = self._menge_genau(roh)
        if q > roh:
            if self.ex.precisionMode == DECIMAL_PLACES:
                schritt = 10 ** (-float(schritt_wert))
            else:
                schritt = float(schritt_wert)
            q = self._menge_genau(q - schritt) if q - schritt > 0 else 0.0
        return max(q, 0.0)

    def in_muenzen(self, kontrakte):
        return float(kontrakte) * self.kontraktgroesse

    def menge_runden(self, muenzen):
        return self.in_muenzen(self.in_kontrakten(muenzen))

    def preis_runden(self, preis):
        return float(self.ex.price_to_precision(self.symbol, preis))

    def mindestmenge(self):
        grenzen = self.markt().get("limits") or {}
        menge = _zahl((grenzen.get("amount") or {}).get("min"))
        wert = _zahl((grenzen.get("cost") or {}).get("min"))
        return (menge * self.kontraktgroesse if menge is not None else None, wert)

    # --- margin and leverage ----------------------------------------------------

    def hebel_setzen(self):
        art = "cross" if self.cross else "isolated"
        marge_param = {}
        if self.name == "bingx":
            marge_param["side"] = "BOTH"
        elif self.name == "mexc":
            marge_param["leverage"] = self.hebel
        elif self.name == "okx":
            marge_param["lever"] = self.hebel
        symbol = self.symbol
        if self.ex.has.get("setMarginMode"):
            try:
                self.ex.set_margin_mode(art, symbol, marge_param)
            except ccxt.BaseError as fehler:
                log.warning("Margin-Art nicht geändert (%s): %s", self.name, fehler)
        hebel_param = {"marginMode": art}
        if self.name == "bingx":
            hebel_param["side"] = "BOTH"
        # MEXC sets the leverage per margin mode and side of a position not yet
        # open: both sides, so that either direction opens with it.
        hebel_params = [hebel_param]
        if self.name == "mexc":
            hebel_params = [{"openType": self._mexc_open_type(), "positionType": seite}
                            for seite in (MEXC_LANG, MEXC_KURZ)]
        wunsch = self.hebel_wunsch or self.hebel
        if not self.ex.has.get("setLeverage"):
            self.hebel = wunsch
            return self.hebel
        grenze = _zahl(((self.markt().get("limits") or {}).get("leverage") or {}).get("max"))
        erster = int(min(wunsch, grenze)) if grenze is not None and grenze >= 1 else wunsch
        versuche = [erster] + [s for s in HEBEL_STUFEN if s < erster]
        erster_fehler = None
        for wert in versuche:
            try:
                for param in hebel_params:
                    self.ex.set_leverage(wert, symbol, dict(param))
            except (ccxt.AuthenticationError, ccxt.NetworkError):
                raise
            except ccxt.BaseError as fehler:
                if ist_sperre(fehler):
                    raise
                if erster_fehler is None:
                    erster_fehler = fehler
                continue
            self.hebel = wert
            return self.hebel
        raise erster_fehler

    # --- money ------------------------------------------------------------------

    def _abrechnung(self, markt):
        if self.okx_europa:
            return "USDC"
        return str(markt.get("settle") or markt.get("quote") or "USDT").upper()

    def waehrung(self):
        try:
            return self._abrechnung(self.markt())
        except (ccxt.BaseError, BoersenFehler):
            return None

    def _geld(self, feld):
        markt = self.markt()
        saldo = self.ex.fetch_balance({"type": "swap"})
        codes = ["USDC", "USDG", "USD"] if self.okx_europa else [self._abrechnung(markt)]
        summe = 0.0
        for code in codes:
            summe += _zahl((saldo.get(feld) or {}).get(code)) or 0.0
        return summe

    def guthaben(self):
        return self._geld("total")

    def frei(self):
        return self._geld("free")

    def preis(self):
        ticker = self.ex.fetch_ticker(self.symbol)
        for feld in ("last", "close"):
            wert = _zahl(ticker.get(feld))
            if wert:
                return wert
        return 0

    def positionen(self):
        symbol = self.symbol
        groesse = self.kontraktgroesse
        ergebnis = []
        for p in self.ex.fetch_positions([symbol]):
            kontrakte = _zahl(p.get("contracts")) or 0.0
            if kontrakte == 0:
                continue
            szi = abs(kontrakte) * groesse
            if str(p.get("side") or "").lower() == "short":
                szi = -szi
            marge = p.get("initialMargin")
            if marge is None:
                marge = p.get("collateral")
            ergebnis.append({
                "coin": self.basis,
                "szi": szi,
                "entryPx": p.get("entryPrice"),
                "unrealizedPnl": p.get("unrealizedPnl"),
                "marginUsed": marge,
                "liquidationPx": p.get("liquidationPrice"),
                "leverage": {
                    "type": p.get("marginMode") or ("cross" if self.cross else "isolated"),
                    "value": p.get("leverage") or self.hebel,
                },
            })
        return ergebnis

    # --- orders -------------------------------------------------------------------

    def _mexc_open_type(self):
        return 2 if self.cross else 1

    def _order_param(self, reduzieren):
        param = {}
        if reduzieren:
            param["reduceOnly"] = True
        if self.name == "mexc":
            param["openType"] = self._mexc_open_type()
            param["leverage"] = self.hebel
        elif self.name == "okx":
            param["tdMode"] = "cross" if self.cross else "isolated"
        elif self.name == "kucoin":
            param["marginMode"] = "CROSS" if self.cross else "ISOLATED"
            param["leverage"] = self.hebel
        return param

    def _marktorder(self, seite, muenzen, reduzieren):
        menge = self.in_kontrakten(muenzen)
        if menge <= 0:
            raise BoersenFehler("Menge %s %s ist kleiner als die kleinste Order bei %s"
                                % (muenzen, self.basis, self.name))
        return self.ex.create_order(self.symbol, "market", seite, menge, None,
                                    self._order_param(reduzieren))

    def oeffnen(self, kaufen, muenzen):
        return self._marktorder("buy" if kaufen else "sell", muenzen, False)

    def schliessen(self, muenzen=None):
        offen = self.positionen()
        if not offen:
            return {"status": "ok", "nichts_offen": True}
        szi = offen[0]["szi"]
        menge = abs(szi) if muenzen is None else min(abs(szi), float(muenzen))
        return self._marktorder("sell" if szi > 0 else "buy", menge, True)

    def stop_loss(self, preis, long, muenzen):
        menge = self.in_kontrakten(muenzen)
        seite = "sell" if long else "buy"
        preis = self.preis_runden(preis)
        if self.name == "mexc":
            # A plan order: the library's defaults would trigger a long's stop
            # only at or above the price, as a limit order, for 24 hours, in
            # cross margin.
            param = self._order_param(True)
            param.update({
                "triggerPrice": preis,
                "triggerType": MEXC_AB_ODER_UNTER if long else MEXC_AB_ODER_UEBER,
                "executeCycle": MEXC_SIEBEN_TAGE,
                "orderType": MEXC_MARKT,
            })
        else:
            param = {"reduceOnly": True, "stopLossPrice": preis}
        return self.ex.create_order(self.symbol, "market", seite, menge, None, param)

    def stops_entfernen(self):
        """Cancels the symbol's open stops. Answers the texts of the cancels that
        failed (logged here); an empty list when none did."""
        symbol = self.symbol
        if self.name == "mexc":
            # MEXC's stops are plan orders; the library lists and cancels them
            # only through the plan-order calls.
            return self._stornieren(lambda: self.ex.cancel_all_orders(symbol, {"method": MEXC_PLAN_STORNO}),
                                    "alle")
        for param in ({"trigger": True}, {"stop": True}, {}):
            try:
                orders = self.ex.fetch_open_orders(symbol, None, None, dict(param))
            except ccxt.NotSupported:
                continue
            except ccxt.BaseError as fehler:
                log.warning("Stops nicht abgefragt (%s, %s): %s", self.name, param, fehler)
                continue
            fehler = []
            for order in orders or []:
                if param or order.get("reduceOnly") or order.get("triggerPrice") \
                        or order.get("stopLossPrice") or order.get("stopPrice"):
                    fehler.extend(self._stornieren(
                        lambda o=order, p=param: self.ex.cancel_order(o.get("id"), symbol, dict(p)),
                        order.get("id")))
            return fehler
        return []

    def _stornieren(self, aufruf, kennung):
        try:
            aufruf()
        except ccxt.BaseError as fehler:
            log.warning("Stop nicht entfernt (%s, %s): %s", self.name, kennung, fehler)
            return [str(fehler)]
        return []

    def marge_nachlegen(self, betrag):
        if self.cross:
            raise BoersenFehler("Bei Cross gibt es nichts nachzulegen")
        if self.name == "bybit":
            return self.ex.private_post_v5_position_add_margin({
                "category": "linear",
                "symbol": self.markt()["id"],
                "margin": "%.4f" % float(betrag),
                "positionIdx": 0,
            })
        if self.name == "cryptocom":
            raise BoersenFehler("Nachlegen bei Crypto.com noch nicht geprüft")
        return self.ex.add_margin(self.symbol, betrag)

    # --- history --------------------------------------------------------------------

    def _jetzt(self):
        return int(self.ex.milliseconds())

    def _position_jetzt(self):
        try:
            return sum(p["szi"] for p in self.positionen())
        except Exception as fehler:  # any failure: the history still comes, from zero
            log.warning("Position für den Verlauf nicht gelesen (%s): %s – Start bei 0",
                        self.name, fehler)
            return None

    def ausfuehrungen(self, von, bis=None):
        """Fills of the symbol from `von` on, oldest first, in Hyperliquid's shape.
        The running position starts at the position held at `von`: the current
        one minus the fills from `von` until now."""
        jetzt = self._jetzt()
        bis = jetzt if bis is None else bis
        symbol = self.symbol
        seite = TRADES_SEITE.get(self.name, SEITE_GROESSE)
        trades = _fenster_holen(
            lambda since, ende: self.ex.fetch_my_trades(symbol, since, seite, {"until": ende}),
            von, max(bis, jetzt))
        groesse = self.kontraktgroesse
        jetzt_position = self._position_jetzt()
        start = 0.0
        if jetzt_position is not None:
            summe = 0.0
            for t in trades:
                menge = (_zahl(t.get("amount")) or 0.0) * groesse
                if menge > 0 and (_zahl(t.get("price")) or 0.0) > 0:
                    summe += menge if str(t.get("side") or "").lower() == "buy" else -menge
            start = jetzt_position - summe
        fills = in_hyperliquid_form(trades, self.basis, groesse, self.waehrung(), start)
        return [f for f in fills if f["time"] <= bis]

    def finanzierung(self, von, bis=None):
        if not self.ex.has.get("fetchFundingHistory"):
            return []
        bis = self._jetzt() if bis is None else bis
        symbol = self.symbol
        eintraege = _fenster_holen(
            lambda since, ende: self.ex.fetch_funding_history(symbol, since, SEITE_GROESSE, {"until": ende}),
            von, bis)
        ergebnis = []
        for e in eintraege:
            zeit = _zeit(e)
            if zeit is None:
                continue
            betrag = _zahl(e.get("amount"))
            ergebnis.append({
                "time": zeit,
                "hash": _text_oder_leer(e.get("id")),
                "delta": {
                    "type": "funding",
                    "coin": self.basis,
                    "usdc": _dez(betrag) if betrag else "0",
                    "szi": "",
                    "fundingRate": "",
                },
            })
        return ergebnis

    def ein_und_auszahlungen(self, von, bis=None):
        if not self.ex.has.get("fetchLedger"):
            return None
        bis = self._jetzt() if bis is None else bis
        waehrung = self.waehrung()
        eintraege = _fenster_holen(
            lambda since, ende: self.ex.fetch_ledger(waehrung, since, SEITE_GROESSE, {"until": ende}),
            von, bis)
        return ledger_fluesse(eintraege, waehrung)
