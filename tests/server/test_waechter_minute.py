"""The watcher's minute pass: expiry reminders, position protection, restarts."""
import datetime
import json
import os

import pytest

import texte
import waechter
from waechter_hilfe import dienst, server, uhr, utc, ms  # noqa: F401

HEUTE = datetime.date(2026, 12, 1)
JETZT = "2026-12-01T10:00:00Z"
BOT = "Bot ABC (abc)"


def tage_voraus(tage):
    return (HEUTE + datetime.timedelta(days=tage)).isoformat()


def erinnerung(schluessel, tage, sprache="de"):
    datum = HEUTE + datetime.timedelta(days=tage)
    return texte.text(sprache, schluessel, bot=BOT, ablauf=texte.datum_text(sprache, datum), tage=max(tage, 0))


# --- API-key expiry -------------------------------------------------------------------

@pytest.mark.parametrize("tage,schluessel,stufe", [
    (31, None, 0),
    (30, "w_schluessel_bald", 1),
    (29, "w_schluessel_bald", 1),
    (15, "w_schluessel_bald", 1),
    (14, "w_schluessel_bald", 2),
    (8, "w_schluessel_bald", 2),
    (7, "w_schluessel_bald", 3),
    (5, "w_schluessel_bald", 3),
    (2, "w_schluessel_bald", 3),
    (1, "w_schluessel_morgen", 4),
    (0, "w_schluessel_ab", 5),
    (-3, "w_schluessel_ab", 5),
])
def test_a_first_pass_sends_the_stage_due_for_the_days_left(server, monkeypatch, tage, schluessel, stufe):
    uhr(monkeypatch, JETZT)
    server.bot("abc", api_gueltig_bis=tage_voraus(tage) + "T00:00:00Z")
    waechter.main([])
    assert server.texte() == ([erinnerung(schluessel, tage)] if schluessel else [])
    assert server.lies("schluessel_stand.json") == {"abc": {"bis": tage_voraus(tage), "stufe": stufe}}


def test_each_stage_once_per_date_and_the_state_written_only_on_change(server, monkeypatch):
    ablauf = datetime.date(2026, 12, 31)
    server.bot("abc", api_gueltig_bis=ablauf.isoformat())
    gesendet = []
    for tage, erwartet in ((31, None), (30, ("w_schluessel_bald", 30)), (29, None), (15, None),
                           (14, ("w_schluessel_bald", 14)), (7, ("w_schluessel_bald", 7)), (6, None),
                           (1, ("w_schluessel_morgen", 1)), (0, ("w_schluessel_ab", 0)), (-1, None)):
        tag = ablauf - datetime.timedelta(days=tage)
        monkeypatch.setattr(waechter, "heute", lambda tag=tag: tag)
        # An equal state in another spelling shows whether the file was rewritten.
        stand = server.wurzel / "schluessel_stand.json"
        if stand.exists():
            stand.write_text(json.dumps(json.loads(stand.read_text()), indent=3))
        vorher = len(server.texte())
        waechter.schluessel_pruefen()
        neu = server.texte()[vorher:]
        if erwartet is None:
            assert neu == []
            if tage != 31:
                assert stand.read_text().startswith("{\n   "), tage
        else:
            schluessel, t = erwartet
            assert len(neu) == 1 and neu[0] == texte.text(
                "de", schluessel, bot=BOT, ablauf="31.12.2026", tage=t), tage
            assert not stand.read_text().startswith("{\n")
            gesendet.append(tage)
    assert gesendet == [30, 14, 7, 1, 0]
    assert server.lies("schluessel_stand.json") == {"abc": {"bis": "2026-12-31", "stufe": 5}}


def test_a_late_first_start_sends_only_the_highest_stage_and_a_new_date_rearms(server, monkeypatch):
    uhr(monkeypatch, JETZT)
    server.bot("abc", api_gueltig_bis=tage_voraus(5))
    waechter.schluessel_pruefen()
    waechter.schluessel_pruefen()
    assert server.texte() == [erinnerung("w_schluessel_bald", 5)]
    assert "in 5 Tagen" in server.texte()[0]

    server.config("abc", api_gueltig_bis=tage_voraus(0))
    waechter.schluessel_pruefen()
    assert server.texte()[-1] == erinnerung("w_schluessel_ab", 0)

    # New credentials with a new end date: every reminder is due again.
    server.config("abc", api_gueltig_bis=tage_voraus(40))
    waechter.schluessel_pruefen()
    assert len(server.texte()) == 2
    server.config("abc", api_gueltig_bis=tage_voraus(12))
    waechter.schluessel_pruefen()
    assert server.texte()[-1] == erinnerung("w_schluessel_bald", 12)
    assert server.lies("schluessel_stand.json") == {"abc": {"bis": tage_voraus(12), "stufe": 2}}


