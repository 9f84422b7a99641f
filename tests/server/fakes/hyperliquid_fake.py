"""Fake Hyperliquid API (/info and /exchange) over a scripted world.

A test fills in markets (per perpetual exchange, "" = the main one), mids,
accounts with spot balances, account values, free amounts and positions, and
scripts failures, refusals, partial fills and latency. Every request is kept
in `anfragen`, every action sent to /exchange in `auftraege`, every position
change in `verlauf`."""
import json
import threading
import time
from decimal import Decimal, ROUND_DOWN

from .dienst import Dienst

DEX_BASIS = 110000
DEX_SCHRITT = 10000


def _text(zahl):
    return repr(float(zahl))


def _dezimalen(text):
    d = Decimal(text).normalize()
    return max(0, -d.as_tuple().exponent)


def _stellen(text):
    """Significant digits of a decimal text."""
    ziffern = Decimal(text).normalize().as_tuple().digits
    return len(ziffern)


class Antwortstatus(Exception):
    """Raised by a scripted answer: the fake answers this HTTP status."""

    def __init__(self, status, text="Internal Server Error"):
        super().__init__(status, text)
        self.status = status
        self.text = text


class Konto(object):
    def __init__(self):
        self.spot = {}           # coin -> {"total": x, "hold": y}
        self.kontowert = {}      # dex -> accountValue
        self.frei = {}           # dex -> withdrawable
        self.positionen = {}     # dex -> coin -> dict(szi, entryPx, typ, hebel, marge, liq)
        self.hebel = {}          # coin -> (typ, hebel)


