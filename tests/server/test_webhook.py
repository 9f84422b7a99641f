"""The bot web service in-process: its routes through TestClient (heartbeat and
relay threads switched off), the bot core on the SDK stand-in against a fake
Hyperliquid, notices to a fake Telegram, a clock injected."""
import base64
import hmac
import json
import os
import re
import stat
import time

import pytest

import texte
from fakes.bot_umgebung import SCHLUESSEL
from fakes.webhook_fixturen import ADRESSE, RECHTS, START, basic, d, hl, laden, tg  # noqa: F401


# --- the interface -------------------------------------------------------------------

def test_exactly_four_routes_and_no_documentation(d):
    for pfad in ("/docs", "/redoc", "/openapi.json", "/btc-bot", "/btc-bot/webhook", "/andere/status"):
        r = d.client.get(pfad)
        assert (r.status_code, r.json()) == (404, {"detail": "Not Found"}), pfad
    r = d.client.post("/btc-bot/status", json={})
    assert (r.status_code, r.json()) == (405, {"detail": "Method Not Allowed"})
    r = d.client.get("/btc-bot/control")
    assert r.status_code == 405


# --- password ------------------------------------------------------------------------

@pytest.mark.parametrize("kopf,status", [
    ({"X-Control-Secret": "geheim"}, 200),
    ({"Authorization": basic("app:geheim")}, 200),
    ({"Authorization": basic("irgendwer:geheim")}, 200),       # the user name is not looked at
    ({"Authorization": "bAsIc " + basic("app:geheim")[6:]}, 200),
    ({"X-Control-Secret": "", "Authorization": basic("app:geheim")}, 200),
    ({"X-Control-Secret": "falsch", "Authorization": basic("app:geheim")}, 401),  # the header wins
    ({"Authorization": basic("app:geheim:x")}, 401),           # split at the first colon only
    ({"Authorization": basic("geheim")}, 401),                 # no colon
    ({"Authorization": "Basic %%%nicht-base64"}, 401),
    ({"Authorization": "Basic " + base64.b64encode(b"app:\xff\xfe").decode()}, 401),
    ({"Authorization": "Bearer geheim"}, 401),
    ({}, 401),
])
def test_get_password_from_header_or_basic(d, kopf, status):
    r = d.client.get("/btc-bot/status", headers=kopf)
    assert r.status_code == status
    if status == 401:
        assert r.json() == {"status": "unauthorized"}


def test_a_utf8_password_in_basic(laden):
    d = laden(control_secret="gehéim")
    assert d.client.get("/btc-bot/status", headers={"Authorization": basic("app:gehéim")}).status_code == 200
    assert d.client.get("/btc-bot/status", headers={"Authorization": basic("app:geheim")}).status_code == 401


def test_post_reads_only_the_body_and_a_non_text_secret_counts_as_empty(laden):
    d = laden(control_secret="123")
    ohne = d.client.post("/btc-bot/control", json={"action": "start"},
                         headers={"X-Control-Secret": "123", "Authorization": basic("app:123")})
    assert ohne.json() == {"status": "unauthorized"} and ohne.status_code == 200
    for falsch in (123, ["123"], {"s": "123"}, None, True):
        r = d.client.post("/btc-bot/control", json={"secret": falsch, "action": "start"})
        assert r.json() == {"status": "unauthorized"}, falsch
        assert d.client.post("/btc-bot/config", json={"secret": falsch, "leverage": 3}).json() == \
            {"status": "unauthorized"}
    assert d.status_datei()["running"] is False
    d.wh.FEHLVERSUCHE.clear()  # the refusals above locked the caller
    assert d.client.post("/btc-bot/control", json={"secret": "123", "action": "start"}).json()["status"] == \
        "Bot gestartet"


@pytest.mark.parametrize("leer", ["", None])
def test_an_empty_control_secret_refuses_everything(laden, leer):
    d = laden(control_secret=leer)
    assert d.client.get("/btc-bot/status", headers={"X-Control-Secret": ""}).status_code == 401
    assert d.client.get("/btc-bot/status", headers={"Authorization": basic("app:")}).status_code == 401
    assert d.client.post("/btc-bot/control", json={"secret": "", "action": "start"}).json() == \
        {"status": "unauthorized"}
    assert d.client.get("/btc-bot/status", headers={"X-Control-Secret": "None"}).status_code == 401


