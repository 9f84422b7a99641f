"""The weekly check of a bot on another exchange, read through the exchange
translator over the ccxt stand-in; and what root must never do in a bot's folder."""
import glob
import json
import os
import pathlib
import shutil
import stat
import subprocess
import sys

import pytest

import texte
import waechter
from ccxt.welt import markt, neue_welt
from waechter_hilfe import dienst, server, uhr, ms  # noqa: F401
from test_waechter_woche import (EINGABEN, JETZT, START, STUNDE, TAG, antwort, endet_mit,  # noqa: F401
                                 woche_bot)

SERVER = pathlib.Path(__file__).resolve().parents[2] / "server"
STUBS = pathlib.Path(__file__).resolve().parent / "stubs"


@pytest.fixture
def andere(server, monkeypatch, tmp_path):
    uhr(monkeypatch, JETZT)
    shutil.copy(SERVER / "boerse.py", server.wurzel / "boerse.py")
    (server.wurzel / "boerse.py").chmod(0o644)
    site = server.wurzel / "venv" / "lib" / "python3.11" / "site-packages"
    site.mkdir(parents=True)
    (site / "ccxt").symlink_to(STUBS / "ccxt")
    monkeypatch.setattr(sys, "path", list(sys.path))
    welt = neue_welt()
    welt.maerkte = [markt("BTC", "USDT")]
    welt.uhr = lambda: ms(JETZT)
    welt.guthaben = {"USDT": 1558.0}
    welt.trades = [
        {"id": "1", "timestamp": START + 2 * STUNDE, "symbol": "BTC/USDT:USDT", "order": "o1", "side": "buy",
         "amount": 1.0, "price": 100.0, "fee": {"cost": 0.25, "currency": "USDT"}, "info": {}},
        {"id": "2", "timestamp": START + 5 * TAG, "symbol": "BTC/USDT:USDT", "order": "o2", "side": "sell",
         "amount": 1.0, "price": 160.0, "fee": {"cost": 0.25, "currency": "USDT"}, "info": {}},
    ]
    welt.funding = [{"id": "f1", "timestamp": START + 3 * TAG, "symbol": "BTC/USDT:USDT", "amount": -1.5,
                     "code": "USDT"}]
    welt.ledger = [{"id": "l1", "timestamp": START + 3 * TAG, "type": "deposit", "currency": "USDT",
                    "amount": 500.0, "direction": "in"},
                   {"id": "l0", "timestamp": START - TAG, "type": "deposit", "currency": "USDT",
                    "amount": 9999.0, "direction": "in"}]
    ordner = woche_bot(server, antwort([0.5, -2.0, 1.0] * 8, [2.0] * 5), boerse="binance",
                       account_address="", api_key="k", api_secret="s")
    server.welt = welt
    server.ordner = ordner
    return server


def test_an_other_exchange_bot_is_read_through_the_translator(andere):
    waechter.woche_pruefen()
    pruefung = andere.lies("abc", "pruefung.json")
    # Postings -0.25, +59.75, funding -1.5; start value = balance - result - deposits since the start.
    assert (pruefung["tatsaechlich"], pruefung["tatsaechlich_pct"]) == (58.0, 5.8)
    # Bot alone: the deposit joins before the trade that ends at the same time.
    assert pruefung["allein"] == round((1000 * 1.02 + 500) * 1.02 ** 4 - 1000 - 500, 2)
    assert endet_mit(andere, "traegt")
    assert {a[0] for a in andere.welt.aufrufe} >= {"fetch_my_trades", "fetch_funding_history", "fetch_ledger",
                                                    "fetch_balance"}
    assert andere.dienst.routen_anfragen("userFillsByTime") == []
    assert any(p.endswith("site-packages") and p.startswith(str(andere.wurzel)) for p in sys.path)


def test_without_a_ledger_there_are_no_flows_and_a_failing_one_is_said(andere, capsys):
    andere.welt.has = {"fetchLedger": False}
    andere.welt.guthaben = {"USDT": 1058.0}
    waechter.woche_pruefen()
    assert andere.lies("abc", "pruefung.json")["tatsaechlich_pct"] == 5.8
    andere.welt.has = {}
    andere.welt.fehler["fetch_ledger"] = [Exception("weg")] * 5
    andere.welt.guthaben = {"USDT": 1058.0}
    waechter.woche_pruefen()
    assert capsys.readouterr().err == "Kontobuch nicht lesbar: Exception\n"
    assert andere.lies("abc", "pruefung.json")["tatsaechlich_pct"] == 5.8


