"""The bot's side of the signal relay: register the bot's strategy setting,
fetch the latest signal for it, and take it only with a genuine seal of one of
the maker's keys, for the bot's own setting and the last closed candle.

Keeps no state: the web service decides when to register again and remembers
the last candle it took."""
import base64
import binascii
import hashlib
import json
import time
import urllib.request

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey

# The relays' Ed25519 public keys (Base64 of the 32 raw bytes), relay 1 then
# relay 2. The placeholders are replaced by the build's configured keys when
# the application writes this file to the server; left as they are, no seal
# verifies and no signal is taken.
OEFFENTLICH = ["@KORVEX_ZIRPEL_SCHLUESSEL_A@", "@KORVEX_ZIRPEL_SCHLUESSEL_B@"]

HOECHSTENS_ALT_MS = 15 * 60000
ZEITLIMIT = 10
SIEGEL_VERSION = "KVC1"
KOPF = {"Content-Type": "application/json", "User-Agent": "korvex-bot"}

# The relay counts in whole minutes; days and weeks are sent as minutes.
_EINHEIT_MINUTEN = {"D": 1440, "W": 10080}


def in_minuten(zeitrahmen):
    """The time frame as a text of whole minutes: "60" stays, "1D" gives
    "1440", "W" gives "10080". Anything else raises ValueError."""
    text = str(zeitrahmen).strip()
    if text.isdigit() and int(text) > 0:
        return str(int(text))
    einheit = text[-1:].upper()
    anzahl = text[:-1] or "1"
    if einheit in _EINHEIT_MINUTEN and anzahl.isdigit() and int(anzahl) > 0:
        return str(int(anzahl) * _EINHEIT_MINUTEN[einheit])
    raise ValueError("Zeitrahmen ist keine ganze Zahl von Minuten: %r" % (zeitrahmen,))


def einstellung_id(symbol, zeitrahmen, eingaben):
    # json.dumps writes exactly the relay's text: ", " between elements, \uXXXX
    # escapes, each float in its shortest round-trip form.
    werte = [float(wert) for wert in eingaben]
    text = json.dumps([str(symbol).upper(), in_minuten(zeitrahmen), werte])
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:24]


def _basis(adresse):
    return str(adresse).rstrip("/")


def _senden(adresse, pfad, inhalt, zugang, zeitlimit):
    kopf = dict(KOPF)
    if zugang:
        kopf["Authorization"] = "Bearer " + zugang
    anfrage = urllib.request.Request(_basis(adresse) + pfad, data=json.dumps(inhalt).encode("utf-8"),
                                     headers=kopf, method="POST")
    with urllib.request.urlopen(anfrage, timeout=zeitlimit) as antwort:
        return json.loads(antwort.read().decode("utf-8"))


def anmelden(adressen, symbol, zeitrahmen, eingaben, eigene_id, zugang=None, zeitlimit=ZEITLIMIT):
    """True when at least one relay confirmed the registration with the own id.
    Every relay is asked, also after one has confirmed."""
    inhalt = {"symbol": str(symbol).upper(), "zeitrahmen": in_minuten(zeitrahmen),
              "eingaben": [float(wert) for wert in eingaben]}
    bestaetigt = False
    for adresse in adressen:
        try:
            antwort = _senden(adresse, "/v1/anmelden", inhalt, zugang, zeitlimit)
        except Exception:
            continue
        if isinstance(antwort, dict) and antwort.get("ok") is True and antwort.get("einstellung") == eigene_id:
            bestaetigt = True
    return bestaetigt


def abholen(adressen, eigene_id, zeitrahmen, schluessel, zeitlimit=ZEITLIMIT, zugang=None):
    """(signal, reasons): the first valid signal with the reasons gathered
    before it, or (None, all reasons). A reason is "<address>: <why>"."""
    gruende = []
    for adresse in adressen:
        try:
            antwort = _senden(adresse, "/v1/signal", {"einstellung": eigene_id}, zugang, zeitlimit)
        except Exception as fehler:
            gruende.append("%s: %s" % (adresse, type(fehler).__name__))
            continue
        grund = pruefen(antwort, eigene_id, zeitrahmen, schluessel)
        if grund is None:
            return antwort, gruende
        gruende.append("%s: %s" % (adresse, grund))
    return None, gruende


def _ganzzahl(wert):
    if wert is None:
        return 0
    if isinstance(wert, int) and not isinstance(wert, bool):
        return wert
    if isinstance(wert, float) and wert.is_integer():
        return int(wert)
    raise TypeError("kerzenschluss_ms ist keine ganze Zahl")


def pruefen(antwort, eigene_id, zeitrahmen, schluessel, jetzt_ms=None):
    """None when the signal is valid, else the reason. Raises for a time frame
    that is not whole minutes and for an answer that is not a JSON object."""
    if jetzt_ms is None:
        jetzt_ms = int(time.time() * 1000)
    minuten = in_minuten(zeitrahmen)
    if antwort is None:
        return "kein_signal"
    if not isinstance(antwort, dict):
        raise ValueError("Antwort des Relais ist kein JSON-Objekt")
    if antwort.get("ok") is not True or not antwort.get("richtung"):
        return "kein_signal"
    if antwort.get("einstellung") != eigene_id or str(antwort.get("zeitrahmen")) != minuten:
        return "fremde_einstellung"
    if not siegel_echt(antwort, schluessel):
        return "siegel"
    schritt = int(minuten) * 60000
    k = _ganzzahl(antwort.get("kerzenschluss_ms"))
    if k % schritt != 0 or k > jetzt_ms or k < jetzt_ms - HOECHSTENS_ALT_MS:
        return "zeitpunkt"
    return None


def nachricht(antwort):
    teile = [SIEGEL_VERSION, antwort["einstellung"], antwort["symbol"], str(antwort["zeitrahmen"]),
             str(_ganzzahl(antwort["kerzenschluss_ms"])), antwort["richtung"]]
    if not all(isinstance(teil, str) for teil in teile):
        raise TypeError("Feld des Signals ist kein Text")
    return "|".join(teile).encode("utf-8")


def siegel_echt(antwort, schluessel):
    if isinstance(schluessel, (str, bytes)):
        schluessel = [schluessel]
    try:
        text = nachricht(antwort)
        siegel = base64.b64decode(antwort["siegel"], validate=True)
    except (KeyError, TypeError, ValueError, AttributeError, binascii.Error):
        return False
    for eintrag in schluessel:
        try:
            roh = base64.b64decode(eintrag, validate=True)
            Ed25519PublicKey.from_public_bytes(roh).verify(siegel, text)
            return True
        except (InvalidSignature, TypeError, ValueError, binascii.Error):
            continue
    return False
