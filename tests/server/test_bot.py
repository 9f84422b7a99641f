"""The bot core on Hyperliquid: the SDK stand-in talks HTTP to a fake
Hyperliquid, notices go to a fake Telegram."""
import json
import os
import stat

import pytest
from eth_account import Account
from hyperliquid.utils import constants

from fakes.bot_umgebung import SCHLUESSEL, TOKEN, bot_laden
from fakes.hyperliquid_fake import Antwortstatus, HyperliquidFake
from fakes.bot_fixturen import laden, tg, zeilen  # noqa: F401 (fixtures)

ADRESSE = Account.from_key(SCHLUESSEL).address


@pytest.fixture
def hl(monkeypatch):
    fake = HyperliquidFake()
    monkeypatch.setenv("FAKEROOT_HYPERLIQUID_URL", fake.url)
    yield fake
    fake.stoppen()


@pytest.fixture
def welt(hl):
    w = hl.welt
    w.markt("BTC", 2, mid=50000.0)
    w.konto(ADRESSE).spot["USDC"] = {"total": 1000.0, "hold": 0.0}
    return w


def orders(welt):
    """(buy, size, reduce-only, kind) of every order the fake received."""
    return [(o["b"], o["s"], o["r"], "trigger" if "trigger" in o["t"] else "ioc")
            for aktion, _, _, _ in welt.auftraege_von("order") for o in aktion["orders"]]


# --- sizing, leverage, stop, notice -----------------------------------------------------

@pytest.mark.parametrize("guthaben,deckel,preis,dezimalen,erwartet,meldung", [
    (1000.0, None, 50000.0, 2, {"status": "eroeffnet", "qty": 0.08, "kapital": 800.0}, None),
    (1000.0, 500.0, 50000.0, 2, {"status": "eroeffnet", "qty": 0.05, "kapital": 500.0}, None),
    # 1.5 at 5x is 7.5: refused although 7.5 / 1.0 rounds to 8 coins
    (1.875, None, 1.0, 0, {"status": "zu wenig Kapital"}, ("1.5 $ = 8.0 BTC", "1.5")),
    # 1.92 at 5x is 9.6: refused although the 10 coins it rounds to are worth 10 $
    (2.4, None, 1.0, 0, {"status": "zu wenig Kapital"}, ("1.92 $ = 10.0 BTC", "1.92")),
])
def test_sizing_through_the_exchange(hl, laden, tg, caplog, guthaben, deckel, preis, dezimalen, erwartet, meldung):
    welt = hl.welt
    welt.markt("BTC", dezimalen, mid=preis)
    welt.konto(ADRESSE).spot["USDC"] = {"total": guthaben, "hold": 0.0}
    bot = laden(max_usdt=deckel)
    assert bot.handle_signal(" long ") == erwartet
    if erwartet["status"] == "eroeffnet":
        assert orders(welt) == [(True, repr(erwartet["qty"]), False, "ioc")]
        assert welt.szi(ADRESSE, "BTC") == erwartet["qty"]
    else:
        assert orders(welt) == []
        assert tg.texte() == ["Zu wenig Kapital: " + meldung[0]]
        assert "Zu wenig Kapital: " + meldung[1] + " x Hebel unter 10.0" in zeilen(caplog)


def test_opening_sets_leverage_stop_and_sends_the_trade_notice(welt, laden, tg, caplog):
    welt.mids[""]["BTC"] = 50123.0
    bot = laden(sl_pct=2.5)
    assert bot.handle_signal("LONG")["status"] == "eroeffnet"
    assert [a[0] for a in welt.auftraege][0] == {"type": "updateLeverage", "asset": 0,
                                                 "isCross": False, "leverage": 5}
    # 50123 x 0.975 = 48869.925: five significant digits
    stop = [a[0]["orders"][0] for a in welt.auftraege_von("order")][1]
    assert (stop["b"], stop["s"], stop["r"], stop["t"]) == \
        (False, "0.08", True, {"trigger": {"isMarket": True, "triggerPx": "48870", "tpsl": "sl"}})
    assert bot.pausen == [2.0]
    assert tg.nachrichten == [(TOKEN, {"chat_id": "4242", "text":
                                       "LONG eröffnet | Kapital: 800.0 $\nLONG BTC @ 50123.0\n"
                                       "Menge: 0.08 BTC\nHebel: 5x | SL: 48870.0 (-2.5%)"})]
    assert "Stop-Loss gesetzt: 48870.0 | Ergebnis: " in "\n".join(zeilen(caplog))


