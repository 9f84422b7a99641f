"""Fake signal relay (POST /v1/anmelden and /v1/signal): registers settings,
computing their id as the relay service does, and serves the scripted candle
for a registered setting, sealed with this relay's test Ed25519 key.

Scriptable: `stoerungen` (consumed, one per request: "404", "500",
"zeitueberschreitung" holds the request until the fake stops, "kein_json"),
`vorher` (fields changed before sealing: a genuine seal for other data),
`nachher` (fields changed after sealing: a forged answer), `siegel_von` (the
key that seals), `id_anders` (the id a registration is confirmed with).
Every request is kept in `anfragen` as (path, body, headers)."""
import base64
import hashlib
import json
import threading

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

from .dienst import Dienst


def neuer_schluessel():
    return Ed25519PrivateKey.generate()


def oeffentlich_text(schluessel):
    roh = schluessel.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    return base64.b64encode(roh).decode("ascii")


def relais_id(symbol, zeitrahmen, eingaben):
    """The relay's own computation of a setting's id."""
    text = json.dumps([str(symbol).upper(), str(zeitrahmen), [float(w) for w in eingaben]])
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:24]


def versiegeln(schluessel, signal):
    text = "|".join(["KVC1", signal["einstellung"], signal["symbol"], str(signal["zeitrahmen"]),
                     str(signal["kerzenschluss_ms"]), signal["richtung"]])
    return base64.b64encode(schluessel.sign(text.encode("utf-8"))).decode("ascii")


class ZirpelFake(object):
    def __init__(self, schluessel=None):
        self.schluessel = schluessel or neuer_schluessel()
        self.siegel_von = self.schluessel
        self.lock = threading.Lock()
        self.anmeldungen = {}   # id -> registration body
        self.kerze = None       # {"kerzenschluss_ms": ..., "richtung": ...} served to every registered id
        self.vorher = {}
        self.nachher = {}
        self.stoerungen = []
        self.id_anders = None   # an id the registration answers instead of the computed one
        self.anfragen = []
        self._ende = threading.Event()
        self._dienst = Dienst(self._behandeln)
        self.url = self._dienst.url

    @property
    def oeffentlich(self):
        return oeffentlich_text(self.schluessel)

    def vergessen(self):
        """As after the relay's own restart: every registration is gone."""
        with self.lock:
            self.anmeldungen.clear()

    def pfade(self):
        with self.lock:
            return [a[0] for a in self.anfragen]

    def _behandeln(self, pfad, koerper, kopf):
        try:
            inhalt = json.loads(koerper.decode("utf-8"))
        except ValueError:
            inhalt = None
        with self.lock:
            self.anfragen.append((pfad, inhalt, dict(kopf.items())))
            stoerung = self.stoerungen.pop(0) if self.stoerungen else None
        if stoerung == "zeitueberschreitung":
            self._ende.wait(10)
            return None
        if stoerung == "kein_json":
            return 200, b"<html>Bad Gateway</html>"
        if stoerung in ("404", "500"):
            return int(stoerung), {"ok": False, "fehler": "gestoert"}
        if not isinstance(inhalt, dict):
            return 400, {"ok": False, "fehler": "kein JSON-Objekt"}
        with self.lock:
            if pfad == "/v1/anmelden":
                kennung = relais_id(inhalt.get("symbol"), inhalt.get("zeitrahmen"), inhalt.get("eingaben") or [])
                self.anmeldungen[kennung] = inhalt
                return 200, {"ok": True, "einstellung": self.id_anders or kennung}
            if pfad == "/v1/signal":
                kennung = inhalt.get("einstellung")
                anmeldung = self.anmeldungen.get(kennung)
                if anmeldung is None:
                    return 404, {"ok": False, "fehler": "unbekannte Einstellung"}
                if self.kerze is None:
                    return 200, {"ok": False}
                signal = {"einstellung": kennung, "symbol": anmeldung["symbol"],
                          "zeitrahmen": anmeldung["zeitrahmen"]}
                signal.update(self.kerze)
                signal.update(self.vorher)
                signal["siegel"] = versiegeln(self.siegel_von, signal)
                signal.update(self.nachher)
                signal["ok"] = True
                return 200, signal
        return 404, {"ok": False, "fehler": "Not Found"}

    def stoppen(self):
        self._ende.set()
        self._dienst.stoppen()
