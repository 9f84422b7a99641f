"""The relay client on its own: the setting id, the seal text and its check,
the candle checks with an injected time, and registration and fetch against
two fake relays on 127.0.0.1."""
import base64
import calendar
import hashlib
import socket

import pytest

import zirpel_abfrage as z
from fakes.zirpel_fake import ZirpelFake, neuer_schluessel, oeffentlich_text, relais_id, versiegeln

STUNDE = 3600000
# 2026-11-12 10:00:00 UTC
ZEHN = calendar.timegm((2026, 11, 12, 10, 0, 0)) * 1000


def sha24(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:24]


# --- setting id -----------------------------------------------------------------------

@pytest.mark.parametrize("symbol,zeitrahmen,eingaben,text", [
    ("btcusdt", 60, [14, 2.5], '["BTCUSDT", "60", [14.0, 2.5]]'),
    ("BTCUSDT", "60", [14.0, 2.5], '["BTCUSDT", "60", [14.0, 2.5]]'),
    ("ethusdt", "240", [0.001, 0.0001, 0.00001, 1e15, "3"],
     '["ETHUSDT", "240", [0.001, 0.0001, 1e-05, 1000000000000000.0, 3.0]]'),
    ("äbc", "15", [1], '["\\u00c4BC", "15", [1.0]]'),
    ("SOLUSDT", "1D", [2], '["SOLUSDT", "1440", [2.0]]'),
    ("SOLUSDT", "W", [2], '["SOLUSDT", "10080", [2.0]]'),
])
def test_setting_id(symbol, zeitrahmen, eingaben, text):
    assert z.einstellung_id(symbol, zeitrahmen, eingaben) == sha24(text)


def test_setting_id_of_the_example_and_the_relays_own():
    kennung = z.einstellung_id("btcusdt", 60, [14, 2.5])
    assert len(kennung) == 24 and kennung == kennung.lower()
    assert kennung == relais_id("BTCUSDT", "60", [14.0, 2.5])


@pytest.mark.parametrize("zeitrahmen,minuten", [("60", "60"), (60, "60"), (" 15 ", "15"), ("1D", "1440"),
                                                ("d", "1440"), ("2D", "2880"), ("1W", "10080"), ("W", "10080")])
def test_time_frame_in_whole_minutes(zeitrahmen, minuten):
    assert z.in_minuten(zeitrahmen) == minuten


@pytest.mark.parametrize("zeitrahmen", ["1h", "", "0", "-5", "1.5", "0D", "M", None])
def test_a_time_frame_that_is_not_whole_minutes_raises(zeitrahmen):
    with pytest.raises(ValueError):
        z.in_minuten(zeitrahmen)


# --- seal -------------------------------------------------------------------------------

A = neuer_schluessel()
B = neuer_schluessel()
EIGENE = z.einstellung_id("BTCUSDT", "60", [14, 2.5])


def signal(schluessel=A, **felder):
    s = {"ok": True, "einstellung": EIGENE, "symbol": "BTCUSDT", "zeitrahmen": "60",
         "kerzenschluss_ms": ZEHN, "richtung": "LONG"}
    s.update(felder)
    s["siegel"] = versiegeln(schluessel, s)
    return s


def test_seal_text_of_a_signal():
    assert z.nachricht(signal()) == ("KVC1|%s|BTCUSDT|60|%d|LONG" % (EIGENE, ZEHN)).encode("utf-8")
    assert z.nachricht(signal(zeitrahmen=60, kerzenschluss_ms=float(ZEHN))) == \
        ("KVC1|%s|BTCUSDT|60|%d|LONG" % (EIGENE, ZEHN)).encode("utf-8")


def test_seal_over_the_text_verifies_with_either_key():
    s = signal(B)
    roh = base64.b64decode(s["siegel"])
    B.public_key().verify(roh, z.nachricht(s))  # the seal is an Ed25519 signature of exactly that text
    assert z.siegel_echt(s, [oeffentlich_text(A), oeffentlich_text(B)]) is True
    assert z.siegel_echt(s, oeffentlich_text(B)) is True
    assert z.siegel_echt(s, [oeffentlich_text(A)]) is False