def test_the_comparison_is_constant_time_over_the_utf8_bytes(d, monkeypatch):
    echt = hmac.compare_digest
    gesehen = []

    def spion(a, b):
        gesehen.append((a, b))
        return echt(a, b)
    monkeypatch.setattr(hmac, "compare_digest", spion)
    assert d.status(**{"X-Control-Secret": "falsch"}).status_code == 401
    assert d.client.get("/btc-bot/status", headers={"Authorization": basic("app:grüß")}).status_code == 401
    assert d.steuern("start").json()["status"] == "Bot gestartet"
    assert gesehen == [(b"falsch", b"geheim"), ("grüß".encode("utf-8"), b"geheim"), (b"geheim", b"geheim")]


def _versuch(d, sender, passwort):
    return d.client.get("/btc-bot/status", headers={"X-Control-Secret": passwort, "X-Real-IP": sender}).status_code


def test_five_wrong_lock_the_sender_until_an_hour_after_the_first(d):
    for sekunde in range(5):
        d.uhr[0] = START + sekunde
        assert _versuch(d, "203.0.113.5", "falsch") == 401
    d.uhr[0] = START + 10
    assert _versuch(d, "203.0.113.5", "geheim") == 401            # locked, even for the right one
    assert _versuch(d, " 203.0.113.5 ", "geheim") == 401          # the sender is trimmed
    assert _versuch(d, "198.51.100.9", "geheim") == 200           # another sender is not affected
    assert d.steuern("start", secret="geheim").json()["status"] == "Bot gestartet"  # no X-Real-IP
    d.uhr[0] = START + 20
    assert _versuch(d, "203.0.113.5", "falsch") == 401            # a sixth one, not counted
    d.uhr[0] = START + 3600
    assert _versuch(d, "203.0.113.5", "geheim") == 401            # at most an hour back: still locked
    d.uhr[0] = START + 3600.5
    assert _versuch(d, "203.0.113.5", "geheim") == 200            # not extended by the sixth


def test_four_wrong_do_not_lock_a_success_clears_and_an_old_count_restarts(d):
    for _ in range(4):
        assert _versuch(d, "203.0.113.5", "falsch") == 401
    assert _versuch(d, "203.0.113.5", "geheim") == 200
    for _ in range(4):
        assert _versuch(d, "203.0.113.5", "falsch") == 401
    assert _versuch(d, "203.0.113.5", "geheim") == 200            # the success dropped the first four
    for sender in ("203.0.113.5", "203.0.113.6"):
        for _ in range(4):
            assert _versuch(d, sender, "falsch") == 401
    d.uhr[0] = START + 3601
    for _ in range(4):                                            # a new count: 4, not 8
        assert _versuch(d, "203.0.113.5", "falsch") == 401
    assert _versuch(d, "203.0.113.5", "geheim") == 200
    for _ in range(5):                                            # five within the new hour lock again
        assert _versuch(d, "203.0.113.6", "falsch") == 401
    assert _versuch(d, "203.0.113.6", "geheim") == 401


def test_post_failures_count_for_the_sender_and_one_without_x_real_ip_for_its_peer(d):
    for _ in range(5):
        r = d.client.post("/btc-bot/control", json={"secret": "x", "action": "start"},
                          headers={"X-Real-IP": "203.0.113.7"})
        assert r.json() == {"status": "unauthorized"}
    assert d.client.post("/btc-bot/control", json={"secret": "geheim", "action": "start"},
                         headers={"X-Real-IP": "203.0.113.7"}).json() == {"status": "unauthorized"}
    d.wh.FEHLVERSUCHE.clear()
    for kopf in ({}, {"X-Real-IP": "  "}, {}, {"X-Real-IP": ""}, {}):   # straight at the port
        kopf["X-Control-Secret"] = "falsch"
        assert d.status(**kopf).status_code == 401
    assert d.wh.FEHLVERSUCHE == {"testclient": (5, d.uhr[0])}     # the peer, as TestClient names it
    assert d.status().status_code == 401                          # locked, even for the right one
    assert d.steuern("start").json() == {"status": "unauthorized"}
    assert d.status(**{"X-Control-Secret": "geheim", "X-Real-IP": "198.51.100.9"}).status_code == 200


@pytest.mark.parametrize("roh", [b"kein json", b"[1, 2]", b'"text"', b""])
def test_a_body_that_is_not_an_object_answers_500_changes_nothing_and_is_not_counted(d, roh):
    for pfad in ("/btc-bot/control", "/btc-bot/config"):
        for _ in range(6):
            r = d.client.post(pfad, content=roh, headers={"X-Real-IP": "203.0.113.8",
                                                          "Content-Type": "application/json"})
            assert r.status_code == 500
    assert d.status_datei()["running"] is False
    assert d.client.post("/btc-bot/control", json={"secret": "geheim", "action": "start"},
                         headers={"X-Real-IP": "203.0.113.8"}).json()["status"] == "Bot gestartet"


