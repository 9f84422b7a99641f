"""The web service's relay pass in-process against two fake relays sealing with
test keys, the bot core trading at the fake Hyperliquid."""
import json
import os
import types

import pytest

import zirpel_abfrage
from fakes.webhook_fixturen import ADRESSE, d, hl, laden, tg  # noqa: F401
from fakes.webhook_umgebung import EINGABEN
from fakes.zirpel_fake import ZirpelFake, neuer_schluessel

MINUTE = 60000
JETZT = 1_800_000_000_000 + 25_000           # 25 s into a minute
LETZTE = JETZT - JETZT % MINUTE               # the last closed one-minute candle


@pytest.fixture
def relais(monkeypatch):
    eins, zwei = ZirpelFake(), ZirpelFake()
    monkeypatch.setattr(zirpel_abfrage, "OEFFENTLICH", [eins.oeffentlich, zwei.oeffentlich])
    monkeypatch.setattr(zirpel_abfrage, "time", types.SimpleNamespace(time=lambda: JETZT / 1000.0))
    yield eins, zwei
    eins.stoppen()
    zwei.stoppen()


@pytest.fixture
def z(laden, relais):
    eins, zwei = relais
    dienst = laden(zirpel_adressen=[eins.url, "", zwei.url], expected_timeframe="1")
    dienst.eins, dienst.zwei = eins, zwei
    return dienst


def kerze(fake, k=LETZTE, richtung="LONG"):
    fake.kerze = {"kerzenschluss_ms": k, "richtung": richtung}


def orders(hl):
    return [o for a in hl.welt.auftraege_von("order") for o in a[0]["orders"] if "trigger" not in o["t"]]


def stand(dienst):
    pfad = dienst.wh.ZIRPEL_STAND_DATEI
    if not os.path.exists(pfad):
        return None
    with open(pfad, encoding="utf-8") as datei:
        return json.load(datei)


def bot_log(dienst):
    with open(os.path.join(dienst.bot.BOT_DIR, "bot.log"), encoding="utf-8") as datei:
        return datei.read()


def test_stopped_ignores_then_after_start_one_position_for_a_candle_seen_twice_and_from_both(z, hl, tg):
    assert z.wh.zirpel_einmal(False) is True                     # registered, nothing to fetch yet
    assert z.eins.pfade() == ["/v1/anmelden", "/v1/signal"] and z.zwei.pfade() == ["/v1/anmelden", "/v1/signal"]
    kerze(z.eins, LETZTE - MINUTE)
    kerze(z.zwei, LETZTE - MINUTE)
    assert z.wh.zirpel_einmal(True) is True
    assert orders(hl) == [] and stand(z) == {"kerzenschluss_ms": LETZTE - MINUTE, "richtung": "LONG"}
    assert z.meldungen()[:2] == [("Signal ignoriert (Bot gestoppt/pausiert)", "warn"),
                                 ("Signal: LONG | BTCUSDT | TF: 1 | Preis: Korvex·Signal", "info")]
    z.steuern("start")
    assert z.wh.zirpel_einmal(True) is True                      # the same candle again: not acted on
    assert orders(hl) == []
    kerze(z.eins)
    kerze(z.zwei)
    assert z.wh.zirpel_einmal(True) is True
    assert len(orders(hl)) == 1 and hl.welt.szi(ADRESSE, "BTC") > 0
    assert "Signal empfangen: LONG | Zeitrahmen: 1" in tg.texte()
    z.wh.zirpel_einmal(True)                                      # second pass, relay 1
    z.eins.stoerungen.append("500")
    z.wh.zirpel_einmal(True)                                      # third pass, relay 2 answers it
    assert z.zwei.pfade().count("/v1/signal") == 2
    assert len(orders(hl)) == 1
    assert stand(z) == {"kerzenschluss_ms": LETZTE, "richtung": "LONG"}


@pytest.mark.parametrize("name,skript", [
    ("forged seal", lambda f: setattr(f, "nachher", {"richtung": "SHORT"})),
    ("sealed by a stranger", lambda f: setattr(f, "siegel_von", neuer_schluessel())),
    ("another setting", lambda f: setattr(f, "vorher", {"einstellung": "0" * 24})),
    ("another time frame", lambda f: setattr(f, "vorher", {"zeitrahmen": "5"})),
    ("1 ms off the grid", lambda f: kerze(f, LETZTE + 1)),
    ("a future close", lambda f: kerze(f, LETZTE + MINUTE)),
    ("900,001 ms old", lambda f: kerze(f, JETZT - 900001)),
])
def test_refused_signals_never_trade(z, hl, monkeypatch, name, skript):
    if name == "900,001 ms old":
        # a close on the grid exactly 900,001 ms back
        jetzt = LETZTE + 900001
        monkeypatch.setattr(zirpel_abfrage, "time", types.SimpleNamespace(time=lambda: jetzt / 1000.0))
        kerze(z.eins, LETZTE)
        kerze(z.zwei, LETZTE)
    else:
        kerze(z.eins)
        kerze(z.zwei)
        for fake in (z.eins, z.zwei):
            skript(fake)
    z.steuern("start")
    assert z.wh.zirpel_einmal(False) is True                     # the registration stands
    assert orders(hl) == [] and stand(z) is None


def test_the_edge_of_the_age_is_taken(z, hl, monkeypatch):
    jetzt = LETZTE + 900000
    monkeypatch.setattr(zirpel_abfrage, "time", types.SimpleNamespace(time=lambda: jetzt / 1000.0))
    kerze(z.eins)
    z.steuern("start")
    z.wh.zirpel_einmal(False)
    assert len(orders(hl)) == 1


