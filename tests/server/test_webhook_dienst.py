"""The bot web service as the unit runs it: uvicorn serving webhook:app from a
bot folder, the SDK stand-in against a fake Hyperliquid, two fake relays
sealing with test keys, a fake Telegram; heartbeat and relay every 50 ms."""
import json
import os
import socket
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


# --- request bodies and the lockout on the port itself ----------------------------------------

def resident_kib(pid):
    with open("/proc/%d/status" % pid, encoding="ascii") as datei:
        for zeile in datei:
            if zeile.startswith("VmRSS:"):
                return int(zeile.split()[1])
    raise AssertionError("no VmRSS")


def roh_anfrage(port, kopf, koerper_teile=()):
    """Sends a request head, then the body pieces from a thread of their own
    (stopping when the service closes), and answers (status line, the raw reply)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    try:
        s.sendall(kopf.encode("latin-1"))

        def senden():
            try:
                for teil in koerper_teile:
                    s.sendall(teil)
            except OSError:
                pass
        faden = threading.Thread(target=senden, daemon=True)
        faden.start()
        antwort = b""
        while b"\r\n\r\n" not in antwort:
            teil = s.recv(65536)
            if not teil:
                break
            antwort += teil
        faden.join(60)
        return antwort.split(b"\r\n", 1)[0].decode("latin-1"), antwort
    finally:
        s.close()


def post_kopf(port, laenge=None, **felder):
    zeilen = ["POST /btc-bot/control HTTP/1.1", "Host: 127.0.0.1:%d" % port, "Content-Type: application/json"]
    zeilen.append("Content-Length: %d" % laenge if laenge is not None else "Transfer-Encoding: chunked")
    zeilen.extend("%s: %s" % (k.replace("_", "-"), v) for k, v in felder.items())
    return "\r\n".join(zeilen) + "\r\n\r\n"


def test_200_mb_without_a_password_are_refused_unread_and_a_body_over_64_kib_gets_413(welt):
    dienst = welt.starten()
    port = dienst.port
    vorher = resident_kib(dienst.prozess.pid)
    mb = b"x" * (1 << 20)
    status, _ = roh_anfrage(port, post_kopf(port, 200 << 20), (mb for _ in range(200)))
    assert status == "HTTP/1.1 401 Unauthorized"
    assert resident_kib(dienst.prozess.pid) - vorher < 8 * 1024

    # the announced length alone answers: no byte of the body is waited for
    status, _ = roh_anfrage(port, post_kopf(port, 200 << 20))
    assert status == "HTTP/1.1 401 Unauthorized"
    passwort = {"X_Control_Secret": "gehéim".encode("utf-8").decode("latin-1")}
    status, _ = roh_anfrage(port, post_kopf(port, 200 << 20, **passwort))
    assert status == "HTTP/1.1 413 Request Entity Too Large"

    koerper = json.dumps({"secret": "gehéim", "action": "start", "fuell": "x" * (65 << 10)}).encode("utf-8")
    status, _ = roh_anfrage(port, post_kopf(port, len(koerper), **passwort), [koerper])
    assert status == "HTTP/1.1 413 Request Entity Too Large"
    stuecke = [b"%x\r\n%s\r\n" % (len(koerper[i:i + 8192]), koerper[i:i + 8192]) for i in range(0, len(koerper), 8192)]
    status, _ = roh_anfrage(port, post_kopf(port, **passwort), stuecke + [b"0\r\n\r\n"])
    assert status == "HTTP/1.1 413 Request Entity Too Large"
    assert resident_kib(dienst.prozess.pid) - vorher < 8 * 1024

    klein = json.dumps({"secret": "gehéim", "action": "start"}).encode("utf-8")
    status, _ = roh_anfrage(port, post_kopf(port, **passwort), [b"%x\r\n%s\r\n0\r\n\r\n" % (len(klein), klein)])
    assert status == "HTTP/1.1 200 OK"
    assert lesen(os.path.join(welt.ordner, "status.json"))["running"] is True


def test_five_wrong_tries_straight_at_the_port_lock_it_and_the_web_servers_senders_stay_apart(welt):
    dienst = welt.starten()
    for _ in range(5):
        assert dienst.anfrage("GET", "/btc-bot/status", kopf={"X-Control-Secret": "falsch"})[0] == 401
    assert dienst.anfrage("GET", "/btc-bot/status", kopf=KOPF)[0] == 401
    assert dienst.anfrage("POST", "/btc-bot/control", {"secret": "gehéim", "action": "start"})[1] == \
        {"status": "unauthorized"}
    weitergereicht = dict(KOPF, **{"X-Real-IP": "198.51.100.20"})
    assert dienst.anfrage("GET", "/btc-bot/status", kopf=weitergereicht)[0] == 200