def _gedreht(s, **felder):
    s = dict(s)
    s.update(felder)
    return s


def _kaputtes_siegel(s):
    roh = bytearray(base64.b64decode(s["siegel"]))
    roh[0] ^= 1
    return _gedreht(s, siegel=base64.b64encode(bytes(roh)).decode())


@pytest.mark.parametrize("name,antwort,schluessel", [
    ("sealed for LONG, says SHORT", _gedreht(signal(), richtung="SHORT"), None),
    ("other candle", _gedreht(signal(), kerzenschluss_ms=ZEHN + STUNDE), None),
    ("other symbol", _gedreht(signal(), symbol="ETHUSDT"), None),
    ("flipped bit", _kaputtes_siegel(signal()), None),
    ("no seal", {k: v for k, v in signal().items() if k != "siegel"}, None),
    ("seal not Base64", _gedreht(signal(), siegel="***"), None),
    ("seal a number", _gedreht(signal(), siegel=5), None),
    ("candle close as text", signal(kerzenschluss_ms=str(ZEHN)), None),
    ("direction a number", _gedreht(signal(), richtung=1), None),
    ("no candle close", {k: v for k, v in signal().items() if k != "kerzenschluss_ms"}, None),
    ("placeholder keys", signal(), z.OEFFENTLICH),
    ("key not Base64", signal(), ["nicht-base64!"]),
    ("key of 31 bytes", signal(), [base64.b64encode(b"\x01" * 31).decode()]),
    ("key not text", signal(), [None]),
])
def test_seal_not_genuine(name, antwort, schluessel):
    if schluessel is None:
        schluessel = [oeffentlich_text(A), oeffentlich_text(B)]
    assert z.siegel_echt(antwort, schluessel) is False


def test_a_key_that_does_not_decode_is_skipped_for_the_next():
    assert z.siegel_echt(signal(B), ["kaputt", oeffentlich_text(B)]) is True


# --- candle checks ----------------------------------------------------------------------------

SCHLUESSEL = [oeffentlich_text(A), oeffentlich_text(B)]


@pytest.mark.parametrize("name,antwort,jetzt,grund", [
    ("899 s old", signal(), ZEHN + 14 * 60000 + 59000, None),
    ("exactly 900,000 ms", signal(), ZEHN + 900000, None),
    ("the close itself", signal(), ZEHN, None),
    ("900,001 ms", signal(), ZEHN + 900001, "zeitpunkt"),
    ("10:15:01", signal(), ZEHN + 15 * 60000 + 1000, "zeitpunkt"),
    ("1 ms off the grid", signal(kerzenschluss_ms=ZEHN + 1), ZEHN + 60000, "zeitpunkt"),
    ("1 ms before the grid", signal(kerzenschluss_ms=ZEHN - 1), ZEHN + 60000, "zeitpunkt"),
    ("in the future", signal(kerzenschluss_ms=ZEHN + STUNDE), ZEHN + 60000, "zeitpunkt"),
    ("no answer", None, ZEHN, "kein_signal"),
    ("ok false", _gedreht(signal(), ok=False), ZEHN, "kein_signal"),
    ("ok as text", _gedreht(signal(), ok="true"), ZEHN, "kein_signal"),
    ("no direction", _gedreht(signal(), richtung=""), ZEHN, "kein_signal"),
    ("other setting", signal(einstellung="0" * 24), ZEHN, "fremde_einstellung"),
    ("other time frame", signal(zeitrahmen="240"), ZEHN, "fremde_einstellung"),
    ("unsealed, other setting", _gedreht(signal(), einstellung="1" * 24, siegel=""), ZEHN, "fremde_einstellung"),
    ("forged", _gedreht(signal(), richtung="SHORT"), ZEHN, "siegel"),
    ("forged and stale", _gedreht(signal(), richtung="SHORT"), ZEHN + STUNDE, "siegel"),
    ("another direction passes", signal(richtung="FLAT"), ZEHN, None),
])
def test_pruefen(name, antwort, jetzt, grund):
    assert z.pruefen(antwort, EIGENE, "60", SCHLUESSEL, jetzt) == grund