@pytest.mark.parametrize("modus,markt,erwartet_cross,zeile", [
    ("cross", {}, True, False),
    ("Cross", {"onlyIsolated": True}, False, True),
    ("cross", {"marginMode": "strictIsolated"}, False, True),
    ("cross", {"marginMode": "noCross"}, False, True),
    ("isolated", {"onlyIsolated": True}, False, False),
])
def test_leverage_mode_follows_the_market(hl, laden, caplog, modus, markt, erwartet_cross, zeile):
    hl.welt.markt("BTC", 2, mid=50000.0, **markt)
    bot = laden(margin_mode=modus, leverage=7)
    bot.set_leverage()
    assert [a[0] for a in hl.welt.auftraege] == [
        {"type": "updateLeverage", "asset": 0, "isCross": erwartet_cross, "leverage": 7}]
    gesehen = "Markt BTC erlaubt nur Isolated - Hebel wird isoliert gesetzt" in zeilen(caplog)
    assert gesehen == zeile


def test_a_refused_leverage_only_logs_and_the_signal_goes_on(welt, laden, caplog):
    welt.kaputt["updateLeverage"] = 500
    bot = laden()
    assert bot.handle_signal("short")["status"] == "eroeffnet"
    assert any(z.startswith("Leverage Fehler: ") for z in zeilen(caplog))


# --- position already open, turn, and the confirmed close ---------------------------------

def test_same_side_open_sets_leverage_and_orders_nothing(welt, laden, tg, caplog):
    welt.position(ADRESSE, "BTC", 0.08, 49000.0)
    bot = laden()
    assert bot.handle_signal("long") == {"status": "bereits offen"}
    assert [a[0]["type"] for a in welt.auftraege] == ["updateLeverage"]
    assert tg.texte() == ["Signal LONG ignoriert – BTC bereits LONG offen"]
    assert "Signal LONG ignoriert - Position bereits offen" in zeilen(caplog)


def test_opposite_side_is_closed_then_the_new_size_opened(welt, laden, tg):
    welt.position(ADRESSE, "BTC", 0.3, 49000.0)
    bot = laden()
    assert bot.handle_signal("short") == {"status": "eroeffnet", "qty": 0.08, "kapital": 800.0}
    assert orders(welt) == [(False, "0.3", True, "ioc"), (False, "0.08", False, "ioc")]
    assert welt.szi(ADRESSE, "BTC") == -0.08
    assert bot.pausen[0] == 3.0
    assert tg.texte()[0] == "Kehrtumkehr: LONG geschlossen | BTC"


@pytest.mark.parametrize("skript,rest", [
    # the exchange refuses the close outright
    ({"antworten": {"order": [{"status": "err", "response": "Insufficient margin"}]}}, 0.3),
    # the close is answered "ok" but fills only in part
    ({"fuellungen": [0.5]}, 0.15),
    # refused while the position went away by itself (say, liquidated)
    ({"antworten": {"order": [lambda w, aktion, konto: (
        w.konto(konto).positionen[""].clear(), {"status": "err", "response": "Busy"})[1]]}}, 0.0),
    # the close is answered "ok" but does not fill at all
    ({"antworten": {"order": [{"status": "ok", "response": {"type": "order", "data": {
        "statuses": [{"error": "Order could not immediately match"}]}}}]}}, 0.3),
])
def test_no_opening_after_an_unconfirmed_close(welt, laden, tg, skript, rest):
    welt.position(ADRESSE, "BTC", 0.3, 49000.0)
    for feld, wert in skript.items():
        setattr(welt, feld, wert)
    bot = laden()
    assert bot.handle_signal("short") == {"status": "Fehler beim Schliessen"}
    assert welt.szi(ADRESSE, "BTC") == rest
    assert [o for o in orders(welt) if not o[2]] == []  # no opening order
    assert len(tg.texte()) == 1 and tg.texte()[0].startswith("FEHLER beim Schließen der LONG-Position: ")
    assert 3.0 not in bot.pausen


