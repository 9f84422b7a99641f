"""A fake Hyperliquid as a process of its own (for the throw-away server root):
a BTC market at 50,000, 1000 USDC on the test key's account; an order waits,
once it has arrived, until the release file exists.

    /usr/bin/python3 hl_dienst.py URL_FILE ARRIVED_FILE RELEASE_FILE"""
import os
import sys
import time

HIER = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.dirname(HIER), os.path.join(os.path.dirname(HIER), "stubs")]

from eth_account import Account  # noqa: E402
from fakes.bot_umgebung import SCHLUESSEL  # noqa: E402
from fakes.hyperliquid_fake import HyperliquidFake  # noqa: E402

url_datei, angekommen, freigabe = sys.argv[1:4]
fake = HyperliquidFake()
welt = fake.welt
welt.markt("BTC", 3, mid=50000.0)
welt.konto(Account.from_key(SCHLUESSEL).address).spot["USDC"] = {"total": 1000.0, "hold": 0.0}
echt = welt._exchange


def warten_auf_freigabe(anfrage):
    if anfrage["action"]["type"] == "order":
        open(angekommen, "w").close()
        welt.lock.release()
        try:
            while not os.path.exists(freigabe):
                time.sleep(0.02)
        finally:
            welt.lock.acquire()
    return echt(anfrage)


welt._exchange = warten_auf_freigabe
with open(url_datei + ".neu", "w") as datei:
    datei.write(fake.url)
os.replace(url_datei + ".neu", url_datei)
while True:
    time.sleep(3600)