def test_language_date_form_and_bots_without_a_date(server, monkeypatch):
    uhr(monkeypatch, JETZT)
    server.bot("abc", api_gueltig_bis=tage_voraus(1), sprache="en")
    server.bot("ohne", api_gueltig_bis=None)
    server.bot("kaputt", api_gueltig_bis="bald")
    server.wurzel.joinpath("schluessel_stand.json").write_text(json.dumps(
        {"ohne": {"bis": "2026-01-01", "stufe": 5}}))
    waechter.schluessel_pruefen()
    assert server.texte() == [erinnerung("w_schluessel_morgen", 1, "en")]
    assert tage_voraus(1) in server.texte()[0]
    assert server.lies("schluessel_stand.json") == {"abc": {"bis": tage_voraus(1), "stufe": 4}}


# --- position protection ----------------------------------------------------------------

def herz(sekunden_alt=10):
    return utc(ms(JETZT) - sekunden_alt * 1000)


def schutz_text(stufe, anteil, kurs, seite="LONG", einstieg=100.0, liq=80.0, cross=False):
    werte = dict(bot=BOT, seite=seite, einstieg=einstieg, kurs=kurs, liq=liq, anteil=anteil)
    art = "cross" if cross else "iso"
    return "\n\n".join(texte.text("de", k, **werte) for k in (
        "w_schutz_%d" % stufe, "w_schutz_nichts_" + art, "w_schutz_wege_" + art, "w_schutz_wo"))


def test_the_protection_sequence_of_one_long(server, monkeypatch):
    uhr(monkeypatch, JETZT)
    server.bot("abc")
    (server.wurzel / "panel").mkdir()
    schritte = [
        (-10, schutz_text(1, 50, 90.0), 1, 1, 0.5),
        (-15, schutz_text(2, 75, 85.0), 2, 2, 0.75),
        (-9, None, 2, 0, 0.45),
        (-4, None, 0, 0, 0.2),
        (-10, schutz_text(1, 50, 90.0), 1, 1, 0.5),
    ]
    for pnl, text, gespeichert, jetzt_stufe, anteil in schritte:
        server.status("abc", heartbeat=herz(), position="LONG", entry="100", liq_price="80", size=1,
                      pnl_usdt=pnl)
        vorher = len(server.texte())
        waechter.main([])
        assert server.texte()[vorher:] == ([text] if text else []), pnl
        assert server.lies("schutz_stand.json") == {"abc": {"seite": "LONG", "einstieg": 100.0,
                                                            "stufe": gespeichert}}
        assert server.lies("panel", "schutz.json") == {"abc": {
            "stufe": jetzt_stufe, "anteil": anteil, "kurs": 100.0 + pnl, "liq": 80.0, "seite": "LONG",
            "cross": False}}
    assert server.modus("schutz_stand.json") == 0o644 and server.modus("panel", "schutz.json") == 0o644


def test_between_re_arm_and_first_stage_the_stored_stage_stays(server, monkeypatch):
    uhr(monkeypatch, JETZT)
    server.bot("abc")
    for pnl, gespeichert in ((-10, 1), (-7.2, 1), (-6.8, 0), (-10, 1)):
        server.status("abc", heartbeat=herz(), position="LONG", entry=100, liq_price=80, size=1, pnl_usdt=pnl)
        waechter.schutz_pruefen()
        assert server.lies("schutz_stand.json")["abc"]["stufe"] == gespeichert, pnl
    assert len(server.texte()) == 2


def test_a_new_entry_or_side_is_a_new_position(server, monkeypatch):
    uhr(monkeypatch, JETZT)
    server.bot("abc", margin_mode="CROSS")
    server.status("abc", heartbeat=herz(), position="LONG", entry=100, liq_price=80, size=1, pnl_usdt=-10)
    waechter.schutz_pruefen()
    server.status("abc", heartbeat=herz(), position="LONG", entry=101, liq_price=81, size=1, pnl_usdt=-10)
    waechter.schutz_pruefen()
    # SHORT: the price is entry minus the result per coin.
    server.status("abc", heartbeat=herz(), position="SHORT", entry=101, liq_price=121, size=2, pnl_usdt=-20)
    waechter.schutz_pruefen()
    assert server.texte() == [
        schutz_text(1, 50, 90.0, cross=True),
        schutz_text(1, 50, 91.0, einstieg=101.0, liq=81.0, cross=True),
        schutz_text(1, 50, 111.0, seite="SHORT", einstieg=101.0, liq=121.0, cross=True),
    ]