def test_position_not_showing_after_the_order(welt, laden, tg):
    # filled, yet the position does not show when it is read back
    welt.antworten["order"] = [{"status": "ok", "response": {"type": "order", "data": {
        "statuses": [{"filled": {"totalSz": "0.08", "avgPx": "50000.0", "oid": 7}}]}}}]
    bot = laden(sl_pct=2.0)
    assert bot.handle_signal("long") == {"status": "eroeffnet", "qty": 0.08, "kapital": 800.0}
    # the order went out; with no position to see there is no stop and no notice
    assert orders(welt) == [(True, "0.08", False, "ioc")]
    assert tg.texte() == []
    assert bot.pausen == [2.0]


# --- dry run and loading ------------------------------------------------------------------

@pytest.mark.parametrize("kapital,qty", [(None, 0.08), (500.0, 0.04), (0, 0.08)])
def test_dry_run_without_key_trades_imagined_money(hl, laden, tg, caplog, kapital, qty):
    hl.welt.markt("BTC", 2, mid=50000.0)
    bot = laden(private_key="  ", dry_run=True, trockenlauf_kapital=kapital, sl_pct=2.0)
    assert bot.wallet.address != ADRESSE
    assert bot.handle_signal("long")["qty"] == qty
    assert hl.welt.auftraege == []
    assert tg.texte() == ["TROCKENLAUF: LONG eröffnet | Kapital: %s $\nLONG %s BTC"
                          % (round(qty * 50000 / 5, 2), qty)]
    assert "Trockenlauf: gedachtes Guthaben %s" % (kapital or 1000.0) in zeilen(caplog)
    assert "Trockenlauf: Hebel 5 (Isolated) wuerde gesetzt" in zeilen(caplog)
    assert bot.pausen == []


def test_without_key_and_dry_run_the_load_fails(hl, laden):
    with pytest.raises(SystemExit) as ende:
        laden(private_key="")
    assert str(ende.value) == ("Kein privater Schluessel in config.json - ohne ihn kann der Bot "
                               "nicht handeln (Probelauf: dry_run).")


def test_a_broken_key_fails_the_load_without_showing_it(hl, laden):
    with pytest.raises(SystemExit) as ende:
        laden(private_key="0x" + "ab" * 31)
    assert "ab" * 31 not in str(ende.value)


@pytest.mark.parametrize("inhalt", [None, "{nicht json", "[1, 2]"])
def test_missing_or_broken_config_fails_the_load(tmp_path, tg, inhalt):
    ordner = tmp_path / "bot"
    bot_laden(str(ordner), tg.url, boerse="bybit", api_key="k", api_secret="s")
    if inhalt is None:
        os.unlink(str(ordner / "config.json"))
    else:
        (ordner / "config.json").write_text(inhalt)
    import importlib.util
    spec = importlib.util.spec_from_file_location("bot", str(ordner / "bot.py"))
    with pytest.raises(SystemExit, match="^config.json fehlt oder ist kein JSON: "):
        spec.loader.exec_module(importlib.util.module_from_spec(spec))


@pytest.mark.parametrize("testnet,adresse", [(True, constants.TESTNET_API_URL),
                                             (False, constants.MAINNET_API_URL)])
def test_api_address_by_testnet(welt, laden, testnet, adresse):
    bot = laden(testnet=testnet)
    bot.get_balance()
    assert bot.info.base_url == bot.exchange.base_url == adresse
    assert {a[2] for a in welt.anfragen} == {adresse}
    assert bot.info.skip_ws is True and bot.info.timeout == 10


@pytest.mark.parametrize("master,unter,konto,vault", [
    ("", "", ADRESSE, None),
    ("0x" + "aa" * 20, "", "0x" + "aa" * 20, None),
    ("0x" + "aa" * 20, "0x" + "bb" * 20, "0x" + "bb" * 20, "0x" + "bb" * 20),
])
def test_traded_account(welt, laden, master, unter, konto, vault):
    welt.agenten[ADRESSE] = master or ADRESSE
    welt.konto(konto).spot["USDC"] = {"total": 1000.0, "hold": 0.0}
    bot = laden(master_address=master, account_address=unter)
    assert bot.konto() == konto
    assert bot.handle_signal("long")["status"] == "eroeffnet"
    assert welt.szi(konto, "BTC") == 0.08
    assert {a[2] for a in welt.auftraege} == {vault}
    assert bot.exchange.account_address == (master or None)


# --- reverse --------------------------------------------------------------------------------

