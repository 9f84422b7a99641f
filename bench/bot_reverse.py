#!/usr/bin/env python3
"""Time of a reverse on Hyperliquid: the one-order path against the safe path
(close, confirm, open), every request to the fake exchange taking 100 ms.

    /usr/bin/python3 bench/bot_reverse.py [latency-ms] [runs]

Not run by the tests. "turned" is the time until the exchange shows the new
side, "call" the whole call; the fixed wait before reading the new position
back is the same in both paths and left out. Goal: one order <= 0.5 x safe."""
import os
import statistics
import sys
import tempfile
import time

HIER = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HIER, "..", "tests", "server"),
                os.path.join(HIER, "..", "tests", "server", "stubs"),
                os.path.join(HIER, "..", "server")]

from eth_account import Account  # noqa: E402
from fakes.bot_umgebung import SCHLUESSEL, bot_laden  # noqa: E402
from fakes.hyperliquid_fake import HyperliquidFake  # noqa: E402
from fakes.telegram_fake import TelegramFake  # noqa: E402

ADRESSE = Account.from_key(SCHLUESSEL).address


def sicherer_weg(bot):
    with bot.handel_sperre:
        position = bot.get_position()
        menge = abs(float(position["szi"]))
        return bot._reverse_sicher("LONG", "SHORT", False, menge)


def lauf(weg, latenz, telegram):
    hl = HyperliquidFake()
    os.environ["FAKEROOT_HYPERLIQUID_URL"] = hl.url
    welt = hl.welt
    welt.markt("BTC", 2, mid=50000.0)
    welt.konto(ADRESSE).spot["USDC"] = {"total": 1000.0, "hold": 0.0}
    welt.position(ADRESSE, "BTC", 0.08, 50000.0)
    with tempfile.TemporaryDirectory() as ordner:
        bot = bot_laden(os.path.join(ordner, "bot"), telegram.url)
        bot._schlafen = time.sleep
        bot.WARTE_NACH_ORDER = 0.0
        welt.latenz = latenz
        start = time.monotonic()
        ergebnis = bot.reverse_position() if weg == "one order" else sicherer_weg(bot)
        ende = time.monotonic()
    hl.stoppen()
    gedreht = min(t for t, _, _, szi in welt.verlauf if szi < 0)
    assert ergebnis["status"] == "Reverse zu SHORT abgeschlossen", ergebnis
    return gedreht - start, ende - start, len(welt.anfragen)


def main():
    latenz = float(sys.argv[1]) / 1000 if len(sys.argv) > 1 else 0.1
    laeufe = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    telegram = TelegramFake()
    werte = {}
    for weg in ("one order", "safe path"):
        messungen = [lauf(weg, latenz, telegram) for _ in range(laeufe)]
        werte[weg] = [statistics.median(m[i] for m in messungen) for i in range(3)]
        gedreht, ruf, anfragen = werte[weg]
        print("%-10s turned %6.0f ms   call %6.0f ms   requests %d"
              % (weg, gedreht * 1000, ruf * 1000, anfragen))
    telegram.stoppen()
    print("one order / safe path: turned %.2f x, call %.2f x (goal <= 0.50 x)"
          % (werte["one order"][0] / werte["safe path"][0], werte["one order"][1] / werte["safe path"][1]))


if __name__ == "__main__":
    main()