def test_pruefen_on_a_day_grid_and_errors_that_raise():
    tag = calendar.timegm((2026, 11, 12, 0, 0, 0)) * 1000
    eigene = z.einstellung_id("BTCUSDT", "1D", [14, 2.5])
    s = signal(einstellung=eigene, zeitrahmen="1440", kerzenschluss_ms=tag)
    assert z.pruefen(s, eigene, "1D", SCHLUESSEL, tag + 60000) is None
    s = signal(einstellung=eigene, zeitrahmen="1440", kerzenschluss_ms=tag + STUNDE)
    assert z.pruefen(s, eigene, "1D", SCHLUESSEL, tag + STUNDE + 1) == "zeitpunkt"
    with pytest.raises(ValueError):
        z.pruefen(signal(), EIGENE, "1h", SCHLUESSEL, ZEHN)
    with pytest.raises(ValueError):
        z.pruefen([signal()], EIGENE, "60", SCHLUESSEL, ZEHN)


def test_pruefen_uses_the_clock_without_a_time():
    import time
    jetzt = int(time.time() * 1000)
    frisch = signal(kerzenschluss_ms=jetzt - jetzt % STUNDE)
    alt = signal(kerzenschluss_ms=jetzt - jetzt % STUNDE - STUNDE)
    assert z.pruefen(alt, EIGENE, "60", SCHLUESSEL) == "zeitpunkt"
    assert z.pruefen(frisch, EIGENE, "60", SCHLUESSEL) in (None, "zeitpunkt")
    assert z.pruefen(frisch, EIGENE, "60", SCHLUESSEL, jetzt - jetzt % STUNDE + 1000) is None


# --- against fake relays -----------------------------------------------------------------------

@pytest.fixture
def relais():
    eins, zwei = ZirpelFake(A), ZirpelFake(B)
    yield eins, zwei
    eins.stoppen()
    zwei.stoppen()


def geschlossene_adresse():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return "http://127.0.0.1:%d" % s.getsockname()[1]


def anmelden(adressen, zugang=None, **mehr):
    return z.anmelden(adressen, "btcusdt", 60, [14, 2.5], EIGENE, zugang=zugang, **mehr)


def test_registration_request_and_every_relay_asked(relais):
    eins, zwei = relais
    assert anmelden([eins.url + "/", zwei.url], zugang="tok-123") is True
    for fake in relais:
        ((pfad, body, kopf),) = fake.anfragen
        assert pfad == "/v1/anmelden"
        assert body == {"symbol": "BTCUSDT", "zeitrahmen": "60", "eingaben": [14.0, 2.5]}
        assert isinstance(body["eingaben"][0], float)
        assert (kopf["Content-Type"], kopf["User-Agent"], kopf["Authorization"]) == \
            ("application/json", "korvex-bot", "Bearer tok-123")
    assert EIGENE in eins.anmeldungen and EIGENE in zwei.anmeldungen
    anmelden([eins.url])
    assert "Authorization" not in eins.anfragen[-1][2]


@pytest.mark.parametrize("stoerung", ["404", "500", "zeitueberschreitung", "kein_json", "andere_id", "weg"])
def test_registration_confirmed_by_relay_two_alone(relais, stoerung):
    eins, zwei = relais
    erste = eins.url
    if stoerung == "andere_id":
        eins.id_anders = "f" * 24
    elif stoerung == "weg":
        erste = geschlossene_adresse()
    else:
        eins.stoerungen.append(stoerung)
    assert anmelden([erste, zwei.url], zeitlimit=0.5) is True
    for fake in relais:
        fake.stoerungen.append("404")
    assert anmelden([eins.url, zwei.url]) is False
    zwei.id_anders = "e" * 24
    assert anmelden([zwei.url]) is False