# --- body size --------------------------------------------------------------------------

GRENZE = 64 * 1024


def _koerper(groesse, **felder):
    """A JSON object of exactly `groesse` bytes: the fields and padding."""
    felder["fuell"] = ""
    leer = len(json.dumps(felder).encode("utf-8"))
    felder["fuell"] = "x" * (groesse - leer)
    roh = json.dumps(felder).encode("utf-8")
    assert len(roh) == groesse
    return roh


def _stueckweise(roh):
    """Without a length: httpx sends a generator chunked."""
    for i in range(0, len(roh), 4096):
        yield roh[i:i + 4096]


@pytest.mark.parametrize("stuecke", [False, True], ids=["length", "chunked"])
@pytest.mark.parametrize("kopf, groesse, erwartet", [
    ({"X-Control-Secret": "geheim"}, GRENZE + 1, (413, {"detail": "Request Entity Too Large"})),
    ({"Authorization": basic("app:geheim")}, GRENZE + 1, (413, {"detail": "Request Entity Too Large"})),
    ({}, GRENZE + 1, (401, {"status": "unauthorized"})),
    ({"X-Control-Secret": "falsch"}, GRENZE + 1, (401, {"status": "unauthorized"})),
    ({"X-Control-Secret": "falsch"}, 100, (401, {"status": "unauthorized"})),
    ({"X-Control-Secret": "geheim"}, GRENZE, (200, "Bot gestartet")),
    ({}, GRENZE, (200, "Bot gestartet")),
])
def test_a_body_over_64_kib_is_refused_and_a_header_password_is_checked_before_it(d, stuecke, kopf, groesse,
                                                                                  erwartet):
    roh = _koerper(groesse, secret="geheim", action="start")
    kopf = dict(kopf, **{"X-Real-IP": "203.0.113.9", "Content-Type": "application/json"})
    r = d.client.post("/btc-bot/control", content=_stueckweise(roh) if stuecke else roh, headers=kopf)
    if erwartet[0] == 200:
        assert (r.status_code, r.json()["status"]) == erwartet
        assert d.status_datei()["running"] is True
        assert d.wh.FEHLVERSUCHE == {}
        return
    assert (r.status_code, r.json()) == erwartet
    assert d.status_datei()["running"] is False
    gezaehlt = 0 if erwartet[0] == 413 else 1                     # a refusal counts as a wrong password
    assert d.wh.FEHLVERSUCHE.get("203.0.113.9", (0, 0))[0] == gezaehlt


def test_the_config_route_has_the_same_limit_and_a_right_header_still_needs_the_body_secret(d):
    rechts = {"X-Control-Secret": "geheim", "Content-Type": "application/json"}
    r = d.client.post("/btc-bot/config", content=_koerper(GRENZE + 1, secret="geheim", leverage=7), headers=rechts)
    assert r.status_code == 413
    r = d.client.post("/btc-bot/config", content=_koerper(GRENZE + 1, secret="geheim", leverage=7),
                      headers={"Content-Type": "application/json"})
    assert (r.status_code, r.json()) == (401, {"status": "unauthorized"})
    assert d.client.post("/btc-bot/config", json={"leverage": 7}, headers=rechts).json() == {"status": "unauthorized"}
    r = d.client.post("/btc-bot/config", json={"secret": "geheim", "leverage": 7}, headers=rechts)
    assert r.json()["leverage"] == 7


# --- status ---------------------------------------------------------------------------

def test_a_new_bot_is_stopped_sends_no_notice_and_answers_its_state_and_settings(d, tg):
    assert d.status_datei() == {"running": False, "paused": False, "position": None, "entry": None,
                                "balance": 0, "heartbeat": "2027-01-15T08:00:00Z", "log": []}
    assert tg.texte() == []
    r = d.status()
    assert r.status_code == 200 and r.headers["content-type"] == "application/json"
    antwort = r.json()
    assert list(antwort) == ["running", "paused", "position", "entry", "balance", "heartbeat", "log",
                             "symbol", "signal_symbol", "timeframe", "leverage", "reserve_pct", "max_usdt",
                             "sl_pct", "margin_mode", "boerse", "dry_run", "testnet", "sprache", "zirpel",
                             "pruefung"]
    assert antwort["symbol"] == "BTC" and antwort["signal_symbol"] == "BTCUSDT" and antwort["timeframe"] == "1h"
    assert (antwort["leverage"], antwort["reserve_pct"], antwort["max_usdt"], antwort["sl_pct"]) == \
        (5, 20.0, None, None)
    assert (antwort["margin_mode"], antwort["boerse"], antwort["dry_run"], antwort["testnet"], antwort["sprache"]) == \
        ("isolated", "hyperliquid", False, False, "de")
    assert antwort["zirpel"] == {"angemeldet": False} and antwort["pruefung"] is None
    assert "kurs" not in antwort


