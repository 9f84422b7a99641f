"""The bot web service as the unit runs it: uvicorn serving webhook:app from a
bot folder, the SDK stand-in against a fake Hyperliquid, two fake relays
sealing with test keys, a fake Telegram; heartbeat and relay every 50 ms."""
import json
import os
import signal
import threading
import time

import pytest
from eth_account import Account

from fakes.bot_umgebung import SCHLUESSEL
from fakes.hyperliquid_fake import HyperliquidFake
from fakes.telegram_fake import TelegramFake
from fakes.webhook_umgebung import WebhookDienst, ordner_anlegen, warten_bis
from fakes.zirpel_fake import ZirpelFake

ADRESSE = Account.from_key(SCHLUESSEL).address
MINUTE = 60000
RECHTS = {"X-Control-Secret": "geheim"}


def letzte_kerze():
    jetzt = int(time.time() * 1000)
    return jetzt - jetzt % MINUTE


@pytest.fixture
def welt(tmp_path):
    hl, tg, eins, zwei = HyperliquidFake(), TelegramFake(), ZirpelFake(), ZirpelFake()
    hl.welt.markt("BTC", 3, mid=50000.0)
    hl.welt.konto(ADRESSE).spot["USDC"] = {"total": 1000.0, "hold": 0.0}
    ordner = str(tmp_path / "btc-bot")
    ordner_anlegen(ordner, zirpel_adressen=[eins.url, zwei.url], expected_timeframe="1",
                   control_secret="gehéim")
    dienste = []

    def starten():
        dienst = WebhookDienst(ordner, tg.url, hl.url, (eins.oeffentlich, zwei.oeffentlich))
        dienste.append(dienst)
        return dienst
    w = type("Welt", (), {})()
    w.hl, w.tg, w.eins, w.zwei, w.ordner, w.starten = hl, tg, eins, zwei, ordner, starten
    yield w
    for dienst in dienste:
        dienst.stoppen()
    for fake in (hl, tg, eins, zwei):
        fake.stoppen()


def orders(hl):
    with hl.welt.lock:
        return [o for a in hl.welt.auftraege_von("order") for o in a[0]["orders"] if "trigger" not in o["t"]]


def signalabfragen(fake):
    return fake.pfade().count("/v1/signal")


def lesen(pfad):
    try:
        with open(pfad, encoding="utf-8") as datei:
            return json.load(datei)
    except (OSError, ValueError):
        return None


def meldungen(w):
    zustand = lesen(os.path.join(w.ordner, "status.json")) or {}
    return [e["msg"] for e in zustand.get("log") or []]


KOPF = {"X-Control-Secret": "gehéim".encode("utf-8")}


def test_relay_signals_through_uvicorn_once_per_candle_also_across_a_crash(welt):
    w = welt
    dienst = w.starten()
    status, antwort = dienst.anfrage("GET", "/btc-bot/status", kopf=KOPF)
    assert status == 200 and antwort["running"] is False
    assert dienst.anfrage("GET", "/btc-bot/status", kopf=RECHTS)[0] == 401

    # three closed candles, oldest first, all within the accepted age
    letzte = letzte_kerze()
    alt, neu, kehrt = letzte - 2 * MINUTE, letzte - MINUTE, letzte

    # stopped: the relay's candle is recorded and ignored
    for fake in (w.eins, w.zwei):
        fake.kerze = {"kerzenschluss_ms": alt, "richtung": "LONG"}
    assert warten_bis(lambda: "Signal ignoriert (Bot gestoppt/pausiert)" in meldungen(w))
    assert orders(w.hl) == []
    assert warten_bis(lambda: dienst.anfrage("GET", "/btc-bot/status", kopf=KOPF)[1]["zirpel"] == {"angemeldet": True})

    assert dienst.anfrage("POST", "/btc-bot/control", {"secret": "gehéim", "action": "start"})[1]["status"] == \
        "Bot gestartet"
    for fake in (w.eins, w.zwei):
        fake.kerze = {"kerzenschluss_ms": neu, "richtung": "LONG"}
    assert warten_bis(lambda: len(orders(w.hl)) == 1)
    # later passes: relay 1 again, then relay 2 alone while relay 1 fails
    eins_vorher = signalabfragen(w.eins)
    assert warten_bis(lambda: signalabfragen(w.eins) >= eins_vorher + 3)
    w.eins.stoerungen.extend(["500"] * 3)
    zwei_vorher = signalabfragen(w.zwei)
    assert warten_bis(lambda: signalabfragen(w.zwei) >= zwei_vorher + 3)
    assert len(orders(w.hl)) == 1
    assert w.hl.welt.szi(ADRESSE, "BTC") > 0
    assert warten_bis(lambda: dienst.anfrage("GET", "/btc-bot/status", kopf=KOPF)[1]["position"] == "LONG")

    # a crash in the middle of the next candle's order
    def absturz(welt_, aktion, konto):
        os.kill(dienst.prozess.pid, signal.SIGKILL)
        return {"status": "err", "response": "weg"}
    w.hl.welt.antworten["order"] = [absturz]
    for fake in (w.eins, w.zwei):
        fake.kerze = {"kerzenschluss_ms": kehrt, "richtung": "SHORT"}
    assert warten_bis(lambda: dienst.prozess.poll() is not None)
    assert lesen(os.path.join(w.ordner, "zirpel_stand.json")) == {"kerzenschluss_ms": kehrt, "richtung": "SHORT"}
    vorher = len(w.hl.welt.auftraege_von("order"))

    wieder = w.starten()
    assert warten_bis(lambda: "btc-bot: Bot (neu) gestartet – Status: online (unverändert übernommen)"
                      in w.tg.texte())
    eins_vorher = signalabfragen(w.eins)
    assert warten_bis(lambda: signalabfragen(w.eins) >= eins_vorher + 5)
    assert len(w.hl.welt.auftraege_von("order")) == vorher
    assert wieder.anfrage("GET", "/btc-bot/status", kopf=KOPF)[1]["running"] is True


def test_status_is_answered_while_a_trade_holds_the_lock(welt):
    w = welt
    frei = threading.Event()
    im_auftrag = threading.Event()
    echt = w.hl.welt._exchange

    def langsam(anfrage):
        if anfrage["action"]["type"] == "order":
            im_auftrag.set()
            w.hl.welt.lock.release()      # the fake answers other requests meanwhile
            try:
                frei.wait(30)
            finally:
                w.hl.welt.lock.acquire()
        return echt(anfrage)
    w.hl.welt._exchange = langsam
    dienst = w.starten()
    dienst.anfrage("POST", "/btc-bot/control", {"secret": "gehéim", "action": "start"})
    ergebnis = {}
    faden = threading.Thread(target=lambda: ergebnis.update(
        long=dienst.anfrage("POST", "/btc-bot/control", {"secret": "gehéim", "action": "long"})))
    faden.start()
    try:
        assert im_auftrag.wait(30)
        for _ in range(5):
            status, antwort = dienst.anfrage("GET", "/btc-bot/status", kopf=KOPF)
            assert status == 200 and antwort["running"] is True
        status, antwort = dienst.anfrage("POST", "/btc-bot/control", {"secret": "gehéim", "action": "pause"})
        assert antwort["status"] == "Bot pausiert"
        assert "long" not in ergebnis
    finally:
        frei.set()
        faden.join(30)
    assert ergebnis["long"][1]["ergebnis"]["status"] == "eroeffnet"
