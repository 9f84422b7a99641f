"""A bots' root for the watcher in a temporary folder: bot folders, unit files,
a systemctl stand-in on PATH whose units are files in a state folder, the
fake services, and the watcher's clock."""
import calendar
import datetime
import json
import os
import pathlib
import stat

import pytest

import waechter
from fakes.daten_dienst import DatenDienst

SYSTEMCTL = """#!/bin/bash
# systemctl for the watcher tests: units are files under $WAECHTER_SYSTEMCTL.
state=$WAECHTER_SYSTEMCTL
echo "$*" >>"$state/log"
unit=${*: -1}
case $1 in
  is-enabled) [ -e "$state/enabled/$unit" ] ;;
  is-active) [ -e "$state/active/$unit" ] ;;
  start) if [ -e "$state/startbar/$unit" ]; then touch "$state/active/$unit"; fi ;;
  *) exit 1 ;;
esac
"""


def ms(text):
    """UTC text "%Y-%m-%dT%H:%M:%SZ" in ms."""
    return calendar.timegm(datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").timetuple()) * 1000


def utc(millis):
    return datetime.datetime.utcfromtimestamp(millis / 1000).strftime("%Y-%m-%dT%H:%M:%SZ")


class Server:
    def __init__(self, tmp, dienst):
        self.wurzel = tmp / "opt" / "korvex-bots"
        self.dienste = tmp / "etc" / "systemd" / "system"
        self.zustand = tmp / "systemctl"
        self.dienst = dienst
        for ordner in (self.wurzel, self.dienste, self.zustand / "enabled", self.zustand / "active",
                       self.zustand / "startbar"):
            ordner.mkdir(parents=True)
        (self.zustand / "log").write_text("")
        self.schlaf = []

    def bot(self, kennung, config=None, *, roh=None, aktiv=True, enabled=True, startbar=True, unit=True,
            **werte):
        ordner = self.wurzel / kennung
        ordner.mkdir(exist_ok=True)
        cfg = {"symbol": kennung.upper(), "telegram_token": "123:geheim-" + kennung, "telegram_chat_id": "42"}
        cfg.update(config or {})
        cfg.update(werte)
        (ordner / "config.json").write_text(roh if roh is not None else json.dumps(cfg))
        name = "korvex-bot-%s.service" % kennung
        if unit:
            (self.dienste / name).write_text("[Service]\nExecStart=/bin/true\n")
        for flagge, ordner_name in ((aktiv, "active"), (enabled, "enabled"), (startbar, "startbar")):
            datei = self.zustand / ordner_name / name
            if flagge:
                datei.touch()
            elif datei.exists():
                datei.unlink()
        return ordner

    def config(self, kennung, **werte):
        pfad = self.wurzel / kennung / "config.json"
        cfg = json.loads(pfad.read_text())
        cfg.update(werte)
        pfad.write_text(json.dumps(cfg))

    def status(self, kennung, **werte):
        (self.wurzel / kennung / "status.json").write_text(json.dumps(werte))

    def lies(self, *teile):
        pfad = self.wurzel.joinpath(*teile)
        return json.loads(pfad.read_text()) if pfad.exists() else None

    def modus(self, *teile):
        return stat.S_IMODE(os.lstat(self.wurzel.joinpath(*teile)).st_mode)

    def texte(self):
        return [n["text"] for n in self.dienst.nachrichten]

    def systemctl_log(self):
        return (self.zustand / "log").read_text().splitlines()


@pytest.fixture
def dienst():
    d = DatenDienst().starten()
    yield d
    d.stoppen()


@pytest.fixture
def server(tmp_path, dienst, monkeypatch):
    s = Server(tmp_path, dienst)
    bin_ordner = tmp_path / "bin"
    bin_ordner.mkdir()
    (bin_ordner / "systemctl").write_text(SYSTEMCTL)
    (bin_ordner / "systemctl").chmod(0o755)
    monkeypatch.setenv("PATH", "%s:%s" % (bin_ordner, os.environ.get("PATH", "")))
    monkeypatch.setenv("WAECHTER_SYSTEMCTL", str(s.zustand))
    monkeypatch.setattr(waechter, "WURZEL", str(s.wurzel))
    monkeypatch.setattr(waechter, "DIENSTE", str(s.dienste))
    for name in ("TELEGRAM_API", "HL_API", "HL_API_TEST", "BINANCE_API", "SCAN_API"):
        monkeypatch.setattr(waechter, name, dienst.basis)
    monkeypatch.setattr(waechter, "schlafen", s.schlaf.append)
    return s


def uhr(monkeypatch, jetzt_text, heute=None):
    """Fixes the watcher's clock (UTC text) and its local date (default: the same day)."""
    monkeypatch.setattr(waechter, "jetzt", lambda: ms(jetzt_text) / 1000.0)
    tag = heute or datetime.date.fromisoformat(jetzt_text[:10])
    monkeypatch.setattr(waechter, "heute", lambda: tag)