@pytest.mark.parametrize("einstellung,erwartet", [
    ({"margin_mode": "CrOsS", "sprache": "FR-ch", "dry_run": 1, "testnet": "ja", "reserve_pct": None},
     {"margin_mode": "cross", "sprache": "fr", "dry_run": True, "testnet": True, "reserve_pct": None}),
    ({"margin_mode": "portfolio", "sprache": "xx", "dry_run": 0, "testnet": ""},
     {"margin_mode": "isolated", "sprache": "de", "dry_run": False, "testnet": False}),
])
def test_settings_block_reads_the_configuration(laden, einstellung, erwartet):
    antwort = laden(**einstellung).status().json()
    assert {k: antwort[k] for k in erwartet} == erwartet


@pytest.mark.parametrize("adressen", [[], ["", "  "], None])
def test_no_relay_address_no_relay_standing(laden, adressen):
    assert laden(zirpel_adressen=adressen).status().json()["zirpel"] is None


def test_pruefung_is_passed_through_or_null(d):
    pfad = d.wh.PRUEFUNG_DATEI
    with open(pfad, "w", encoding="utf-8") as datei:
        json.dump({"urteil": "gut", "werte": [1, 2]}, datei)
    assert d.status().json()["pruefung"] == {"urteil": "gut", "werte": [1, 2]}
    with open(pfad, "w", encoding="utf-8") as datei:
        datei.write("{kaputt")
    assert d.status().json()["pruefung"] is None


def test_missing_status_file_reads_as_a_stopped_record_without_heartbeat(d):
    os.unlink(d.wh.STATUS_DATEI)
    antwort = d.status().json()
    assert (antwort["running"], antwort["heartbeat"], antwort["log"], antwort["position"]) == (False, None, [], None)


# --- the log ----------------------------------------------------------------------------

def test_log_keeps_thirty_newest_first_in_utc_and_bot_log_in_local_time(d, monkeypatch):
    monkeypatch.setenv("TZ", "Asia/Kolkata")
    time.tzset()
    try:
        for nummer in range(35):
            d.uhr[0] = START + nummer
            d.wh.add_log("Eintrag %d" % nummer, "ok" if nummer % 2 else "info")
    finally:
        monkeypatch.delenv("TZ")
        time.tzset()
    log = d.status_datei()["log"]
    assert len(log) == 30
    assert log[0] == {"time": "08:00:34", "msg": "Eintrag 34", "type": "info"}  # UTC, not 13:30:34
    assert log[-1] == {"time": "08:00:05", "msg": "Eintrag 5", "type": "ok"}
    with open(os.path.join(d.bot.BOT_DIR, "bot.log"), encoding="utf-8") as datei:
        zeilen = datei.read().splitlines()
    eintraege = [z for z in zeilen if "Eintrag" in z]
    assert len(eintraege) == 35
    assert re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - Eintrag 0", eintraege[0])
    assert not os.path.exists(d.wh.STATUS_DATEI + ".neu")


def test_exchange_notices_of_the_bot_core_become_warnings(d):
    d.bot.hinweis("Hebel gekappt")
    assert d.meldungen()[0] == ("Hebel gekappt", "warn")


# --- control -----------------------------------------------------------------------------

ZUSTAENDE = {"gestoppt": (False, False), "gestoppt+pausiert": (False, True), "laeuft": (True, False),
             "pausiert": (True, True)}
# (state, action) -> state after it, as the run-state table says
TABELLE = {
    ("gestoppt", "start"): "laeuft", ("gestoppt", "stop"): "gestoppt", ("gestoppt", "pause"): "gestoppt+pausiert",
    ("gestoppt+pausiert", "start"): "laeuft", ("gestoppt+pausiert", "stop"): "gestoppt",
    ("gestoppt+pausiert", "pause"): "gestoppt",
    ("laeuft", "start"): "laeuft", ("laeuft", "stop"): "gestoppt", ("laeuft", "pause"): "pausiert",
    ("pausiert", "start"): "laeuft", ("pausiert", "stop"): "gestoppt", ("pausiert", "pause"): "laeuft",
}
ANTWORT = {"start": "Bot gestartet", "stop": "Bot gestoppt"}