def test_reverse_in_one_order(welt, laden, tg, caplog):
    welt.position(ADRESSE, "BTC", 0.07, 49000.0)
    bot = laden()
    assert bot.reverse_position() == {"status": "Reverse zu SHORT abgeschlossen"}
    assert orders(welt) == [(False, "0.14", False, "ioc")]
    assert welt.szi(ADRESSE, "BTC") == -0.07
    assert any(z.startswith("Reverse in einem Auftrag: side=SHORT qty=0.14 result=")
               for z in zeilen(caplog))
    assert tg.texte()[0].startswith("Reverse abgeschlossen (Menge unverändert)\nSHORT BTC @ ")


def test_reverse_filled_in_part_to_nothing_opens_the_quantity(welt, laden, caplog):
    welt.position(ADRESSE, "BTC", 0.07, 49000.0)
    welt.fuellungen = [0.5]
    bot = laden()
    assert bot.reverse_position() == {"status": "Reverse zu SHORT abgeschlossen"}
    assert orders(welt) == [(False, "0.14", False, "ioc"), (False, "0.07", False, "ioc")]
    assert welt.szi(ADRESSE, "BTC") == -0.07
    assert any(z.startswith("Reverse Open nach Teilausfuehrung: ") for z in zeilen(caplog))


def test_reverse_with_the_old_side_still_shown_takes_the_safe_path(welt, laden, tg):
    welt.position(ADRESSE, "BTC", 0.08, 49000.0)
    welt.fuellungen = [0.25]
    bot = laden()
    assert bot.reverse_position() == {"status": "Reverse zu SHORT abgeschlossen"}
    assert orders(welt) == [(False, "0.16", False, "ioc"), (False, "0.04", True, "ioc"),
                            (False, "0.08", False, "ioc")]
    assert welt.szi(ADRESSE, "BTC") == -0.08
    assert tg.texte()[0] == "Reverse: LONG geschlossen | BTC"


def _gefuellt_ohne_wirkung(w, aktion, konto):
    return {"status": "ok", "response": {"type": "order", "data": {"statuses": [
        {"filled": {"totalSz": aktion["orders"][0]["s"], "avgPx": "50000.0", "oid": 9}}]}}}


def test_reverse_safe_path_refused_close(welt, laden, tg):
    welt.position(ADRESSE, "BTC", -0.08, 49000.0)
    welt.fuellungen = [0.0, 0.0]
    bot = laden()
    # one-order attempt fills nothing, the close fills nothing: not confirmed
    assert bot.reverse_position() == {"status": "Fehler beim Schliessen (nicht bestaetigt)"}
    assert welt.szi(ADRESSE, "BTC") == -0.08
    assert tg.texte() == ["FEHLER: Reverse-Schließen der SHORT-Position nicht bestätigt! Antwort: "
                          "Order could not immediately match against any resting orders. asset=0"]
    assert bot.pausen.count(0.3) == 0


def test_reverse_safe_path_close_filled_but_still_open(welt, laden, tg):
    welt.position(ADRESSE, "BTC", -0.08, 49000.0)
    welt.fuellungen = [0.0]
    welt.antworten["order"] = [None, _gefuellt_ohne_wirkung]
    bot = laden()
    assert bot.reverse_position() == {"status": "Fehler: Position weiterhin offen"}
    assert welt.szi(ADRESSE, "BTC") == -0.08
    assert tg.texte() == ["FEHLER: SHORT-Position ist nach dem Reverse-Schließen weiterhin offen! "
                          "Bitte manuell prüfen."]
    assert bot.pausen.count(0.3) == 15


def test_reverse_without_position_and_in_dry_run(welt, laden, tg, caplog):
    bot = laden()
    assert bot.reverse_position() == {"status": "keine offene Position"}
    assert tg.texte() == ["Reverse nicht möglich: keine offene BTC-Position"]
    welt.position(ADRESSE, "BTC", 0.08, 49000.0)
    trocken = laden(dry_run=True)
    assert trocken.reverse_position() == {"status": "Reverse zu SHORT abgeschlossen"}
    assert welt.auftraege == []
    assert "Trockenlauf: Position BTC wuerde geschlossen" in zeilen(caplog)


# --- close -------------------------------------------------------------------------------------

