import datetime
import string

import pytest

import texte

# The status values the bot service and the bot core put in their replies.
STATUSWERTE = [
    "unbekanntes Signal", "bereits offen", "Fehler beim Schliessen",
    "Fehler beim Schliessen (nicht bestaetigt)", "Fehler: Position weiterhin offen",
    "kein Preis", "kein Guthaben", "zu wenig Kapital", "eroeffnet", "Order abgelehnt",
    "Fehler beim Oeffnen", "keine offene Position", "Bot gestoppt", "Bot gestartet",
    "Bot pausiert", "Bot fortgesetzt", "Unbekannte Aktion", "Marge nachgelegt",
    "Haelfte geschlossen", "nur bei Isolated", "keine freie Reserve", "Position zu klein",
    "Fehler beim Nachlegen",
]
SEITEN_STATUS = [
    ("Reverse zu LONG abgeschlossen", "st_reverse_zu", "LONG"),
    ("Reverse zu SHORT abgeschlossen", "st_reverse_zu", "SHORT"),
    ("LONG Position geschlossen", "st_geschlossen", "LONG"),
    ("SHORT Position geschlossen", "st_geschlossen", "SHORT"),
]


def platzhalter(vorlage):
    return {feld for _, feld, _, _ in string.Formatter().parse(vorlage) if feld is not None}


@pytest.mark.parametrize("einstellung,sprache", [
    ({"sprache": code}, code) for code in ("de", "en", "es", "fr", "it", "pt", "ru", "tr", "zh")
] + [
    ({"sprache": " EN-us "}, "en"),
    ({"sprache": "Zh_CN"}, "zh"),
    ({"sprache": "nl"}, "de"),
    ({"sprache": "x"}, "de"),
    ({"sprache": ""}, "de"),
    ({"sprache": None}, "de"),
    ({"sprache": 7}, "de"),
    ({}, "de"),
    (None, "de"),
])
def test_the_nine_languages_and_german_for_any_other(einstellung, sprache):
    assert texte.sprache_von(einstellung) == sprache
    assert set(texte.TEXTE) == set(texte.SPRACHEN)


def test_a_notice_for_an_unknown_language_is_german():
    sprache = texte.sprache_von({"sprache": "nl"})
    assert texte.status_text(sprache, "eroeffnet") == "Eröffnet"
    assert texte.status_text(texte.sprache_von({"sprache": "fr"}), "eroeffnet") != "Eröffnet"


def test_every_language_has_the_same_95_keys_and_placeholders():
    deutsch = texte.TEXTE["de"]
    assert len(deutsch) == 95
    for code in texte.SPRACHEN:
        tabelle = texte.TEXTE[code]
        assert set(tabelle) == set(deutsch), code
        for schluessel, vorlage in tabelle.items():
            assert vorlage.strip(), (code, schluessel)
            assert platzhalter(vorlage) == platzhalter(deutsch[schluessel]), (code, schluessel)


def test_other_languages_are_translated_not_copied():
    # A copied English or German text would pass the key check unnoticed.
    for code in ("es", "fr", "it", "pt", "ru", "tr", "zh"):
        gleich = [k for k, v in texte.TEXTE[code].items()
                  if v in (texte.TEXTE["en"][k], texte.TEXTE["de"][k])
                  and len(v) > 30]
        assert gleich == [], code


@pytest.mark.parametrize("status", STATUSWERTE)
def test_every_status_value_has_a_human_text_in_every_language(status):
    schluessel = texte.STATUS[status]
    for code in texte.SPRACHEN:
        assert schluessel in texte.TEXTE[code]
        assert texte.status_text(code, status) == texte.TEXTE[code][schluessel]
    assert texte.status_text("en", status) != status


@pytest.mark.parametrize("status,schluessel,seite", SEITEN_STATUS)
def test_side_patterns_fill_in_the_side(status, schluessel, seite):
    for code in texte.SPRACHEN:
        erwartet = texte.TEXTE[code][schluessel].replace("{seite}", seite)
        assert texte.status_text(code, status) == erwartet
    assert seite in texte.status_text("en", status)


def test_status_text_edges():
    assert texte.status_text("en", "Reverse zu SHORT abgeschlossen") == "Reversed to SHORT"
    assert texte.status_text("de", "eroeffnet") == "Eröffnet"
    assert texte.status_text("fr", "ok") == "ok"
    assert texte.status_text("de", None) == ""
    # only the two sides are a pattern
    assert texte.status_text("en", "Reverse zu FLAT abgeschlossen") == "Reverse zu FLAT abgeschlossen"


@pytest.mark.parametrize("einstellung,erwartet", [
    ({"sprache": "EN "}, "en"),
    ({"sprache": "pt-BR"}, "pt"),
    ({"sprache": " zh_CN"}, "zh"),
    ({"sprache": "nl"}, "de"),
    ({"sprache": ""}, "de"),
    ({"sprache": None}, "de"),
    ({}, "de"),
    (None, "de"),
])
def test_sprache_von(einstellung, erwartet):
    assert texte.sprache_von(einstellung) == erwartet


def test_text_falls_back_french_english_german_key(monkeypatch):
    monkeypatch.delitem(texte.TEXTE["fr"], "kein_sl")
    assert texte.text("fr", "kein_sl") == texte.TEXTE["en"]["kein_sl"]
    monkeypatch.delitem(texte.TEXTE["en"], "kein_sl")
    assert texte.text("fr", "kein_sl") == texte.TEXTE["de"]["kein_sl"]
    monkeypatch.setitem(texte.TEXTE["de"], "kein_sl", "")
    assert texte.text("fr", "kein_sl") == "kein_sl"
    assert texte.text("fr", "gibt_es_nicht") == "gibt_es_nicht"
    # an unknown language reads English
    assert texte.text("xx", "bot_gestoppt") == "Bot stopped"


def test_text_fills_placeholders_by_name_and_breaks_lines():
    ergebnis = texte.text("de", "trockenlauf", kopf="K", signal="BUY", menge=2, symbol="ETH")
    assert ergebnis == "TROCKENLAUF: K\nBUY 2 ETH"
    # braces inside a value are kept as they are
    assert texte.text("en", "sl_fehler", fehler="{x}") == "WARNING: Stop-loss could not be set! Error: {x}"
    # a missing value leaves its placeholder visible instead of losing the message
    assert texte.text("en", "hebel_fehler", symbol="BTC") == \
        "BTC: The leverage could not be set at your exchange. {fehler}"


@pytest.mark.parametrize("code", texte.SPRACHEN)
def test_datum_text(code):
    tag = datetime.date(2026, 12, 7)
    assert texte.datum_text(code, tag) == ("07.12.2026" if code == "de" else "2026-12-07")
