"""Fixtures of the in-process web service tests: a fake Hyperliquid with a BTC
market and 1000 USDC, a fake Telegram, and `laden(**settings)` giving the
service with its routes through TestClient (threads switched off) and an
injected clock."""
import base64
import calendar
import json

import pytest
from eth_account import Account
from starlette.testclient import TestClient

from .bot_umgebung import SCHLUESSEL
from .hyperliquid_fake import HyperliquidFake
from .telegram_fake import TelegramFake
from .webhook_umgebung import webhook_laden

ADRESSE = Account.from_key(SCHLUESSEL).address
START = calendar.timegm((2027, 1, 15, 8, 0, 0))  # 2027-01-15T08:00:00Z
RECHTS = {"X-Control-Secret": "geheim"}


def basic(text):
    return "Basic " + base64.b64encode(text.encode("utf-8")).decode("ascii")


@pytest.fixture
def hl(monkeypatch):
    fake = HyperliquidFake()
    monkeypatch.setenv("FAKEROOT_HYPERLIQUID_URL", fake.url)
    w = fake.welt
    w.markt("BTC", 3, mid=50000.0)
    w.konto(ADRESSE).spot["USDC"] = {"total": 1000.0, "hold": 0.0}
    yield fake
    fake.stoppen()


@pytest.fixture
def tg():
    fake = TelegramFake()
    yield fake
    fake.stoppen()


class Dienst(object):
    def __init__(self, bot, wh, client, uhr):
        self.bot, self.wh, self.client, self.uhr = bot, wh, client, uhr

    def status_datei(self):
        with open(self.wh.STATUS_DATEI, encoding="utf-8") as datei:
            return json.load(datei)

    def steuern(self, action, **mehr):
        body = {"secret": "geheim", "action": action}
        body.update(mehr)
        return self.client.post("/btc-bot/control", json=body)

    def status(self, **kopf):
        return self.client.get("/btc-bot/status", headers=kopf or RECHTS)

    def meldungen(self):
        return [(e["msg"], e["type"]) for e in self.status_datei()["log"]]


@pytest.fixture
def laden(tmp_path, tg, hl, monkeypatch):
    monkeypatch.setenv("KORVEX_OHNE_HERZSCHLAG", "1")
    monkeypatch.setenv("KORVEX_OHNE_ZIRPEL", "1")
    offen = []

    def laden(**einstellung):
        bot, wh = webhook_laden(str(tmp_path / "bot"), tg.url, monkeypatch, **einstellung)
        uhr = [float(START)]
        wh._jetzt = lambda: uhr[0]
        client = TestClient(wh.app, raise_server_exceptions=False)
        client.__enter__()
        offen.append(client)
        return Dienst(bot, wh, client, uhr)
    yield laden
    for client in offen:
        client.__exit__(None, None, None)


@pytest.fixture
def d(laden):
    return laden()