def test_close_position(welt, laden, tg):
    bot = laden()
    assert bot.close_position() == {"status": "keine offene Position"}
    assert tg.texte() == []
    welt.position(ADRESSE, "BTC", -0.08, 49000.0)
    assert bot.close_position() == {"status": "SHORT Position geschlossen"}
    assert orders(welt) == [(True, "0.08", True, "ioc")]
    assert tg.texte() == ["Stop: SHORT-Position geschlossen | BTC"]


def test_close_refused(welt, laden, tg):
    welt.position(ADRESSE, "BTC", 0.08, 49000.0)
    welt.antworten["order"] = [{"status": "err", "response": "User or API Wallet does not exist."}]
    bot = laden()
    assert bot.close_position() == {"status": "Fehler beim Schliessen (nicht bestaetigt)"}
    assert tg.texte() == ["FEHLER: Schließen der LONG-Position nicht bestätigt! Antwort: "
                          "User or API Wallet does not exist."]


# --- protection -----------------------------------------------------------------------------------

@pytest.mark.parametrize("frei,spot,betrag", [
    (10.257, None, 10.05),
    (0.0, {"total": 12.0, "hold": 1.5}, 10.29),
])
def test_free_reserve_goes_into_the_margin(welt, laden, tg, frei, spot, betrag):
    welt.position(ADRESSE, "BTC", 0.08, 50000.0, marge=800.0)
    konto = welt.konto(ADRESSE)
    konto.frei[""] = frei
    if spot:
        konto.spot["USDC"] = spot
    bot = laden()
    assert bot.marge_nachlegen() == {"status": "Marge nachgelegt", "betrag": betrag}
    assert [a[0] for a in welt.auftraege] == [
        {"type": "updateIsolatedMargin", "asset": 0, "isBuy": True, "ntli": int(round(betrag * 1e6))}]
    assert konto.positionen[""]["BTC"]["marge"] == pytest.approx(800.0 + betrag)
    assert tg.texte() == ["BTC: %s USDC Reserve als Marge nachgelegt. Die neue Liquidationsgrenze "
                          "zeigt der nächste Herzschlag." % betrag]


def test_margin_top_up_refusals(welt, laden, tg, caplog):
    bot = laden()
    assert bot.marge_nachlegen() == {"status": "keine offene Position"}
    welt.position(ADRESSE, "BTC", 0.08, 50000.0, typ="cross")
    welt.konto(ADRESSE).frei[""] = 500.0
    assert bot.marge_nachlegen() == {"status": "nur bei Isolated"}
    welt.position(ADRESSE, "BTC", 0.08, 50000.0)
    welt.konto(ADRESSE).frei[""] = 1.0
    welt.konto(ADRESSE).spot["USDC"] = {"total": 0.5, "hold": 0.0}
    assert bot.marge_nachlegen() == {"status": "keine freie Reserve"}
    assert welt.auftraege == []
    welt.konto(ADRESSE).frei[""] = 100.0
    welt.antworten["updateIsolatedMargin"] = [{"status": "err", "response": "Insufficient balance"}]
    assert bot.marge_nachlegen() == {"status": "Fehler beim Nachlegen"}
    assert tg.texte()[-1] == ("WARNUNG: Reserve konnte nicht nachgelegt werden! Fehler: "
                              "{'status': 'err', 'response': 'Insufficient balance'}")
    trocken = laden(dry_run=True)
    assert trocken.marge_nachlegen() == {"status": "Marge nachgelegt", "betrag": 98.0, "trockenlauf": True}
    assert "Trockenlauf: 98.0 USDC Marge wuerden nachgelegt" in zeilen(caplog)


@pytest.mark.parametrize("szi,erwartet,rest", [
    (0.015, {"status": "Haelfte geschlossen", "menge": 0.007}, 0.008),
    (-0.015, {"status": "Haelfte geschlossen", "menge": 0.007}, -0.008),
    (0.006, {"status": "Haelfte geschlossen", "menge": 0.003}, 0.003),
    (0.001, {"status": "Position zu klein"}, 0.001),
    (0.0003, {"status": "Position zu klein"}, 0.0003),
])
def test_half_close(hl, laden, tg, szi, erwartet, rest):
    welt = hl.welt
    welt.markt("BTC", 3, mid=50000.0)
    welt.position(ADRESSE, "BTC", szi, 50000.0)
    bot = laden()
    assert bot.haelfte_schliessen() == erwartet
    assert welt.szi(ADRESSE, "BTC") == rest
    if "menge" in erwartet:
        seite = "LONG" if szi > 0 else "SHORT"
        assert tg.texte() == ["BTC: Hälfte der %s-Position geschlossen (%s). Die andere Hälfte läuft "
                              "weiter." % (seite, erwartet["menge"])]