@pytest.mark.parametrize("status", [
    dict(heartbeat=herz(301), position="LONG", entry=100, liq_price=80, size=1, pnl_usdt=-15),
    dict(heartbeat="2026-12-01 09:59:50", position="LONG", entry=100, liq_price=80, size=1, pnl_usdt=-15),
    dict(heartbeat=herz(), position="KEIN TRADE", entry=None, liq_price=None, size=None, pnl_usdt=0),
    dict(heartbeat=herz(), position="LONG", entry=100, liq_price=100, size=1, pnl_usdt=-15),
    dict(heartbeat=herz(), position="LONG", entry=100, liq_price=80, size=0, pnl_usdt=-15),
    dict(heartbeat=herz(), position="LONG", entry=100, liq_price=80, size=1),
])
def test_stale_heartbeat_or_no_usable_position_drops_the_bot_from_both_files(server, monkeypatch, status):
    uhr(monkeypatch, JETZT)
    server.bot("abc")
    server.bot("xyz")
    (server.wurzel / "panel").mkdir()
    for kennung in ("abc", "xyz"):
        server.status(kennung, heartbeat=herz(300), position="LONG", entry=100, liq_price=80, size=1,
                      pnl_usdt=-10)
    waechter.schutz_pruefen()
    assert set(server.lies("schutz_stand.json")) == {"abc", "xyz"}
    server.status("abc", **status)
    waechter.schutz_pruefen()
    assert set(server.lies("schutz_stand.json")) == {"xyz"}
    assert set(server.lies("panel", "schutz.json")) == {"xyz"}


def test_panel_file_only_when_the_panel_folder_exists(server, monkeypatch):
    uhr(monkeypatch, JETZT)
    server.bot("abc")
    server.status("abc", heartbeat=herz(), position="LONG", entry=100, liq_price=80, size=1, pnl_usdt=-1)
    waechter.schutz_pruefen()
    assert server.lies("schutz_stand.json") == {"abc": {"seite": "LONG", "einstieg": 100.0, "stufe": 0}}
    assert not (server.wurzel / "panel").exists()


def test_prices_to_five_significant_digits_and_the_share_capped_at_100(server, monkeypatch):
    uhr(monkeypatch, JETZT)
    server.bot("abc")
    server.status("abc", heartbeat=herz(), position="LONG", entry="123456.78", liq_price="100000.4",
                  size="0.5", pnl_usdt=-20000)
    waechter.schutz_pruefen()
    assert server.texte() == [schutz_text(2, 100, 83457.0, einstieg=123460.0, liq=100000.0)]


# --- restart -------------------------------------------------------------------------------

def test_two_stopped_bots_one_wait_then_one_verdict_each(server, monkeypatch, capsys):
    uhr(monkeypatch, JETZT)
    monkeypatch.setattr(waechter, "WARTEN", 7)
    server.bot("abc", aktiv=False)
    server.bot("def", aktiv=False, startbar=False)
    server.bot("ok")
    waechter.main([])
    assert server.schlaf == [7]
    assert server.texte() == [
        texte.text("de", "w_startet_neu", bot=BOT),
        texte.text("de", "w_startet_neu", bot="Bot DEF (def)"),
        texte.text("de", "w_wieder_da", bot=BOT),
        texte.text("de", "w_kritisch", bot="Bot DEF (def)"),
    ]
    aus = capsys.readouterr()
    assert aus.out == ("Bot ABC (abc) läuft nicht — starte neu\nBot DEF (def) läuft nicht — starte neu\n"
                       "Bot ABC (abc) läuft wieder\n")
    assert aus.err == "Bot DEF (def) startet nicht\n"
    assert "start korvex-bot-abc.service" in server.systemctl_log()
    assert "start korvex-bot-ok.service" not in server.systemctl_log()


def test_nothing_stopped_means_no_wait(server, monkeypatch):
    uhr(monkeypatch, JETZT)
    server.bot("abc")
    waechter.main([])
    assert server.schlaf == [] and server.texte() == []


def test_a_disabled_unit_is_left_alone_entirely(server, monkeypatch, capsys):
    uhr(monkeypatch, JETZT)
    server.bot("abc", aktiv=False, enabled=False, api_gueltig_bis=tage_voraus(0))
    server.status("abc", heartbeat=herz(), position="LONG", entry=100, liq_price=80, size=1, pnl_usdt=-15)
    server.bot("ohneunit", aktiv=False, unit=False)
    (server.wurzel / "nur-ordner").mkdir()
    waechter.main([])
    assert server.texte() == [] and server.schlaf == []
    assert capsys.readouterr().out == ""
    assert not any(z.startswith(("start", "is-active")) for z in server.systemctl_log())
    assert server.lies("schluessel_stand.json") is None
    assert server.lies("schutz_stand.json") == {}