@pytest.mark.parametrize("vorher,aktion", sorted(TABELLE))
def test_run_state_table(d, vorher, aktion):
    running, paused = ZUSTAENDE[vorher]
    d.wh._zustand_setzen(running=running, paused=paused)
    antwort = d.steuern(aktion).json()
    nachher = TABELLE[(vorher, aktion)]
    datei = d.status_datei()
    assert (datei["running"], datei["paused"]) == ZUSTAENDE[nachher]
    status = ANTWORT.get(aktion) or ("Bot pausiert" if ZUSTAENDE[nachher][1] else "Bot fortgesetzt")
    assert antwort["status"] == status
    assert antwort["message"] == texte.status_text("de", status)
    if aktion == "stop":
        assert antwort["close"] == "keine offene Position"


@pytest.mark.parametrize("zustand", sorted(ZUSTAENDE))
def test_a_signal_is_executed_only_while_running(d, hl, tg, zustand):
    running, paused = ZUSTAENDE[zustand]
    d.wh._zustand_setzen(running=running, paused=paused)
    antwort = d.steuern("long").json()
    if zustand == "laeuft":
        assert antwort == {"status": "ok", "ergebnis": {"status": "eroeffnet", "qty": 0.08, "kapital": 800.0}}
        assert hl.welt.szi(ADRESSE, "BTC") == 0.08
        assert ("Signal wird ausgeführt: LONG", "ok") in d.meldungen()
        assert "Signal empfangen: LONG | Zeitrahmen: 1h" in tg.texte()
    else:
        assert antwort == {"status": "ignored"}
        assert hl.welt.auftraege_von("order") == []
        assert d.meldungen()[0] == ("Signal ignoriert (Bot gestoppt/pausiert)", "warn")
    assert d.meldungen()[-1] == ("Signal: LONG | BTCUSDT | TF: 1h | Preis: manuell", "info")


def test_start_then_long_while_long_is_open_and_short_turns(d, hl):
    d.steuern("start")
    hl.welt.position(ADRESSE, "BTC", 0.05, 50000.0)
    assert d.steuern("long").json() == {"status": "ok", "ergebnis": {"status": "bereits offen"}}
    assert d.steuern("short").json()["ergebnis"]["status"] == "eroeffnet"
    assert hl.welt.szi(ADRESSE, "BTC") < 0


def test_stop_sets_the_state_before_the_close_and_a_failed_close_stays_stopped(d, hl):
    d.wh._zustand_setzen(running=True, paused=False)
    hl.welt.position(ADRESSE, "BTC", 0.05, 50000.0)
    beim_schliessen = []

    def schliessen(welt, aktion, konto):
        with open(d.wh.STATUS_DATEI, encoding="utf-8") as datei:
            beim_schliessen.append(json.load(datei)["running"])
        return {"status": "err", "response": "Exchange down"}
    hl.welt.antworten["order"] = [schliessen]
    antwort = d.steuern("stop").json()
    assert beim_schliessen == [False]
    assert antwort["status"] == "Bot gestoppt" and antwort["close"] == "Fehler beim Schliessen (nicht bestaetigt)"
    assert antwort["message"] == "Bot gestoppt"
    assert d.status_datei()["running"] is False
    assert d.meldungen()[:2] == [("Trade-Schließung: " + texte.status_text("de", antwort["close"]), "warn"),
                                 ("Bot gestoppt", "warn")]


@pytest.mark.parametrize("body", [{"action": "LONG"}, {"action": "Start"}, {"action": "fliegen"}, {},
                                  {"action": None}, {"action": ["long"]}])
def test_unknown_action(d, hl, body):
    body["secret"] = "geheim"
    antwort = d.client.post("/btc-bot/control", json=body).json()
    assert antwort == {"status": "Unbekannte Aktion", "message": "Unbekannte Aktion"}
    assert d.status_datei()["running"] is False and hl.welt.auftraege == []


def test_message_is_in_the_bots_language(laden, hl):
    d = laden(sprache="en")
    assert d.steuern("start").json() == {"status": "Bot gestartet", "message": "Bot started"}
    assert d.steuern("stop").json()["message"] == "Bot stopped"
    assert d.steuern("fliegen").json() == {"status": "Unbekannte Aktion", "message": "Unknown action"}
    assert d.meldungen()[0][0] == "Closing the trade: " + texte.status_text("en", "keine offene Position")


def test_reverse_and_the_protection_actions_reply_and_log(d, hl):
    hl.welt.position(ADRESSE, "BTC", 0.05, 50000.0)
    antwort = d.steuern("reverse").json()
    assert antwort["status"] == "Reverse zu SHORT abgeschlossen"
    assert antwort["message"] == texte.status_text("de", "Reverse zu SHORT abgeschlossen")
    assert d.meldungen()[:2] == [("Reverse-Ergebnis: " + antwort["message"], "ok"), ("Reverse angefordert …", "warn")]
    antwort = d.steuern("haelfte_schliessen").json()
    assert antwort == {"status": "Haelfte geschlossen", "menge": 0.025,
                       "message": texte.status_text("de", "Haelfte geschlossen")}
    assert d.meldungen()[0] == (antwort["message"], "warn")
    antwort = d.steuern("marge_nachlegen").json()
    assert antwort == {"status": "nur bei Isolated", "message": texte.status_text("de", "nur bei Isolated")}


