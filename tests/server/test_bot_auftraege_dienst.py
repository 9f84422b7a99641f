"""Order answers through the bot web service as the unit runs it (uvicorn in a
process of its own, the SDK stand-in against the fake Hyperliquid): what each
answer of the exchange makes the bot answer and tell the trader."""
import time

import pytest
from eth_account import Account

from fakes.bot_umgebung import SCHLUESSEL
from fakes.hyperliquid_fake import HyperliquidFake
from fakes.telegram_fake import TelegramFake
from fakes.webhook_umgebung import WebhookDienst, ordner_anlegen, warten_bis

ADRESSE = Account.from_key(SCHLUESSEL).address
GEHEIM = "geheim"
ZEITLIMIT = 2.0


def _statuses(*eintraege):
    return {"status": "ok", "response": {"type": "order", "data": {"statuses": list(eintraege)}}}


@pytest.fixture(scope="module")
def umgebung(tmp_path_factory):
    hl, tg = HyperliquidFake(), TelegramFake()
    welt = hl.welt
    welt.markt("BTC", 3, mid=50000.0)
    welt.konto(ADRESSE).spot["USDC"] = {"total": 1000.0, "hold": 0.0}
    ordner = str(tmp_path_factory.mktemp("dienst") / "btc-bot")
    ordner_anlegen(ordner, sl_pct=2.0, zirpel_adressen=[])
    dienst = WebhookDienst(ordner, tg.url, hl.url, pause=0.5,
                           umgebung={"KORVEX_TEST_ZEITLIMIT": str(ZEITLIMIT)})
    yield hl, tg, dienst
    dienst.stoppen()
    hl.stoppen()
    tg.stoppen()


def steuern(dienst, aktion):
    status, antwort = dienst.anfrage("POST", "/btc-bot/control", {"secret": GEHEIM, "action": aktion})
    assert status == 200, antwort
    return antwort


def neue_notizen(tg, vorher):
    """The notices since `vorher`, without the signal receipt the service adds."""
    return [t for t in tg.texte()[vorher:] if not t.startswith("Signal empfangen: ")]


def _zuruecksetzen(welt):
    with welt.lock:
        welt.konto(ADRESSE).positionen.clear()
        welt.antworten.clear()
        welt.fuellungen[:] = []
        welt.halten[:] = []


def _offen(welt, szi):
    with welt.lock:
        welt.position(ADRESSE, "BTC", szi, 50000.0)


# (action, position before, scripted order answers, fills, status, notices)
FAELLE = [
    ("long", None, [], [], "eroeffnet",
     ["LONG eröffnet | Kapital: 800.0 $\nLONG BTC @ 50000.0\nMenge: 0.08 BTC\nHebel: 5x | SL: 49000.0 (-2.0%)"]),
    ("long", None, [_statuses({"resting": {"oid": 77}})], [], "Order abgelehnt",
     ["FEHLER: Order nicht ausgeführt! Signal: LONG | Antwort: {'resting': {'oid': 77}}"]),
    ("long", None, [_statuses({"error": "Insufficient margin to place order. asset=0"})], [], "Order abgelehnt",
     ["FEHLER: Order nicht ausgeführt! Signal: LONG | Antwort: Insufficient margin to place order. asset=0"]),
    ("short", None, [_statuses({"error": "Order must have minimum value of $10. asset=0"})], [],
     "Order abgelehnt",
     ["FEHLER: Order nicht ausgeführt! Signal: SHORT | Antwort: Order must have minimum value of $10. asset=0"]),
    # the IoC finds nothing to match: the fake's own answer
    ("long", None, [], [0.0], "Order abgelehnt",
     ["FEHLER: Order nicht ausgeführt! Signal: LONG | Antwort: Order could not immediately match against "
      "any resting orders. asset=0"]),
    # the opening fills, the stop is refused inside the statuses
    ("long", None, [None, _statuses({"error": "Insufficient margin to place order. asset=0"})], [], "eroeffnet",
     ["WARNUNG: Stop-Loss konnte nicht gesetzt werden! Fehler: Insufficient margin to place order. asset=0",
      "LONG eröffnet | Kapital: 800.0 $\nLONG BTC @ 50000.0\nMenge: 0.08 BTC\nHebel: 5x | SL FEHLER – manuell prüfen!"]),
    ("haelfte_schliessen", 0.03, [], [0.0], "Fehler beim Schliessen",
     ["FEHLER beim Schließen der LONG-Position: Order could not immediately match against any resting orders. "
      "asset=0"]),
    ("haelfte_schliessen", -0.03, [], [], "Haelfte geschlossen",
     ["BTC: Hälfte der SHORT-Position geschlossen (0.015). Die andere Hälfte läuft weiter."]),
    ("stop", None, [], [], "keine offene Position", []),
    ("stop", 0.02, [_statuses({"error": "Order could not immediately match against any resting orders. asset=0"})],
     [], "Fehler beim Schliessen (nicht bestaetigt)",
     ["FEHLER: Schließen der LONG-Position nicht bestätigt! Antwort: Order could not immediately match against "
      "any resting orders. asset=0"]),
]


@pytest.mark.parametrize("aktion,vorher,antworten,fuellungen,status,notizen", FAELLE)
def test_each_order_answer_gives_its_notice(umgebung, aktion, vorher, antworten, fuellungen, status, notizen):
    hl, tg, dienst = umgebung
    welt = hl.welt
    _zuruecksetzen(welt)
    if vorher is not None:
        _offen(welt, vorher)
    with welt.lock:
        welt.antworten["order"] = list(antworten)
        welt.fuellungen[:] = list(fuellungen)
    assert steuern(dienst, "start")["status"] == "Bot gestartet"
    gesehen = len(tg.texte())
    antwort = steuern(dienst, aktion)
    if aktion in ("long", "short"):
        ergebnis = antwort["ergebnis"]["status"]
    elif aktion == "stop":
        ergebnis = antwort["close"]
    else:
        ergebnis = antwort["status"]
    assert ergebnis == status
    assert neue_notizen(tg, gesehen) == notizen


def test_a_held_order_call_ends_with_the_failure_notice_and_the_next_signal_trades(umgebung):
    hl, tg, dienst = umgebung
    welt = hl.welt
    _zuruecksetzen(welt)
    with welt.lock:
        welt.halten[:] = [ZEITLIMIT * 4]
    assert steuern(dienst, "start")["status"] == "Bot gestartet"
    gesehen = len(tg.texte())
    anfang = time.monotonic()
    antwort = steuern(dienst, "long")
    dauer = time.monotonic() - anfang
    assert antwort["ergebnis"] == {"status": "Fehler beim Oeffnen"}
    # Cut off at the limit: the held answer would only have come after four limits.
    assert ZEITLIMIT <= dauer < ZEITLIMIT * 4, dauer
    notizen = neue_notizen(tg, gesehen)
    assert len(notizen) == 1 and notizen[0].startswith("FEHLER beim Öffnen der LONG-Position: ")
    assert "timed out" in notizen[0]
    # the lock was given back: the next signal is handled at once
    gesehen = len(tg.texte())
    assert steuern(dienst, "long")["ergebnis"]["status"] == "eroeffnet"
    assert warten_bis(lambda: welt.szi(ADRESSE, "BTC") == 0.08)
    assert neue_notizen(tg, gesehen)[0].startswith("LONG eröffnet | Kapital: 800.0 $")