def test_half_close_refused_and_dry_run(welt, laden, tg, caplog):
    welt.markt("BTC", 3, mid=50000.0)
    welt.maerkte[""] = welt.maerkte[""][1:]
    welt.position(ADRESSE, "BTC", 0.015, 50000.0)
    welt.antworten["order"] = [{"status": "err", "response": "Reduce only order would increase position."}]
    bot = laden()
    assert bot.haelfte_schliessen() == {"status": "Fehler beim Schliessen"}
    assert tg.texte() == ["FEHLER beim Schließen der LONG-Position: Reduce only order would increase "
                          "position."]
    trocken = laden(dry_run=True)
    assert trocken.haelfte_schliessen() == {"status": "Haelfte geschlossen", "menge": 0.007,
                                            "trockenlauf": True}
    assert "Trockenlauf: Haelfte (0.007) wuerde geschlossen" in zeilen(caplog)
    assert len(welt.auftraege) == 1


# --- additional exchange, price rounding -----------------------------------------------------------

def test_symbol_on_an_additional_exchange(hl, laden, tg):
    welt = hl.welt
    welt.markt("BTC", 5, mid=90000.0)
    welt.markt("xyz:SILVER", 2, dex="xyz", mid=30.0)
    welt.markt("xyz:GOLD", 2, dex="xyz", mid=2500.0, onlyIsolated=True)
    konto = welt.konto(ADRESSE)
    konto.kontowert[""] = 1000.0
    konto.kontowert["xyz"] = 3.0
    konto.frei["xyz"] = 50.0
    bot = laden(symbol="xyz:GOLD", margin_mode="cross")
    assert bot.info.perp_dex_liste == bot.exchange.info.perp_dex_liste == ["", "xyz"]
    assert bot.get_balance() == 1000.0
    assert bot.get_price() == 2500.0
    assert bot.markt_info()["name"] == "xyz:GOLD" and bot.nur_isolated() is True
    assert bot.handle_signal("long") == {"status": "eroeffnet", "qty": 1.6, "kapital": 800.0}
    assert welt.szi(ADRESSE, "xyz:GOLD", dex="xyz") == 1.6
    auftrag = welt.auftraege_von("order")[0][0]["orders"][0]
    assert auftrag["a"] == 110001
    assert welt.auftraege[0][0]["isCross"] is False
    assert bot.freie_reserve() == 49.0
    gelesen = {(a[1]["type"], a[1].get("dex")) for a in welt.anfragen if a[0] == "/info"}
    assert {("clearinghouseState", "xyz"), ("allMids", "xyz"), ("meta", "xyz"),
            ("clearinghouseState", "")} <= gelesen
    assert ("allMids", "") not in gelesen


@pytest.mark.parametrize("dezimalen,preis,erwartet", [
    (2, 123.456789, 123.46),
    (0, 0.000123456, 0.000123),
    (5, 98765.4321, 98765.0),
    (1, 123456.7, 123460.0),
])
def test_price_rounding(hl, laden, dezimalen, preis, erwartet):
    hl.welt.markt("BTC", dezimalen, mid=1.0)
    assert laden().runde_preis(preis) == erwartet


# --- reads ------------------------------------------------------------------------------------------------

def test_failed_reads(welt, laden, caplog):
    bot = laden()
    welt.position(ADRESSE, "BTC", 0.08, 50000.0)
    welt.position(ADRESSE, "ETH", 1.0, 3000.0)
    assert [p["coin"] for p in bot.get_all_positions()] == ["BTC"]
    welt.kaputt.update({"clearinghouseState": 500, "spotClearinghouseState": 500, "allMids": 500})
    assert bot.get_position() is None
    with pytest.raises(Exception):
        bot.get_position(streng=True)
    assert (bot.get_balance(), bot.get_price()) == (0.0, 0.0)
    zeilen_ = zeilen(caplog)
    for anfang in ("Positionen Fehler: ", "Balance Fehler: ", "Preis Fehler: "):
        assert any(z.startswith(anfang) for z in zeilen_), anfang
    assert bot.handle_signal("long") == {"status": "kein Preis"}