def abholen(adressen, **mehr):
    return z.abholen(adressen, EIGENE, "60", SCHLUESSEL, **mehr)


def _kerze_jetzt():
    import time
    jetzt = int(time.time() * 1000)
    return jetzt - jetzt % 60000


def test_fetch_the_first_valid_and_stop_asking(relais):
    eins, zwei = relais
    eigene = z.einstellung_id("BTCUSDT", "1", [14, 2.5])
    for fake in relais:
        z.anmelden([fake.url], "BTCUSDT", "1", [14, 2.5], eigene)
        fake.kerze = {"kerzenschluss_ms": _kerze_jetzt(), "richtung": "LONG"}
    signal_, gruende = z.abholen([eins.url, zwei.url], eigene, "1", SCHLUESSEL, zugang="tok")
    assert signal_["einstellung"] == eigene and signal_["richtung"] == "LONG" and gruende == []
    assert eins.pfade()[-1] == "/v1/signal" and eins.anfragen[-1][1] == {"einstellung": eigene}
    assert eins.anfragen[-1][2]["Authorization"] == "Bearer tok"
    assert zwei.pfade() == ["/v1/anmelden"]                      # relay 2 was not asked


@pytest.mark.parametrize("stoerung,grund", [("weg", "URLError"), ("zeitueberschreitung", "TimeoutError"),
                                            ("kein_json", "JSONDecodeError"), ("500", "HTTPError"),
                                            ("fremd_gesiegelt", None)])
def test_fetch_from_relay_two_when_relay_one_fails(relais, stoerung, grund):
    eins, zwei = relais
    eigene = z.einstellung_id("BTCUSDT", "1", [14, 2.5])
    for fake in relais:
        z.anmelden([fake.url], "BTCUSDT", "1", [14, 2.5], eigene)
        fake.kerze = {"kerzenschluss_ms": _kerze_jetzt(), "richtung": "SHORT"}
    zwei.siegel_von = A                                          # relay 1's key, served by relay 2: genuine
    erste = eins.url
    if stoerung == "weg":
        erste = geschlossene_adresse()
    elif stoerung == "fremd_gesiegelt":
        eins.siegel_von = neuer_schluessel()
    else:
        eins.stoerungen.append(stoerung)
    signal_, gruende = z.abholen([erste, zwei.url], eigene, "1", SCHLUESSEL, zeitlimit=0.5)
    assert signal_ is not None and signal_["richtung"] == "SHORT"
    assert gruende == [erste + ": " + (grund or "siegel")]


def test_fetch_none_with_all_reasons(relais):
    eins, zwei = relais
    eigene = z.einstellung_id("BTCUSDT", "1", [14, 2.5])
    z.anmelden([zwei.url], "BTCUSDT", "1", [14, 2.5], eigene)
    signal_, gruende = z.abholen([eins.url, zwei.url], eigene, "1", SCHLUESSEL)
    assert signal_ is None
    assert gruende == [eins.url + ": HTTPError", zwei.url + ": kein_signal"]   # relay 1 forgot us: 404
    zwei.kerze = {"kerzenschluss_ms": _kerze_jetzt() - 16 * 60000, "richtung": "LONG"}
    zwei.nachher = {}
    assert z.abholen([zwei.url], eigene, "1", SCHLUESSEL)[1] == [zwei.url + ": zeitpunkt"]
    zwei.kerze = {"kerzenschluss_ms": _kerze_jetzt(), "richtung": "LONG"}
    zwei.nachher = {"richtung": "SHORT"}
    assert z.abholen([zwei.url], eigene, "1", SCHLUESSEL)[1] == [zwei.url + ": siegel"]
    zwei.nachher = {}
    zwei.vorher = {"einstellung": "0" * 24}
    assert z.abholen([zwei.url], eigene, "1", SCHLUESSEL)[1] == [zwei.url + ": fremde_einstellung"]