def test_a_broken_config_is_still_restarted_in_german_without_telegram(server, monkeypatch, capsys):
    uhr(monkeypatch, JETZT)
    server.bot("kaputt", roh='{"sprache": "en", "telegram_token": "1:x", "telegram_chat_id": "4', aktiv=False)
    server.bot("liste", roh='["sprache", "en"]', aktiv=False)
    waechter.main([])
    assert capsys.readouterr().out == ("Bot KAPUTT (kaputt) läuft nicht — starte neu\n"
                                       "Bot LISTE (liste) läuft nicht — starte neu\n"
                                       "Bot KAPUTT (kaputt) läuft wieder\nBot LISTE (liste) läuft wieder\n")
    assert server.dienst.anfragen == []


@pytest.mark.parametrize("stoerung,fehlertyp", [([401], "HTTPError"), (["zu"], "URLError")])
def test_a_telegram_failure_names_the_error_type_and_never_the_token(server, monkeypatch, capsys, stoerung,
                                                                      fehlertyp):
    uhr(monkeypatch, JETZT)
    server.bot("abc", aktiv=False, startbar=False)
    if stoerung == ["zu"]:
        monkeypatch.setattr(waechter, "TELEGRAM_API", "http://127.0.0.1:1")
    else:
        server.dienst.stoerung["telegram"] = stoerung * 2
    waechter.main([])
    aus = capsys.readouterr()
    assert aus.err.splitlines() == ["Telegram nicht erreichbar: " + fehlertyp, "Bot ABC (abc) startet nicht",
                                    "Telegram nicht erreichbar: " + fehlertyp]
    assert "geheim" not in aus.err + aus.out


def test_the_message_goes_form_encoded_to_the_bots_token_and_chat(server, monkeypatch):
    uhr(monkeypatch, JETZT)
    server.bot("abc", aktiv=False, telegram_token=" 123:A/b?c ", telegram_chat_id=" -100 ")
    server.bot("leer", aktiv=False, telegram_chat_id="")
    waechter.main([])
    assert [(n["token"], n["chat_id"]) for n in server.dienst.nachrichten] == [("123:A/b?c", "-100")] * 2
    route, pfad, kopf, _ = server.dienst.anfragen[0]
    assert pfad == "/bot123:A%2Fb%3Fc/sendMessage"
    assert kopf["Content-Type"].startswith("application/x-www-form-urlencoded")


def test_a_failing_step_stops_neither_the_other_step_nor_the_restart(server, monkeypatch, capsys):
    uhr(monkeypatch, JETZT)
    server.bot("abc", aktiv=False, api_gueltig_bis=tage_voraus(3))
    server.status("abc", heartbeat=herz(), position="LONG", entry=100, liq_price=80, size=1, pnl_usdt=-10)
    (server.wurzel / "schluessel_stand.json.neu").mkdir()
    waechter.main([])
    assert capsys.readouterr().err == "Schlüssel-Ablauf nicht geprüft: IsADirectoryError\n"
    assert server.texte()[1] == schutz_text(1, 50, 90.0)
    assert server.texte()[2:] == [texte.text("de", k, bot=BOT) for k in ("w_startet_neu", "w_wieder_da")]


def test_the_command_line(server, monkeypatch, capsys):
    aufrufe = []
    monkeypatch.setattr(waechter, "minute", lambda: aufrufe.append("minute"))
    monkeypatch.setattr(waechter, "woche_pruefen", lambda: aufrufe.append("woche"))
    assert waechter.main([]) == 0
    assert waechter.main(["woche"]) == 0
    assert waechter.main(["woche", "x"]) == 2
    assert waechter.main(["Woche"]) == 2
    assert aufrufe == ["minute", "woche"]
    assert capsys.readouterr().err.count("Aufruf: waechter.py [woche]") == 2


def test_state_files_are_readable_by_all_whatever_the_umask(server, monkeypatch):
    uhr(monkeypatch, JETZT)
    server.bot("abc", api_gueltig_bis=tage_voraus(3))
    server.status("abc", heartbeat=herz(), position="LONG", entry=100, liq_price=80, size=1, pnl_usdt=-10)
    (server.wurzel / "panel").mkdir()
    alt = os.umask(0o077)
    try:
        waechter.main([])
    finally:
        os.umask(alt)
    for teile in (("schluessel_stand.json",), ("schutz_stand.json",), ("panel", "schutz.json")):
        assert server.modus(*teile) == 0o644, teile
        assert not server.wurzel.joinpath(*teile[:-1], teile[-1] + ".neu").exists()