def test_an_error_escaping_the_bot_core_answers_500(d, monkeypatch):
    def kaputt():
        raise RuntimeError("unerwartet")
    monkeypatch.setattr(d.bot, "reverse_position", kaputt)
    assert d.steuern("reverse").status_code == 500


# --- config --------------------------------------------------------------------------------

def _config_text(d):
    with open(os.path.join(d.bot.BOT_DIR, "config.json"), encoding="utf-8") as datei:
        return datei.read()


@pytest.mark.parametrize("roh,detail", [
    ('"leverage": 25, "reserve_pct": 10', "leverage 1..20"),
    ('"leverage": 0', "leverage 1..20"),
    ('"leverage": "5.5"', "Zahl erwartet"),
    ('"leverage": "fünf"', "Zahl erwartet"),
    ('"leverage": 3, "reserve_pct": 90.5', "reserve_pct 0..90"),
    ('"reserve_pct": -1', "reserve_pct 0..90"),
    ('"reserve_pct": "zehn"', "Zahl erwartet"),
    ('"reserve_pct": NaN', "Zahl erwartet"),
    ('"max_usdt": 0', "max_usdt > 0 oder null"),
    ('"max_usdt": -5', "max_usdt > 0 oder null"),
    ('"max_usdt": Infinity', "Zahl erwartet"),
    ('"leverage": 3, "max_usdt": 1e999', "Zahl erwartet"),
    ('"max_usdt": "inf"', "Zahl erwartet"),
    ('"max_usdt": -Infinity', "Zahl erwartet"),
    ('"leverage": Infinity', "Zahl erwartet"),
    ('"max_usdt": [5]', "Zahl erwartet"),
    ('"margin_mode": "hedge"', "margin_mode isolated oder cross"),
    ('"leverage": 4, "margin_mode": null', "margin_mode isolated oder cross"),
    ('"sprache": "xx"', "sprache de|en|es|fr|it|pt|ru|tr|zh"),
    ('"sprache": 7, "max_usdt": 100', "sprache de|en|es|fr|it|pt|ru|tr|zh"),
])
def test_config_refusal_saves_nothing(d, roh, detail):
    vorher = _config_text(d)
    r = d.client.post("/btc-bot/config", content=('{"secret": "geheim", %s}' % roh).encode(),
                      headers={"Content-Type": "application/json"})
    assert r.status_code == 200 and r.json() == {"status": "fehler", "detail": detail}
    assert _config_text(d) == vorher
    assert (d.bot.cfg["leverage"], d.bot.cfg["max_usdt"], d.bot.cfg["reserve_pct"]) == (5, None, 20.0)
    assert d.status().status_code == 200 and d.status_datei()["log"] == []


def test_config_saves_under_the_trade_lock_and_answers_the_new_settings(laden, monkeypatch):
    d = laden(max_usdt=500.0)
    echt = d.bot.speichere_config
    unter_sperre = []

    def speichern(aenderungen):
        unter_sperre.append(d.bot.handel_sperre.locked())
        return echt(aenderungen)
    monkeypatch.setattr(d.bot, "speichere_config", speichern)
    r = d.client.post("/btc-bot/config", json={"secret": "geheim", "leverage": 7.9, "reserve_pct": "12.5",
                                               "max_usdt": None, "margin_mode": "CROSS", "sprache": " EN-us",
                                               "sl_pct": 3, "private_key": "0x00"})
    assert unter_sperre == [True]
    antwort = r.json()
    assert list(antwort)[0] == "status" and antwort["status"] == "ok"
    neu = {"leverage": 7, "reserve_pct": 12.5, "max_usdt": None, "margin_mode": "cross", "sprache": "en"}
    assert {k: antwort[k] for k in neu} == neu and antwort["sl_pct"] is None
    status = d.status().json()
    assert {k: status[k] for k in neu} == neu
    pfad = os.path.join(d.bot.BOT_DIR, "config.json")
    with open(pfad, encoding="utf-8") as datei:
        gespeichert = json.load(datei)
    assert {k: gespeichert[k] for k in neu} == neu
    assert gespeichert["private_key"] == SCHLUESSEL and gespeichert["sl_pct"] is None
    assert stat.S_IMODE(os.stat(pfad).st_mode) == 0o600
    assert d.meldungen()[0] == ('Setting changed: {"leverage": 7, "reserve_pct": 12.5, "max_usdt": null, '
                                '"margin_mode": "cross", "sprache": "en"}', "ok")