class HlWelt(object):
    def __init__(self):
        self.lock = threading.Lock()
        self.maerkte = {"": []}  # dex -> universe entries
        self.mids = {"": {}}     # dex -> coin -> price
        self.konten = {}         # address (lower case) -> Konto
        self.agenten = {}        # API wallet (lower case) -> account it trades for
        self.latenz = 0.0        # seconds per request
        self.kaputt = {}         # info type or action type -> HTTP status answered
        self.antworten = {}      # action type -> answers sent instead (None: as usual), or callables
                                 # (world, action, account) -> answer (consumed)
        self.fuellungen = []     # fill fractions of the next immediate orders (consumed)
        self.halten = []         # seconds the next order calls are held, then dropped unanswered
                                 # (consumed): a connection that hangs
        self.anfragen = []       # (path, body, base URL header)
        self.auftraege = []      # (action, account, vaultAddress, signer)
        self.trigger = []        # resting trigger orders (account, coin, wire order)
        self.verlauf = []        # (monotonic time, account, coin, szi)
        self._oid = 1000

    # --- scripting --------------------------------------------------------------

    def markt(self, name, sz_decimals, dex="", mid=None, **mehr):
        eintrag = {"name": name, "szDecimals": sz_decimals, "maxLeverage": mehr.pop("maxLeverage", 50)}
        eintrag.update(mehr)
        self.maerkte.setdefault(dex, []).append(eintrag)
        self.mids.setdefault(dex, {})
        if mid is not None:
            self.mids[dex][name] = mid
        return eintrag

    def konto(self, adresse):
        return self.konten.setdefault(adresse.lower(), Konto())

    def position(self, adresse, coin, szi, entry, typ="isolated", hebel=5, dex="", marge=None,
                 liq=None):
        k = self.konto(adresse)
        if marge is None:
            marge = abs(szi) * entry / hebel
        k.positionen.setdefault(dex, {})[coin] = {"szi": float(szi), "entryPx": float(entry),
                                                  "typ": typ, "hebel": hebel, "marge": marge,
                                                  "liq": liq}

    def szi(self, adresse, coin, dex=""):
        pos = self.konto(adresse).positionen.get(dex, {}).get(coin)
        return pos["szi"] if pos else 0.0

    def auftraege_von(self, art):
        return [a for a in self.auftraege if a[0]["type"] == art]

    # --- lookups -----------------------------------------------------------------

    def _dexe(self):
        return [""] + sorted(d for d in self.maerkte if d)

    def _asset(self, nummer):
        if nummer >= DEX_BASIS:
            dex = self._dexe()[1 + (nummer - DEX_BASIS) // DEX_SCHRITT]
            stelle = (nummer - DEX_BASIS) % DEX_SCHRITT
        else:
            dex, stelle = "", nummer
        return dex, self.maerkte[dex][stelle]

    # --- /info ----------------------------------------------------------------------

    def _position_draht(self, coin, p, dex):
        mid = self.mids.get(dex, {}).get(coin, p["entryPx"])
        wert = abs(p["szi"]) * mid
        pnl = p["szi"] * (mid - p["entryPx"])
        marge = p["marge"] if p["typ"] == "isolated" else wert / p["hebel"]
        hebel = {"type": p["typ"], "value": p["hebel"]}
        if p["typ"] == "isolated":
            hebel["rawUsd"] = _text(-p["szi"] * p["entryPx"] + marge)
        return {"type": "oneWay", "position": {
            "coin": coin, "szi": _text(p["szi"]), "leverage": hebel,
            "entryPx": _text(p["entryPx"]), "positionValue": _text(wert),
            "unrealizedPnl": _text(pnl), "returnOnEquity": _text(pnl / marge if marge else 0.0),
            "liquidationPx": None if p["liq"] is None else _text(p["liq"]),
            "marginUsed": _text(marge), "maxLeverage": 50,
            "cumFunding": {"allTime": "0.0", "sinceOpen": "0.0", "sinceChange": "0.0"}}}

    def _info(self, anfrage):
        art = anfrage.get("type")
        dex = anfrage.get("dex") or ""
        if art == "meta":
            if dex not in self.maerkte:
                return None
            return {"universe": self.maerkte[dex], "marginTables": []}
        if art == "spotMeta":
            return {"universe": [], "tokens": [{"name": "USDC", "szDecimals": 8, "weiDecimals": 8,
                                                "index": 0, "isCanonical": True}]}
        if art == "perpDexs":
            return [None] + [{"name": d, "fullName": d, "deployer": "0x" + "0" * 40,
                              "oracleUpdater": None} for d in self._dexe()[1:]]
        if art == "allMids":
            return {c: _text(p) for c, p in self.mids.get(dex, {}).items()}
        if art == "spotClearinghouseState":
            k = self.konto(anfrage["user"])
            return {"balances": [{"coin": c, "token": 0, "hold": _text(b.get("hold", 0.0)),
                                  "total": _text(b["total"]), "entryNtl": "0.0"}
                                 for c, b in k.spot.items()]}
        if art == "clearinghouseState":
            k = self.konto(anfrage["user"])
            positionen = [self._position_draht(c, p, dex)
                          for c, p in sorted(k.positionen.get(dex, {}).items())]
            wert = _text(k.kontowert.get(dex, 0.0))
            zusammen = {"accountValue": wert, "totalNtlPos": "0.0", "totalRawUsd": wert,
                        "totalMarginUsed": "0.0"}
            return {"marginSummary": zusammen, "crossMarginSummary": dict(zusammen),
                    "crossMaintenanceMarginUsed": "0.0",
                    "withdrawable": _text(k.frei.get(dex, 0.0)),
                    "assetPositions": positionen, "time": int(time.time() * 1000)}
        return None

    # --- /exchange ------------------------------------------------------------------

    def _fuellen(self, konto_name, dex, coin, delta, preis, sz_dez):
        k = self.konto(konto_name)
        liste = k.positionen.setdefault(dex, {})
        alt = liste.get(coin)
        vorher = alt["szi"] if alt else 0.0
        nachher = round(vorher + delta, sz_dez)
        if nachher == 0:
            liste.pop(coin, None)
        elif not alt or (vorher > 0) != (nachher > 0):
            typ, hebel = k.hebel.get(coin, ("cross", 20))
            liste[coin] = {"szi": nachher, "entryPx": preis, "typ": typ, "hebel": hebel,
                           "marge": abs(nachher) * preis / hebel, "liq": None}
        else:
            if abs(nachher) > abs(vorher):
                alt["entryPx"] = (alt["entryPx"] * abs(vorher) + preis * abs(delta)) / abs(nachher)
            alt["marge"] = alt["marge"] * abs(nachher) / abs(vorher)
            alt["szi"] = nachher
        self.verlauf.append((time.monotonic(), konto_name.lower(), coin, nachher))

    def _auftrag(self, konto_name, draht):
        dex, markt = self._asset(draht["a"])
        coin, sz_dez = markt["name"], markt["szDecimals"]
        if _dezimalen(draht["s"]) > sz_dez or Decimal(draht["s"]) <= 0:
            return {"error": "Order has invalid size."}
        preis_text = draht["t"]["trigger"]["triggerPx"] if "trigger" in draht["t"] else draht["p"]
        for text in (draht["p"], preis_text):
            if _dezimalen(text) > max(0, 6 - sz_dez) or \
                    (_stellen(text) > 5 and Decimal(text) != Decimal(text).to_integral_value()):
                return {"error": "Order has invalid price."}
        self._oid += 1
        oid = self._oid
        if "trigger" in draht["t"]:
            self.trigger.append((konto_name.lower(), coin, draht))
            return {"resting": {"oid": oid}}
        mid = self.mids.get(dex, {}).get(coin)
        limit = float(draht["p"])
        kaufen = draht["b"]
        if mid is None or (kaufen and limit < mid) or (not kaufen and limit > mid):
            return {"error": "Order could not immediately match against any resting orders. asset=%d"
                    % draht["a"]}
        if not draht["r"] and Decimal(draht["s"]) * Decimal(repr(mid)) < 10:
            return {"error": "Order must have minimum value of $10. asset=%d" % draht["a"]}
        menge = Decimal(draht["s"])
        vorher = self.szi(konto_name, coin, dex)
        if draht["r"]:
            if vorher == 0 or (vorher > 0) == kaufen:
                return {"error": "Reduce only order would increase position. asset=%d" % draht["a"]}
            menge = min(menge, Decimal(repr(abs(vorher))))
        if self.fuellungen:
            anteil = Decimal(repr(self.fuellungen.pop(0)))
            schritt = Decimal(1).scaleb(-sz_dez)
            menge = (menge * anteil).quantize(schritt, rounding=ROUND_DOWN)
        if menge <= 0:
            return {"error": "Order could not immediately match against any resting orders. asset=%d"
                    % draht["a"]}
        self._fuellen(konto_name, dex, coin, float(menge) if kaufen else -float(menge), mid, sz_dez)
        return {"filled": {"totalSz": str(menge), "avgPx": _text(mid), "oid": oid}}

    def _exchange(self, anfrage):
        aktion = anfrage["action"]
        unterzeichner = "0x" + anfrage["signature"]["s"][-40:]
        vault = anfrage.get("vaultAddress")
        konto_name = (vault or self.agenten.get(unterzeichner, unterzeichner)).lower()
        self.auftraege.append((aktion, konto_name, vault, unterzeichner))
        art = aktion["type"]
        if self.antworten.get(art):
            antwort = self.antworten[art].pop(0)
            if callable(antwort):
                return antwort(self, aktion, konto_name)
            if antwort is not None:  # None: this one is handled as usual
                return antwort
        if art == "order":
            status = [self._auftrag(konto_name, d) for d in aktion["orders"]]
            return {"status": "ok", "response": {"type": "order", "data": {"statuses": status}}}
        if art == "updateLeverage":
            dex, markt = self._asset(aktion["asset"])
            if aktion["isCross"] and (markt.get("onlyIsolated") or
                                      markt.get("marginMode") in ("noCross", "strictIsolated")):
                return {"status": "err", "response": "Cross margin is not allowed for this asset."}
            typ = "cross" if aktion["isCross"] else "isolated"
            self.konto(konto_name).hebel[markt["name"]] = (typ, aktion["leverage"])
            return {"status": "ok", "response": {"type": "default"}}
        if art == "updateIsolatedMargin":
            dex, markt = self._asset(aktion["asset"])
            k = self.konto(konto_name)
            pos = k.positionen.get(dex, {}).get(markt["name"])
            if not pos or pos["typ"] != "isolated":
                return {"status": "err", "response": "Cannot update margin for this position."}
            betrag = aktion["ntli"] / 1e6
            pos["marge"] += betrag
            k.frei[dex] = k.frei.get(dex, 0.0) - betrag
            return {"status": "ok", "response": {"type": "default"}}
        return {"status": "err", "response": "Unknown action type: %s" % art}


class HyperliquidFake(object):
    def __init__(self, welt=None):
        self.welt = welt or HlWelt()
        self._dienst = Dienst(self._behandeln)
        self.url = self._dienst.url

    def _behandeln(self, pfad, koerper, kopf):
        w = self.welt
        try:
            anfrage = json.loads(koerper.decode("utf-8"))
        except ValueError:
            return 422, b"Failed to deserialize the JSON body into the target type"
        with w.lock:
            w.anfragen.append((pfad, anfrage, kopf.get("X-Hyperliquid-Base")))
            latenz = w.latenz
            halten = None
            if pfad == "/exchange" and w.halten and \
                    (anfrage.get("action") or {}).get("type") == "order":
                halten = w.halten.pop(0)
        if halten is not None:
            time.sleep(halten)
            return None
        if latenz:
            time.sleep(latenz)
        with w.lock:
            if pfad == "/info":
                art = anfrage.get("type")
            elif pfad == "/exchange":
                art = (anfrage.get("action") or {}).get("type")
            else:
                return 404, b"Not Found"
            if art in w.kaputt:
                return w.kaputt[art], b"Internal Server Error"
            if pfad == "/info":
                antwort = w._info(anfrage)
                if antwort is None and anfrage.get("type") != "meta":
                    return 422, b"Failed to deserialize the JSON body into the target type"
                return 200, antwort
            try:
                return 200, w._exchange(anfrage)
            except Antwortstatus as fehler:
                return fehler.status, fehler.text.encode("utf-8")

    def stoppen(self):
        self._dienst.stoppen()
