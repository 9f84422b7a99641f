"""Starts the bot web service from a bot folder under uvicorn, as the unit does,
with the test seams set before the service starts:

    /usr/bin/python3 webhook_start.py BOT_FOLDER PORT

Environment: KORVEX_TEST_TELEGRAM (fake Telegram), KORVEX_TEST_SCHLUESSEL (the
relays' public keys, comma-separated), KORVEX_TEST_PAUSE (heartbeat and relay
period and the bot core's waits, seconds), KORVEX_TEST_ZEITLIMIT (the exchange
requests' time limit, seconds), FAKEROOT_HYPERLIQUID_URL for the SDK stand-in."""
import os
import sys

ordner = os.path.abspath(sys.argv[1])
port = int(sys.argv[2])
sys.path[:0] = [ordner, os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stubs"))]
os.chdir(ordner)

import uvicorn  # noqa: E402

import bot  # noqa: E402
import zirpel_abfrage  # noqa: E402

pause = float(os.environ.get("KORVEX_TEST_PAUSE") or "0.05")
bot.TELEGRAM_API = os.environ["KORVEX_TEST_TELEGRAM"]
bot._schlafen = lambda sekunden: None
zirpel_abfrage.OEFFENTLICH = [s for s in os.environ.get("KORVEX_TEST_SCHLUESSEL", "").split(",") if s]

zeitlimit = os.environ.get("KORVEX_TEST_ZEITLIMIT")
if zeitlimit:
    # the SDK objects exist already; they read their limit at every request
    for sdk in (bot.info, bot.exchange, bot.exchange.info):
        sdk.timeout = float(zeitlimit)

import webhook  # noqa: E402

webhook.HERZSCHLAG_PAUSE = pause
webhook.ZIRPEL_PAUSE = pause

uvicorn.run(webhook.app, host="127.0.0.1", port=port, log_level="warning")