def test_balance_falls_back_to_the_account_value(welt, laden):
    konto = welt.konto(ADRESSE)
    konto.spot["USDC"] = {"total": 0.0, "hold": 0.0}
    konto.kontowert[""] = 321.5
    bot = laden()
    assert bot.get_balance() == 321.5
    konto.kontowert[""] = 0.0
    assert bot.handle_signal("long") == {"status": "kein Guthaben"}
    assert bot.waehrung() == "USDC"


def test_unknown_signal(welt, laden, caplog):
    bot = laden()
    assert bot.handle_signal("flat") == {"status": "unbekanntes Signal"}
    assert "Unbekanntes Signal: FLAT" in zeilen(caplog)
    assert welt.auftraege == []


# --- telegram and configuration ----------------------------------------------------------------------------

def test_failing_telegram_is_one_masked_log_line(welt, laden, caplog):
    bot = laden()
    bot.TELEGRAM_API = "http://127.0.0.1:1"
    assert bot.handle_signal("long")["status"] == "eroeffnet"
    fehler = [z for z in zeilen(caplog) if z.startswith("Telegram Fehler: ")]
    assert len(fehler) == 1
    assert TOKEN not in fehler[0] and "/bot***/sendMessage" in fehler[0]


def test_no_notice_without_token_or_chat(welt, laden, tg):
    laden(telegram_chat_id="").telegram("x")
    laden(telegram_token=" ").telegram("x")
    assert tg.nachrichten == []


def test_hinweis_reaches_the_app_hook(welt, laden, tg):
    bot = laden()
    gesehen = []
    bot.hinweis("eins")
    bot.app_hinweis = lambda text, art: gesehen.append((text, art))
    bot.hinweis("zwei")
    bot.app_hinweis = lambda text, art: 1 / 0
    bot.hinweis("drei")
    assert gesehen == [("zwei", "warn")]
    assert tg.texte() == ["eins", "zwei", "drei"]


def test_texts_follow_the_language(welt, laden):
    bot = laden(sprache="en")
    assert bot.T("kehrtumkehr", seite="LONG", symbol="BTC") == "Reversal: LONG closed | BTC"
    assert bot.meldung("Reverse zu SHORT abgeschlossen") == "Reversed to SHORT"
    bot.speichere_config({"sprache": "de"})
    assert bot.meldung("kein Preis") == "Kein Preis"


@pytest.mark.parametrize("maske", [0, 0o277])
def test_saving_the_configuration(welt, laden, monkeypatch, maske):
    bot = laden()
    pfad = os.path.join(bot.BOT_DIR, "config.json")
    vorher = list(json.load(open(pfad, encoding="utf-8")))
    neu = pfad + ".neu"
    with open(neu, "w") as alt:  # a stale copy left by an earlier crash
        alt.write("alt")
    os.chmod(neu, 0o644)
    modi = []
    echt_fsync, echt_replace = os.fsync, os.replace

    def fsync(fd):
        info = os.fstat(fd)
        if stat.S_ISREG(info.st_mode):
            modi.append(("fsync", stat.S_IMODE(info.st_mode), info.st_size > 0))
        echt_fsync(fd)

    def replace(a, b):
        modi.append(("replace", stat.S_IMODE(os.stat(a).st_mode), a == neu))
        echt_replace(a, b)

    geoeffnet = []
    echt_open = os.open

    def oeffnen(pfad, flags, mode=0o777, **mehr):
        if pfad == neu:
            geoeffnet.append((flags & (os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW), mode))
        return echt_open(pfad, flags, mode, **mehr)

    monkeypatch.setattr(os, "fsync", fsync)
    monkeypatch.setattr(os, "replace", replace)
    monkeypatch.setattr(os, "open", oeffnen)
    alte_maske = os.umask(maske)
    try:
        bot.speichere_config({"leverage": 3, "sprache": "fr", "neu_dabei": "é"})
    finally:
        os.umask(alte_maske)
    # created private, never widened later: a reader must not get in early
    assert geoeffnet == [(os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)]
    assert modi == [("fsync", 0o600, True), ("replace", 0o600, True)]
    assert stat.S_IMODE(os.stat(pfad).st_mode) == 0o600
    assert not os.path.exists(neu)
    text = open(pfad, encoding="utf-8").read()
    gelesen = json.loads(text)
    assert list(gelesen) == vorher + ["neu_dabei"]
    assert (gelesen["leverage"], gelesen["sprache"], gelesen["neu_dabei"]) == (3, "fr", "é")
    assert '\n  "slug": "btc-bot",' in text and '"é"' in text
    assert bot.cfg["leverage"] == 3


