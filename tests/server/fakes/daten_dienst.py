"""A fake of the services the watcher talks to, on 127.0.0.1, in their wire
formats: Telegram's sendMessage, Binance USD-M klines, Hyperliquid's info
endpoint (candleSnapshot, userFillsByTime, userFunding,
userNonFundingLedgerUpdates, portfolio) and the scan service's nachrechnen.

Tests fill in the data, script failures per route (`stoerung`) and read what
arrived (`anfragen`, `nachrichten`). Run as a script (PORT_FILE LOG_FILE) it
serves until killed and appends every Telegram message to LOG_FILE as a JSON line.
"""
import json
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FILLS_SEITE = 2000
FUNDING_SEITE = 500
KLINES_HOECHSTENS = 1500


def binance_zeile(t, o, h, l, c, laenge):
    """A kline row as Binance sends it: numbers as decimal texts, times as integers."""
    return [t, "%.8f" % o, "%.8f" % h, "%.8f" % l, "%.8f" % c, "12.345", t + laenge - 1, "1000.0", 10,
            "6.0", "600.0", "0"]


def hl_kerze(t, o, h, l, c, laenge, coin="BTC", intervall="1h"):
    return {"t": t, "T": t + laenge - 1, "s": coin, "i": intervall, "o": "%g" % o, "c": "%g" % c,
            "h": "%g" % h, "l": "%g" % l, "v": "1.0", "n": 3}


