#!/usr/bin/env python3
"""p95 of GET /status of the bot web service under uvicorn, idle against while
a stand-in order holds the trade lock for 3 s, in the same run.

    /usr/bin/python3 bench/webhook_status.py [hold-seconds] [rounds]

Not run by the tests. The order waits at the fake Hyperliquid; status requests
go one after another over one kept-alive connection. Goal: busy p95 <= 1.5 x
idle p95."""
import http.client
import json
import os
import statistics
import sys
import tempfile
import threading
import time

HIER = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HIER, "..", "tests", "server"),
                os.path.join(HIER, "..", "tests", "server", "stubs"),
                os.path.join(HIER, "..", "server")]

from eth_account import Account  # noqa: E402
from fakes.bot_umgebung import SCHLUESSEL  # noqa: E402
from fakes.hyperliquid_fake import HyperliquidFake  # noqa: E402
from fakes.telegram_fake import TelegramFake  # noqa: E402
from fakes.webhook_umgebung import WebhookDienst, ordner_anlegen  # noqa: E402

KOPF = {"X-Control-Secret": "geheim"}


def p95(werte):
    return statistics.quantiles(werte, n=20)[18]


def messen(verbindung, bis=None, anzahl=None):
    zeiten = []
    while (bis is None or time.monotonic() < bis) and (anzahl is None or len(zeiten) < anzahl):
        start = time.perf_counter()
        verbindung.request("GET", "/btc-bot/status", headers=KOPF)
        antwort = verbindung.getresponse()
        antwort.read()
        zeiten.append(time.perf_counter() - start)
        assert antwort.status == 200
    return zeiten


def main():
    halten = float(sys.argv[1]) if len(sys.argv) > 1 else 3.0
    runden = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    hl, tg = HyperliquidFake(), TelegramFake()
    welt = hl.welt
    welt.markt("BTC", 3, mid=50000.0)
    welt.konto(Account.from_key(SCHLUESSEL).address).spot["USDC"] = {"total": 1000.0, "hold": 0.0}
    im_auftrag = threading.Event()
    echt = welt._exchange

    def langsam(anfrage):
        if anfrage["action"]["type"] == "order" and "trigger" not in anfrage["action"]["orders"][0]["t"]:
            im_auftrag.set()
            welt.lock.release()
            try:
                time.sleep(halten)
            finally:
                welt.lock.acquire()
        return echt(anfrage)
    welt._exchange = langsam

    with tempfile.TemporaryDirectory() as tmp:
        ordner = os.path.join(tmp, "btc-bot")
        ordner_anlegen(ordner, zirpel_adressen=[])
        dienst = WebhookDienst(ordner, tg.url, hl.url, pause=3600)
        try:
            verbindung = http.client.HTTPConnection("127.0.0.1", dienst.port, timeout=30)
            messen(verbindung, anzahl=50)  # warm-up
            dienst.anfrage("POST", "/btc-bot/control", {"secret": "geheim", "action": "start"})
            for runde in range(runden):
                ruhig = messen(verbindung, bis=time.monotonic() + halten)
                im_auftrag.clear()
                seite = "long" if runde % 2 == 0 else "short"
                ergebnis = {}
                faden = threading.Thread(target=lambda: ergebnis.update(
                    r=dienst.anfrage("POST", "/btc-bot/control", {"secret": "geheim", "action": seite})))
                faden.start()
                im_auftrag.wait(30)
                belegt = messen(verbindung, bis=time.monotonic() + halten * 0.9)
                faden.join(60)
                verhaeltnis = p95(belegt) / p95(ruhig)
                print(json.dumps({"runde": runde + 1, "idle_n": len(ruhig), "idle_p95_ms": round(p95(ruhig) * 1000, 3),
                                  "busy_n": len(belegt), "busy_p95_ms": round(p95(belegt) * 1000, 3),
                                  "ratio": round(verhaeltnis, 3), "goal": "<= 1.5",
                                  "trade": ergebnis["r"][1].get("ergebnis", {}).get("status")}))
        finally:
            dienst.stoppen()
            hl.stoppen()
            tg.stoppen()


if __name__ == "__main__":
    main()