def test_an_unreadable_account_is_no_data(andere, capsys):
    import ccxt
    andere.welt.fehler["fetch_balance"] = [ccxt.AuthenticationError("invalid api key")] * 5
    waechter.woche_pruefen()
    assert capsys.readouterr().err == "Konto nicht lesbar: AuthenticationError\n"
    assert andere.texte() == [texte.text("de", "w_pruef_keine_daten", bot="Bot BTC (abc)")]


def test_a_first_run_starts_at_the_translators_first_fill(andere):
    (andere.ordner / "einstellung_seit.json").unlink()
    waechter.woche_pruefen()
    assert andere.lies("abc", "einstellung_seit.json") == {"werte": [EINGABEN, "60"],
                                                           "seit_ms": START + 2 * STUNDE}


# --- root in the bots' folders ----------------------------------------------------------------

def test_an_edited_boerse_py_in_the_bot_folder_is_never_imported(andere, tmp_path, monkeypatch):
    spur = tmp_path / "ausgefuehrt"
    (andere.ordner / "boerse.py").write_text(
        "open(%r, 'w').write('als root')\nclass Boerse:\n    def __init__(self, cfg):\n        raise SystemExit\n"
        % str(spur))
    monkeypatch.chdir(andere.ordner)
    waechter.woche_pruefen()
    assert not spur.exists()
    assert andere.lies("abc", "pruefung.json")["tatsaechlich"] == 58.0


@pytest.mark.parametrize("aendern", ["beschreibbar", "fremd"])
def test_a_translator_others_could_change_is_refused(andere, capsys, aendern):
    pfad = andere.wurzel / "boerse.py"
    if aendern == "beschreibbar":
        pfad.chmod(0o664)
    elif os.geteuid() == 0:
        os.chown(pfad, 65534, 65534)
    else:
        pytest.skip("changing a file's owner needs root")
    waechter.woche_pruefen()
    assert capsys.readouterr().err == "Konto nicht lesbar: UebersetzerUnsicher\n"
    assert andere.texte() == [texte.text("de", "w_pruef_keine_daten", bot="Bot BTC (abc)")]


def test_links_planted_at_predictable_names_are_not_followed(andere, tmp_path):
    ziele = []
    for name in ("pruefung.json", "einstellung_seit.json"):
        ziel = tmp_path / ("ziel-" + name)
        ziel.write_text("unberührt")
        ziel.chmod(0o600)
        (andere.ordner / (name + ".neu")).symlink_to(ziel)
        ziele.append(ziel)
    # Changed values: the start file is written as well.
    (andere.ordner / "einstellung_seit.json").write_text(json.dumps({"werte": [EINGABEN, "30"], "seit_ms": 1}))
    waechter.woche_pruefen()
    for ziel in ziele:
        assert ziel.read_text() == "unberührt" and stat.S_IMODE(ziel.stat().st_mode) == 0o600
    for name in ("pruefung.json", "einstellung_seit.json"):
        pfad = andere.ordner / name
        assert not pfad.is_symlink() and stat.S_IMODE(pfad.stat().st_mode) == 0o644
        assert pfad.stat().st_uid == os.geteuid()
    assert andere.lies("abc", "einstellung_seit.json") == {"werte": [EINGABEN, "60"], "seit_ms": ms(JETZT)}
    assert andere.lies("abc", "pruefung.json")["seit"] == JETZT
    assert glob.glob(str(andere.ordner / ".*")) == []


def test_a_failed_write_in_a_bot_folder_leaves_no_temporary_file(andere, monkeypatch):
    def kaputt(*args):
        raise OSError("voll")
    monkeypatch.setattr(waechter.os, "replace", kaputt)
    with pytest.raises(OSError):
        waechter.schreibe_json_bot(str(andere.ordner / "pruefung.json"), {"a": 1})
    assert sorted(os.listdir(andere.ordner)) == ["config.json", "einstellung_seit.json", "strategie.json"]


def test_the_library_comes_from_the_shared_environment(andere):
    # A fresh interpreter that knows only the server folder: ccxt must come from the venv.
    programm = (
        "import sys; sys.path.insert(0, %r)\n"
        "import waechter; waechter.WURZEL = %r\n"
        "modul = waechter.uebersetzer_modul()\n"
        "import ccxt; print(modul.__file__); print(ccxt.__file__)\n" % (str(SERVER), str(andere.wurzel)))
    fertig = subprocess.run(["/usr/bin/python3", "-I", "-c", programm], capture_output=True, text=True, timeout=60)
    assert fertig.returncode == 0, fertig.stderr
    boerse_datei, ccxt_datei = fertig.stdout.splitlines()
    assert boerse_datei == str(andere.wurzel / "boerse.py")
    assert ccxt_datei == str(andere.wurzel / "venv" / "lib" / "python3.11" / "site-packages" / "ccxt" / "__init__.py")