def test_config_without_known_keys_saves_nothing_and_answers_ok(d):
    vorher = _config_text(d)
    antwort = d.client.post("/btc-bot/config", json={"secret": "geheim", "sl_pct": 2}).json()
    assert antwort["status"] == "ok" and antwort["leverage"] == 5
    assert _config_text(d) == vorher and d.status_datei()["log"] == []


# --- heartbeat -------------------------------------------------------------------------------

def test_heartbeat_with_a_position(d, hl):
    hl.welt.mids[""]["BTC"] = 51000.0
    hl.welt.position(ADRESSE, "BTC", -0.2, 52000.0, marge=800.0, liq=60000.0)
    d.uhr[0] = START + 95
    d.wh.herzschlag()
    datei = d.status_datei()
    assert datei["heartbeat"] == "2027-01-15T08:01:35Z"
    assert (datei["position"], datei["entry"], datei["size"], datei["liq_price"]) == \
        ("SHORT", "52000.0", 0.2, "60000.0")
    assert (datei["pnl_usdt"], datei["pnl_pct"]) == (200.0, 25.0)  # 0.2 x 1000 on 800 margin
    assert (datei["balance"], datei["waehrung"]) == (1000.0, "USDC")
    assert d.status().json()["position"] == "SHORT"


@pytest.mark.parametrize("marge", [None, "", "0", 0, "0.0", "kaputt"])
def test_heartbeat_without_a_margin_gives_no_percentage(d, monkeypatch, marge):
    position = {"coin": "BTC", "szi": "0.1", "entryPx": "50000.0", "liquidationPx": None,
                "unrealizedPnl": "12.34567"}
    if marge is not None:
        position["marginUsed"] = marge
    monkeypatch.setattr(d.bot, "get_position", lambda streng=False: dict(position))
    d.wh.herzschlag()
    datei = d.status_datei()
    assert (datei["position"], datei["pnl_usdt"], datei["pnl_pct"]) == ("LONG", 12.3457, 0)


def test_heartbeat_without_a_position_and_with_the_exchange_down(d, hl):
    d.wh.herzschlag()
    erst = d.status_datei()
    assert (erst["position"], erst["entry"], erst["size"], erst["liq_price"], erst["pnl_usdt"], erst["pnl_pct"]) == \
        ("KEIN TRADE", None, None, None, 0, 0)
    hl.welt.position(ADRESSE, "BTC", 0.1, 50000.0)
    d.uhr[0] = START + 30
    d.wh.herzschlag()
    assert d.status_datei()["position"] == "LONG"
    hl.welt.kaputt["clearinghouseState"] = 500
    hl.welt.konto(ADRESSE).positionen.clear()
    d.uhr[0] = START + 60
    d.wh.herzschlag()
    datei = d.status_datei()
    assert (datei["position"], datei["heartbeat"]) == ("LONG", "2027-01-15T08:00:30Z")
    with open(os.path.join(d.bot.BOT_DIR, "bot.log"), encoding="utf-8") as log:
        assert " - Herzschlag Fehler: " in log.read()


# --- start-up -----------------------------------------------------------------------------------

@pytest.mark.parametrize("running,zustand", [(True, "online"), (False, "offline")])
def test_restart_keeps_the_run_state_empties_the_log_and_sends_the_notice(laden, tg, running, zustand):
    erst = laden()
    erst.wh._zustand_setzen(running=running, paused=True, position="LONG", balance=12.5,
                            heartbeat="2020-01-01T00:00:00Z")
    erst.wh.add_log("alt", "info")
    erst.client.__exit__(None, None, None)
    neu = laden()
    datei = neu.status_datei()
    assert (datei["running"], datei["paused"], datei["position"], datei["balance"]) == (running, True, "LONG", 12.5)
    assert datei["log"] == [] and datei["heartbeat"] == "2027-01-15T08:00:00Z"
    assert tg.texte() == ["btc-bot: Bot (neu) gestartet – Status: %s (unverändert übernommen)" % zustand]