def test_a_crash_in_the_order_never_fires_that_candle_again(z, hl, monkeypatch):
    z.steuern("start")
    assert z.wh.zirpel_einmal(False) is True
    kerze(z.eins)
    echt = z.bot.handle_signal
    aufrufe = []

    def absturz(signal):
        aufrufe.append(signal)
        assert stand(z) == {"kerzenschluss_ms": LETZTE, "richtung": "LONG"}   # written before acting
        raise RuntimeError("Absturz mitten im Trade")
    monkeypatch.setattr(z.bot, "handle_signal", absturz)
    assert z.wh.zirpel_einmal(True) is True                      # an error keeps the standing
    assert "Korvex·Signal Fehler: Absturz mitten im Trade" in bot_log(z)
    monkeypatch.setattr(z.bot, "handle_signal", echt)
    z.wh.zirpel_einmal(True)
    z.wh.zirpel_einmal(False)
    assert aufrufe == ["LONG"] and orders(hl) == []


def test_a_relay_error_status_registers_again_next_pass(z):
    kerze(z.eins)
    assert z.wh.zirpel_einmal(False) is True
    z.eins.vergessen()
    z.zwei.vergessen()                                            # both restarted: 404 for the signal
    assert z.wh.zirpel_einmal(True) is False
    assert z.eins.pfade()[-1] == "/v1/signal"
    assert z.wh.zirpel_einmal(False) is True
    assert z.eins.pfade()[-2:] == ["/v1/anmelden", "/v1/signal"]
    z.eins.stoerungen.append("kein_json")
    assert z.wh.zirpel_einmal(True) is True                      # not an HTTP status: stays registered


def test_other_directions_are_recorded_without_a_trade(z, hl):
    z.steuern("start")
    kerze(z.eins, richtung="FLAT")
    assert z.wh.zirpel_einmal(False) is True
    assert stand(z) == {"kerzenschluss_ms": LETZTE, "richtung": "FLAT"} and orders(hl) == []


class _Ende(Exception):
    pass


def _eine_runde(dienst, monkeypatch):
    def warten(sekunden):
        raise _Ende()
    monkeypatch.setattr(dienst.wh, "_warten", warten)
    with pytest.raises(_Ende):
        dienst.wh._zirpel_schleife()
    return dienst.status().json()["zirpel"]


@pytest.mark.parametrize("strategie", [
    {"eingaben": EINGABEN, "zeitrahmen": "60"},
    {"eingaben": [], "zeitrahmen": "1"},
    {"eingaben": "14", "zeitrahmen": "1"},
    "kaputt",
    False,
])
def test_another_time_frame_or_no_strategy_never_registers(laden, relais, monkeypatch, strategie):
    eins, zwei = relais
    dienst = laden(zirpel_adressen=[eins.url, zwei.url], expected_timeframe="1", strategie=strategie)
    if strategie == "kaputt":
        with open(os.path.join(dienst.bot.BOT_DIR, "strategie.json"), "w") as datei:
            datei.write("{nicht json")
    assert _eine_runde(dienst, monkeypatch) == {"angemeldet": False}
    assert eins.anfragen == [] and zwei.anfragen == []


def test_the_status_reply_follows_the_standing(z, monkeypatch):
    assert _eine_runde(z, monkeypatch) == {"angemeldet": True}


def test_relay_credential_read_at_every_pass(z):
    pfad = os.path.join(z.bot.BOT_DIR, "zirpel_zugang")
    z.wh.zirpel_einmal(False)
    assert all("Authorization" not in a[2] for a in z.eins.anfragen + z.zwei.anfragen)
    with open(pfad, "w") as datei:
        datei.write("erster-zugang\n")
    os.chmod(pfad, 0o600)
    z.wh.zirpel_einmal(False)
    with open(pfad, "w") as datei:
        datei.write("  zweiter-zugang  \nzweite zeile\n")
    z.wh.zirpel_einmal(True)
    kopf = [(a[0], a[2].get("Authorization")) for a in z.eins.anfragen[2:]]
    assert kopf == [("/v1/anmelden", "Bearer erster-zugang"), ("/v1/signal", "Bearer erster-zugang"),
                    ("/v1/signal", "Bearer zweiter-zugang")]


def test_a_time_frame_that_is_not_minutes_is_a_pass_error(laden, relais):
    eins, zwei = relais
    dienst = laden(zirpel_adressen=[eins.url], expected_timeframe="1h")
    assert dienst.wh.zirpel_einmal(False) is False
    assert dienst.wh.zirpel_einmal(True) is True
    assert "Korvex·Signal Fehler: " in bot_log(dienst) and eins.anfragen == []


def test_a_day_bot_registers_in_minutes_and_trades(laden, relais, hl, monkeypatch):
    eins, zwei = relais
    tag = 86400000
    jetzt = 1_800_000_000_000 - 1_800_000_000_000 % tag + 5 * MINUTE
    monkeypatch.setattr(zirpel_abfrage, "time", types.SimpleNamespace(time=lambda: jetzt / 1000.0))
    dienst = laden(zirpel_adressen=[eins.url], expected_timeframe="1D")
    dienst.steuern("start")
    kerze(eins, jetzt - 5 * MINUTE, "SHORT")
    assert dienst.wh.zirpel_einmal(False) is True
    assert eins.anfragen[0][1]["zeitrahmen"] == "1440"
    assert len(orders(hl)) == 1 and hl.welt.szi(ADRESSE, "BTC") < 0
    assert ("Signal wird ausgeführt: SHORT", "ok") in dienst.meldungen()