def test_saving_never_follows_a_planted_link(welt, laden, tmp_path):
    bot = laden()
    opfer = tmp_path / "opfer"
    opfer.write_text("unberuehrt")
    os.symlink(str(opfer), os.path.join(bot.BOT_DIR, "config.json.neu"))
    bot.speichere_config({"leverage": 2})
    assert opfer.read_text() == "unberuehrt"
    assert json.load(open(os.path.join(bot.BOT_DIR, "config.json")))["leverage"] == 2


# --- failures around the opening order --------------------------------------------------------------------

def _wirft(status):
    def antwort(w, aktion, konto):
        raise Antwortstatus(status, "upstream down")
    return antwort


@pytest.mark.parametrize("antwort,status,notiz,zeile", [
    ({"status": "err", "response": "Insufficient margin to place order."}, "Order abgelehnt",
     "FEHLER: Order nicht ausgeführt! Signal: LONG | Antwort: Insufficient margin to place order.",
     "Open Order: signal=LONG qty=0.08 result="),
    (_wirft(502), "Fehler beim Oeffnen",
     "FEHLER beim Öffnen der LONG-Position: (502, 'upstream down')", "Order Fehler: "),
])
def test_opening_refused_or_failed(welt, laden, tg, caplog, antwort, status, notiz, zeile):
    welt.antworten["order"] = [antwort]
    bot = laden(sl_pct=2.0)
    assert bot.handle_signal("long") == {"status": status}
    assert tg.texte() == [notiz]
    assert any(z.startswith(zeile) for z in zeilen(caplog))
    assert welt.szi(ADRESSE, "BTC") == 0.0 and bot.pausen == []


def test_failed_stop_loss_is_reported_and_the_trade_stands(welt, laden, tg, caplog):
    welt.antworten["order"] = [None, _wirft(500)]
    bot = laden(sl_pct=2.0)
    assert bot.handle_signal("long")["status"] == "eroeffnet"
    assert welt.szi(ADRESSE, "BTC") == 0.08
    assert tg.texte()[0] == "WARNUNG: Stop-Loss konnte nicht gesetzt werden! Fehler: (500, 'upstream down')"
    assert tg.texte()[1].endswith("Hebel: 5x | SL FEHLER – manuell prüfen!")
    assert any(z.startswith("Stop-Loss Fehler: ") for z in zeilen(caplog))


@pytest.mark.parametrize("kennung,name", [
    ("", "Hyperliquid"), ("HyperLiquid", "Hyperliquid"), (" cryptocom ", "Crypto.com"),
    ("kucoin", "KuCoin"), ("bingx", "BingX"), ("neuboerse", "neuboerse"),
])
def test_exchange_display_names(welt, laden, kennung, name):
    bot = laden()
    bot.cfg["boerse"] = kennung
    assert bot.boersen_name() == name


def test_reverse_safe_path_refused_opening(welt, laden, tg):
    welt.position(ADRESSE, "BTC", 0.08, 49000.0)
    welt.fuellungen = [0.0]  # the one order fills nothing
    welt.antworten["order"] = [None, None, {"status": "err", "response": "Insufficient margin"}]
    bot = laden()
    assert bot.reverse_position() == {"status": "Fehler beim Oeffnen"}
    assert welt.szi(ADRESSE, "BTC") == 0.0
    assert tg.texte() == ["Reverse: LONG geschlossen | BTC",
                          "FEHLER: Reverse-Order nicht ausgeführt! Antwort: Insufficient margin"]


def test_signals_at_the_same_time_trade_one_after_the_other(welt, laden):
    import threading
    bot = laden()
    welt.latenz = 0.01  # widens the window between reading and ordering
    ergebnisse = []
    faeden = [threading.Thread(target=lambda: ergebnisse.append(bot.handle_signal("long")["status"]))
              for _ in range(3)]
    for faden in faeden:
        faden.start()
    for faden in faeden:
        faden.join()
    assert sorted(ergebnisse) == ["bereits offen", "bereits offen", "eroeffnet"]
    assert welt.szi(ADRESSE, "BTC") == 0.08