class DatenDienst:
    def __init__(self):
        self.lock = threading.Lock()
        self.klines = []          # Binance rows, any order
        self.hl_kerzen = []       # Hyperliquid candle objects
        self.fills = []           # Hyperliquid fills of the account
        self.fills_neueste_zuerst = False  # a reply holds the window's newest fills, newest first
        self.funding = []         # Hyperliquid funding entries
        self.kontobuch = []       # userNonFundingLedgerUpdates entries
        self.portfolio = []       # portfolio reply
        self.scan = {"ok": True, "trades": []}  # reply, or callable(body) -> reply
        self.stoerung = {}        # route -> list of failures used in turn: status code or "kaputt"
        self.anfragen = []        # (route, path, headers, body)
        self.nachrichten = []     # Telegram: {"token", "chat_id", "text"}
        self.protokoll = None     # file that Telegram messages are appended to
        self.server = None

    # --- life ------------------------------------------------------------------------

    def starten(self):
        dienst = self

        class Bearbeiter(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                dienst._bearbeiten(self, None)

            def do_POST(self):
                laenge = int(self.headers.get("Content-Length") or 0)
                dienst._bearbeiten(self, self.rfile.read(laenge))

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Bearbeiter)
        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.02}, daemon=True).start()
        return self

    def stoppen(self):
        self.server.shutdown()
        self.server.server_close()

    @property
    def basis(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def routen_anfragen(self, route):
        return [a for a in self.anfragen if a[0] == route]

    # --- answers ----------------------------------------------------------------------

    def _senden(self, h, status, koerper):
        daten = koerper if isinstance(koerper, bytes) else json.dumps(koerper).encode()
        h.send_response(status)
        h.send_header("Content-Type", "application/json")
        h.send_header("Content-Length", str(len(daten)))
        h.end_headers()
        h.wfile.write(daten)

    def _bearbeiten(self, h, roh):
        teile = urllib.parse.urlsplit(h.path)
        route, koerper, antwort = None, None, None
        try:
            if teile.path.startswith("/bot") and teile.path.endswith("/sendMessage") and roh is not None:
                route = "telegram"
                koerper = {k: v[0] for k, v in urllib.parse.parse_qs(roh.decode("utf-8")).items()}
            elif teile.path == "/fapi/v1/klines":
                route = "klines"
                koerper = {k: v[0] for k, v in urllib.parse.parse_qs(teile.query).items()}
            elif teile.path == "/info" and roh is not None:
                koerper = json.loads(roh)
                route = koerper.get("type")
            elif teile.path == "/scan/v1/nachrechnen" and roh is not None:
                route = "nachrechnen"
                koerper = json.loads(roh)
        except ValueError:
            return self._senden(h, 400, {"error": "bad body"})
        with self.lock:
            self.anfragen.append((route, h.path, dict(h.headers), koerper))
            stoerung = self.stoerung.get(route) or []
            fehler = stoerung.pop(0) if stoerung else None
        if route is None:
            return self._senden(h, 404, {"error": "unknown route"})
        if fehler == "kaputt":
            return self._senden(h, 200, b"{not json")
        if fehler is not None:
            return self._senden(h, fehler, {"ok": False, "error_code": fehler, "description": "gestoert"})
        bearbeiter = getattr(self, "_" + str(route).replace("userNonFundingLedgerUpdates", "kontobuch"), None)
        if bearbeiter is None:
            return self._senden(h, 422, b"Failed to deserialize the JSON body into the target type")
        antwort = bearbeiter(koerper, h.path)
        if isinstance(antwort, tuple):
            return self._senden(h, antwort[0], antwort[1])
        self._senden(h, 200, antwort)

    def _telegram(self, koerper, pfad):
        token = urllib.parse.unquote(pfad.split("/")[1][3:])
        eintrag = {"token": token, "chat_id": koerper.get("chat_id"), "text": koerper.get("text")}
        with self.lock:
            self.nachrichten.append(eintrag)
            if self.protokoll:
                with open(self.protokoll, "a", encoding="utf-8") as datei:
                    datei.write(json.dumps(eintrag, ensure_ascii=False) + "\n")
        return {"ok": True, "result": {"message_id": len(self.nachrichten), "text": eintrag["text"]}}

    def _klines(self, q, pfad):
        if "symbol" not in q or "interval" not in q:
            return 400, {"code": -1102, "msg": "Mandatory parameter was not sent."}
        ab = int(q.get("startTime", 0))
        bis = int(q.get("endTime", 2 ** 62))
        limit = min(int(q.get("limit", 500)), KLINES_HOECHSTENS)
        zeilen = sorted((z for z in self.klines if ab <= z[0] <= bis), key=lambda z: z[0])
        return zeilen[:limit]

    def _candleSnapshot(self, koerper, pfad):
        req = koerper.get("req") or {}
        # Hyperliquid keeps only the latest 5000 candles.
        return [k for k in sorted(self.hl_kerzen, key=lambda k: k["t"])
                if req.get("startTime", 0) <= k["t"] <= req.get("endTime", 2 ** 62)][-5000:]

    @staticmethod
    def _ab(eintraege, koerper, groesse):
        ab = koerper.get("startTime", 0)
        bis = koerper.get("endTime") or 2 ** 62
        return sorted((e for e in eintraege if ab <= e["time"] <= bis), key=lambda e: e["time"])[:groesse]

    def _userFillsByTime(self, koerper, pfad):
        # Hyperliquid promises no order within a reply.
        if self.fills_neueste_zuerst:
            alle = self._ab(self.fills, koerper, len(self.fills))
            return list(reversed(alle))[:FILLS_SEITE]
        return self._ab(self.fills, koerper, FILLS_SEITE)

    def _userFunding(self, koerper, pfad):
        return self._ab(self.funding, koerper, FUNDING_SEITE)

    def _kontobuch(self, koerper, pfad):
        return self._ab(self.kontobuch, koerper, 2000)

    def _portfolio(self, koerper, pfad):
        return self.portfolio

    def _nachrechnen(self, koerper, pfad):
        return self.scan(koerper) if callable(self.scan) else self.scan


if __name__ == "__main__":
    dienst = DatenDienst()
    dienst.protokoll = sys.argv[2]
    dienst.starten()
    with open(sys.argv[1] + ".neu", "w") as datei:
        datei.write(str(dienst.server.server_address[1]))
    import os
    os.replace(sys.argv[1] + ".neu", sys.argv[1])
    threading.Event().wait()
