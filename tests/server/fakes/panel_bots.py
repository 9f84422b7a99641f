"""Two real bots for the control panel's page tests, each served by uvicorn from
a bot folder of its own, both trading on one fake Hyperliquid (BTC at 50,000 and
ETH at 3,000, 1000 USDC on the test key's account):

    /usr/bin/python3 panel_bots.py FOLDER

writes FOLDER/dienste.json ({"hyperliquid": url, "bots": {slug: port}}) once
all answer, and ends both on SIGTERM. While the file
FOLDER/halten exists, an order waits at the fake exchange (FOLDER/auftrag marks
its arrival) until the file is gone."""
import json
import os
import signal
import sys
import time

HIER = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.dirname(HIER), os.path.join(os.path.dirname(HIER), "stubs")]

from eth_account import Account  # noqa: E402
from fakes.bot_umgebung import SCHLUESSEL  # noqa: E402
from fakes.hyperliquid_fake import HyperliquidFake  # noqa: E402
from fakes.telegram_fake import TelegramFake  # noqa: E402
from fakes.webhook_umgebung import WebhookDienst, ordner_anlegen  # noqa: E402

BOTS = (
    ("btcbot", dict(symbol="BTC", signal_symbol="BTCUSDT", expected_timeframe="60", leverage=5)),
    ("ethbot", dict(symbol="ETH", signal_symbol="ETHUSDT", expected_timeframe="240", leverage=3,
                    margin_mode="cross", sl_pct=4.0)),
)

ordner = os.path.abspath(sys.argv[1])
halten = os.path.join(ordner, "halten")
angekommen = os.path.join(ordner, "auftrag")

fake = HyperliquidFake()
welt = fake.welt
welt.markt("BTC", 3, mid=50000.0)
welt.markt("ETH", 2, mid=3000.0)
welt.konto(Account.from_key(SCHLUESSEL).address).spot["USDC"] = {"total": 1000.0, "hold": 0.0}
echt = welt._exchange


def haltend(anfrage):
    if anfrage["action"]["type"] == "order" and os.path.exists(halten):
        open(angekommen, "w").close()
        welt.lock.release()
        try:
            while os.path.exists(halten):
                time.sleep(0.02)
        finally:
            welt.lock.acquire()
    return echt(anfrage)


welt._exchange = haltend
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
telegram = TelegramFake()
dienste = []
try:
    for slug, werte in BOTS:
        bot_ordner = os.path.join(ordner, slug)
        ordner_anlegen(bot_ordner, slug=slug, zirpel_adressen=[], telegram_token="", telegram_chat_id="", **werte)
        dienste.append((slug, WebhookDienst(bot_ordner, telegram.url, fake.url, pause=1.0)))
    stand = {"hyperliquid": fake.url, "bots": {slug: d.port for slug, d in dienste}}
    with open(os.path.join(ordner, "dienste.json.neu"), "w") as datei:
        json.dump(stand, datei)
    os.replace(os.path.join(ordner, "dienste.json.neu"), os.path.join(ordner, "dienste.json"))
    while True:
        signal.pause()
finally:
    for _, dienst in dienste:
        dienst.stoppen()
