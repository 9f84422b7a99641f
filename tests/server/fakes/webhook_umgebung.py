"""The bot web service under test: a bot folder laid out as the install does
(the server texts copied beside config.json and strategie.json), then either
loaded in-process (routes through TestClient, threads switched off) or served
by uvicorn in a process of its own (`WebhookDienst`, see webhook_start.py)."""
import importlib.util
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.request

from .bot_umgebung import GRUND, SERVER, bot_laden

HIER = os.path.dirname(os.path.abspath(__file__))
STUBS = os.path.normpath(os.path.join(HIER, "..", "stubs"))
TEXTE = ("bot.py", "webhook.py", "zirpel_abfrage.py", "texte.py", "boerse.py")
EINGABEN = [14, 2.5, 1.5, 10, 23, 50, 0.5, 14, 20, 5, 0.001, 3]


def ordner_anlegen(ordner, strategie=None, **einstellung):
    """The bot folder; strategie None writes the bot's own time frame with EINGABEN."""
    cfg = dict(GRUND)
    cfg.update(einstellung)
    os.makedirs(ordner, exist_ok=True)
    for name in TEXTE:
        shutil.copy(os.path.join(SERVER, name), ordner)
    with open(os.path.join(ordner, "config.json"), "w", encoding="utf-8") as datei:
        json.dump(cfg, datei, indent=2)
    if strategie is None:
        strategie = {"eingaben": EINGABEN, "zeitrahmen": cfg["expected_timeframe"]}
    if strategie is not False:
        with open(os.path.join(ordner, "strategie.json"), "w", encoding="utf-8") as datei:
            json.dump(strategie, datei)
    return cfg


def webhook_laden(ordner, telegram_url, monkeypatch, strategie=None, **einstellung):
    """(bot, webhook) in this process; `bot` is the module webhook imports."""
    ordner_anlegen(ordner, strategie, **einstellung)
    bot = bot_laden(ordner, telegram_url, **einstellung)
    monkeypatch.setitem(sys.modules, "bot", bot)
    spec = importlib.util.spec_from_file_location("webhook", os.path.join(ordner, "webhook.py"))
    webhook = importlib.util.module_from_spec(spec)
    monkeypatch.setitem(sys.modules, "webhook", webhook)
    spec.loader.exec_module(webhook)
    return bot, webhook


def freier_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def warten_bis(bedingung, sekunden=60.0, pause=0.02):
    """Polls a condition (no fixed sleep); the last value when it never held.
    The limit only guards against a hang: a loaded machine takes its time."""
    ende = time.monotonic() + sekunden
    while True:
        wert = bedingung()
        if wert or time.monotonic() > ende:
            return wert
        time.sleep(pause)


class WebhookDienst(object):
    """uvicorn serving webhook:app from the bot folder on a free port."""

    def __init__(self, ordner, telegram_url, hyperliquid_url, schluessel=(), pause=0.05, umgebung=None):
        self.ordner = ordner
        self.port = freier_port()
        self.url = "http://127.0.0.1:%d" % self.port
        env = dict(os.environ, FAKEROOT_HYPERLIQUID_URL=hyperliquid_url, KORVEX_TEST_TELEGRAM=telegram_url,
                   KORVEX_TEST_SCHLUESSEL=",".join(schluessel), KORVEX_TEST_PAUSE=str(pause))
        env.update(umgebung or {})
        self._ausgabe = open(os.path.join(ordner, "uvicorn.out"), "ab")
        self.prozess = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HIER, "webhook_start.py"), ordner, str(self.port)],
            env=env, stdout=self._ausgabe, stderr=subprocess.STDOUT)
        if not warten_bis(self._antwortet):
            self.stoppen()
            raise RuntimeError("webhook did not start: " + self.ausgabe())

    def ausgabe(self):
        with open(os.path.join(self.ordner, "uvicorn.out"), encoding="utf-8", errors="replace") as datei:
            return datei.read()

    def _antwortet(self):
        if self.prozess.poll() is not None:
            raise RuntimeError("webhook ended: " + self.ausgabe())
        try:
            urllib.request.urlopen(self.url + "/", timeout=1)
        except urllib.error.HTTPError:
            return True
        except OSError:
            return False
        return True

    def anfrage(self, methode, pfad, inhalt=None, kopf=None):
        """(status, JSON body)."""
        daten = None if inhalt is None else json.dumps(inhalt).encode("utf-8")
        anfrage = urllib.request.Request(self.url + pfad, data=daten, method=methode, headers=dict(kopf or {}))
        try:
            with urllib.request.urlopen(anfrage, timeout=30) as antwort:
                return antwort.status, json.loads(antwort.read().decode("utf-8"))
        except urllib.error.HTTPError as fehler:
            return fehler.code, json.loads(fehler.read().decode("utf-8"))

    def stoppen(self):
        if self.prozess.poll() is None:
            self.prozess.terminate()
            try:
                self.prozess.wait(10)
            except subprocess.TimeoutExpired:
                self.prozess.kill()
                self.prozess.wait(10)
        self._ausgabe.close()