@pytest.mark.parametrize("herz,zirpel,adressen,faeden", [
    ("", "", ["https://a.example"], ["herzschlag", "zirpel"]),
    ("1", "", ["https://a.example"], ["zirpel"]),
    ("", "1", ["https://a.example"], ["herzschlag"]),
    ("", "", ["", ""], ["herzschlag"]),
    ("0", "ja", [], ["herzschlag"]),
    ("1", "1", ["https://a.example"], []),
])
def test_threads_started_at_start(laden, monkeypatch, herz, zirpel, adressen, faeden):
    d = laden(zirpel_adressen=adressen)
    gestartet = []
    monkeypatch.setattr(d.wh, "_faden", lambda ziel, name: gestartet.append(name))
    monkeypatch.setenv("KORVEX_OHNE_HERZSCHLAG", herz)
    monkeypatch.setenv("KORVEX_OHNE_ZIRPEL", zirpel)
    d.wh.starten()
    assert gestartet == faeden


# --- handel on other exchanges ---------------------------------------------------------------------

@pytest.fixture
def andere(laden, monkeypatch):
    from ccxt.welt import markt, neue_welt
    w = neue_welt()
    w.maerkte = [markt("BTC", "USDT", amount_step=0.0001, price_step=0.1)]
    w.guthaben = {"USDT": 1000.0}
    w.ticker["BTC/USDT:USDT"] = {"symbol": "BTC/USDT:USDT", "last": 50000.0}
    d = laden(boerse="bybit", api_key="key", api_secret="sec", private_key="", boerse_host="bybit.com")
    d.welt = w
    return d


def test_handel_on_hyperliquid_is_refused(d):
    r = d.client.get("/btc-bot/handel?ab=5", headers=RECHTS)
    assert (r.status_code, r.json()) == (400, {"status": "nur_andere_boersen"})
    assert d.client.get("/btc-bot/handel", headers={"X-Control-Secret": "x"}).status_code == 401


@pytest.mark.parametrize("frage", ["ab=1.5", "ab=abc", "ab_finanzierung=x", "ab=1&ab_finanzierung=2e3"])
def test_handel_refuses_a_non_integer_before_anything_else(andere, frage):
    r = andere.client.get("/btc-bot/handel?" + frage, headers={"X-Control-Secret": "falsch", "X-Real-IP": "1.2.3.4"})
    assert r.status_code == 422 and "detail" in r.json()
    assert andere.wh.FEHLVERSUCHE == {}


@pytest.mark.parametrize("frage,ab,finanzierung", [("ab=5000", 5000, 5000), ("ab=5000&ab_finanzierung=0", 5000, 5000),
                                                  ("ab=5000&ab_finanzierung=7000", 5000, 7000), ("", 0, 0)])
def test_handel_fetches_fills_and_funding(andere, monkeypatch, frage, ab, finanzierung):
    aufrufe = []
    u = andere.bot.uebersetzer
    monkeypatch.setattr(u, "ausfuehrungen", lambda von, bis=None: aufrufe.append(("fills", von)) or [{"tid": 1}])
    monkeypatch.setattr(u, "finanzierung", lambda von, bis=None: aufrufe.append(("funding", von)) or [{"delta": 2}])
    r = andere.client.get("/btc-bot/handel?" + frage, headers=RECHTS)
    assert r.json() == {"status": "ok", "boerse": "bybit", "fills": [{"tid": 1}], "funding": [{"delta": 2}]}
    assert aufrufe == [("fills", ab), ("funding", finanzierung)]


def test_handel_error_names_the_class_and_cuts_the_text(andere):
    import ccxt
    andere.welt.fehler["fetch_my_trades"] = [ccxt.NetworkError("z" * 500)] * 10
    r = andere.client.get("/btc-bot/handel?ab=%d" % (andere.welt.jetzt_ms() - 3600000), headers=RECHTS)
    assert r.status_code == 502
    assert r.json() == {"status": "fehler", "fehler": "NetworkError: " + "z" * 300}


def test_price_for_other_exchanges_is_cached_five_seconds(andere, monkeypatch):
    fragen = []
    preise = [50000.0, 0, RuntimeError("weg"), 51000.0]

    def preis():
        fragen.append(andere.uhr[0])
        wert = preise.pop(0)
        if isinstance(wert, Exception):
            raise wert
        return wert
    monkeypatch.setattr(andere.bot.uebersetzer, "preis", preis)
    assert andere.status().json()["kurs"] == 50000.0
    andere.uhr[0] += 4.9
    assert andere.status().json()["kurs"] == 50000.0 and len(fragen) == 1
    andere.uhr[0] += 0.1
    assert andere.status().json()["kurs"] is None           # a price of 0 is no price
    andere.uhr[0] += 5
    assert andere.status().json()["kurs"] is None           # an error keeps the old value
    andere.uhr[0] += 1
    assert andere.status().json()["kurs"] is None and len(fragen) == 3   # the failed attempt counts
    andere.uhr[0] += 4
    assert andere.status().json()["kurs"] == 51000.0
