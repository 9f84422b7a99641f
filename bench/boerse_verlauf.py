#!/usr/bin/env python3
"""Cost of reading a bot's fills from an exchange: the whole history from the
epoch against the last 30 days, with every stand-in query taking 50 ms.

    /usr/bin/python3 bench/boerse_verlauf.py [latency-ms]

Not run by the tests; prints queries and wall time of both reads."""
import os
import sys
import time

HIER = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HIER, "..", "tests", "server", "stubs"), os.path.join(HIER, "..", "server")]

import boerse  # noqa: E402
from ccxt.welt import markt, neue_welt  # noqa: E402

TAG = 86400000


def lauf(von_tage, latenz):
    welt = neue_welt()
    jetzt = int(time.time() * 1000)
    welt.uhr = lambda: jetzt
    welt.maerkte = [markt("BTC", "USDT")]
    # a bot trading twice a day for the last 30 days, flat now
    welt.trades = [{"id": "t%d" % i, "timestamp": jetzt - 30 * TAG + i * TAG // 2 + 1,
                    "symbol": "BTC/USDT:USDT", "side": "buy" if i % 2 == 0 else "sell",
                    "amount": 0.01, "price": 60000.0 + i, "order": str(i), "fee": None, "info": {}}
                   for i in range(60)]
    welt.latenz = latenz
    b = boerse.Boerse({"boerse": "binance", "symbol": "BTC", "api_key": "k", "api_secret": "s"})
    von = 0 if von_tage is None else jetzt - von_tage * TAG
    start = time.monotonic()
    fills = b.ausfuehrungen(von)
    dauer = time.monotonic() - start
    return welt.anzahl("fetch_my_trades"), len(welt.aufrufe), dauer, len(fills)


def main():
    latenz = (float(sys.argv[1]) if len(sys.argv) > 1 else 50.0) / 1000.0
    ergebnisse = {}
    for name, tage in (("ab 0", None), ("ab jetzt - 30 Tage", 30)):
        fenster, alle, dauer, fills = lauf(tage, latenz)
        ergebnisse[name] = dauer
        print("%-20s fill queries %5d  all queries %5d  fills %3d  wall %8.2f s"
              % (name, fenster, alle, fills, dauer))
    print("ratio of wall times: %.0f" % (ergebnisse["ab 0"] / ergebnisse["ab jetzt - 30 Tage"]))


if __name__ == "__main__":
    main()
