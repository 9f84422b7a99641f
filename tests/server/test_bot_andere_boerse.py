"""The bot core on an exchange other than Hyperliquid: the same operations over
the translator and the stand-in exchange library."""
import logging

import pytest

import ccxt
from ccxt.welt import markt, neue_welt

from fakes.bot_umgebung import bot_laden
from fakes.bot_fixturen import tg, zeilen  # noqa: F401 (fixtures)

SYMBOL = "BTC/USDT:USDT"


@pytest.fixture
def welt():
    w = neue_welt()
    w.maerkte = [markt("BTC", "USDT", amount_step=0.0001, price_step=0.1)]
    w.guthaben = {"USDT": 1000.0}
    w.ticker[SYMBOL] = {"symbol": SYMBOL, "last": 50000.0}
    _positionen_bewegen(w)
    return w


def _positionen_bewegen(w):
    """Market orders move the world's position, stop orders rest."""
    nummer = [0]

    def create_order(ex, symbol, typ, seite, menge, preis, param):
        nummer[0] += 1
        if not (param.get("stopLossPrice") or param.get("triggerPrice")):
            vorher = sum(p["contracts"] * (1 if p["side"] == "long" else -1) for p in w.positionen)
            nachher = round(vorher + (menge if seite == "buy" else -menge), 8)
            w.positionen = [] if nachher == 0 else [{
                "symbol": symbol, "contracts": abs(nachher), "side": "long" if nachher > 0 else "short",
                "entryPrice": 50000.0, "unrealizedPnl": 0.0, "initialMargin": 100.0,
                "liquidationPrice": None, "marginMode": "isolated", "leverage": 5}]
        return {"id": "o%d" % nummer[0], "symbol": symbol, "side": seite, "amount": menge,
                "status": "closed", "info": {}}
    w.antworten["create_order"] = create_order


def position(w, contracts, side="long", mode="isolated"):
    w.positionen = [{"symbol": SYMBOL, "contracts": contracts, "side": side, "entryPrice": 50000.0,
                     "unrealizedPnl": 0.0, "initialMargin": 100.0, "liquidationPrice": None,
                     "marginMode": mode, "leverage": 5}]


def orders(w):
    return [(a[1][2], a[1][3], bool(a[1][5].get("reduceOnly")),
             "stop" if a[1][5].get("stopLossPrice") else "markt")
            for a in w.aufrufe_von("create_order")]


@pytest.fixture
def laden(tmp_path, tg, caplog):
    caplog.set_level(logging.INFO, logger="bot")

    def laden(**einstellung):
        werte = {"boerse": "bybit", "api_key": "key", "api_secret": "sec", "private_key": "",
                 "boerse_host": "bybit.com"}
        werte.update(einstellung)
        return bot_laden(str(tmp_path / "bot"), tg.url, **werte)
    return laden


def test_load_builds_the_translator(welt, laden):
    bot = laden(boerse="OKX", api_passphrase="pp")
    assert bot.ANDERE_BOERSE is True
    assert bot.uebersetzer.name == "okx" and bot.uebersetzer.ex.password == "pp"
    assert bot.waehrung() == "USDT" and bot.boersen_name() == "OKX"
    assert not hasattr(bot, "exchange")


@pytest.mark.parametrize("einstellung,text", [
    ({"boerse": "kraken"}, "Unbekannte Börse: kraken"),
    ({"boerse": "kucoin", "testnet": True}, "kucoin hat kein Testnetz"),
])
def test_load_fails_for_an_exchange_the_translator_cannot_serve(welt, laden, einstellung, text):
    with pytest.raises(SystemExit) as ende:
        laden(**einstellung)
    assert text in str(ende.value)


def test_signal_opens_with_stops_removed_first_and_stop_loss(welt, laden, tg, caplog):
    welt.offene_orders["trigger"] = [{"id": "alt", "reduceOnly": True}]
    bot = laden(sl_pct=2.0)
    assert bot.handle_signal("long") == {"status": "eroeffnet", "qty": 0.08, "kapital": 800.0}
    namen = [a[0] for a in welt.aufrufe if a[0] in ("cancel_order", "create_order")]
    assert namen == ["cancel_order", "create_order", "create_order"]
    assert orders(welt) == [("buy", 0.08, False, "markt"), ("sell", 0.08, True, "stop")]
    assert welt.aufrufe_von("create_order")[1][1][5]["stopLossPrice"] == 49000.0
    assert "Stop-Loss gesetzt: 49000.0 | Ergebnis: o2" in zeilen(caplog)
    assert "Leverage gesetzt: 5 Isolated" in zeilen(caplog)
    assert tg.texte()[-1].endswith("Hebel: 5x | SL: 49000.0 (-2.0%)")


def test_leverage_cap_is_reported_once(welt, laden, tg):
    welt.hebel_grenze = 10
    bot = laden(leverage=20)
    app = []
    bot.app_hinweis = lambda text, art: app.append((text, art))
    assert bot.handle_signal("long") == {"status": "eroeffnet", "qty": 0.16, "kapital": 800.0}
    assert bot.close_position()["status"] == "LONG Position geschlossen"
    assert bot.handle_signal("short")["status"] == "eroeffnet"
    gekappt = ("BTC: Deine Börse Bybit erlaubt diesem Konto höchstens 10x Hebel. Eingestellt waren "
               "20x, der Bot handelt jetzt mit 10x.")
    assert tg.texte().count(gekappt) == 1
    assert app == [(gekappt, "warn")]


def test_leverage_error_is_a_notice_and_the_signal_goes_on(welt, laden, tg):
    welt.hebel_grenze = 0
    bot = laden()
    app = []
    bot.app_hinweis = lambda text, art: app.append(art)
    assert bot.handle_signal("long")["status"] == "eroeffnet"
    assert tg.texte()[0].startswith("BTC: Der Hebel ließ sich bei deiner Börse nicht setzen. ")
    assert app == ["warn"]


def test_smallest_order_value_refuses_the_trade(welt, laden, tg):
    welt.maerkte = [markt("BTC", "USDT", amount_step=0.0001, min_cost=50.0)]
    welt.guthaben = {"USDT": 7.5}  # 6.0 capital at 5x: worth 30
    bot = laden()
    assert bot.handle_signal("long") == {"status": "zu wenig Kapital"}
    assert orders(welt) == []
    welt.maerkte = [markt("BTC", "USDT", amount_step=0.0001, min_cost=25.0)]
    assert laden().handle_signal("long")["status"] == "eroeffnet"


def test_smallest_quantity_refuses_the_trade(welt, laden):
    welt.maerkte = [markt("BTC", "USDT", amount_step=0.0001, min_amount=0.002)]
    welt.guthaben = {"USDT": 100.0}  # 80 at 5x is 0.008 coins, at 1x 0.0016
    assert laden(leverage=5).menge(80.0, 50000.0) == 0.008
    assert laden(leverage=1).handle_signal("long") == {"status": "zu wenig Kapital"}


def test_saved_leverage_applies_at_the_next_signal(welt, laden):
    bot = laden(leverage=5)
    bot.handle_signal("long")
    bot.speichere_config({"leverage": 3, "margin_mode": "cross"})
    bot.handle_signal("long")
    werte = [(a[1][0], a[1][2]["marginMode"]) for a in welt.aufrufe_von("set_leverage")]
    assert werte == [(5, "isolated"), (3, "cross")]


def test_exchange_refusal_is_named_as_such(welt, laden, tg):
    welt.fehler["create_order"] = [ccxt.PermissionDenied('bybit {"retCode":10024,"retMsg":"Regulatory restrictions"}')]
    bot = laden()
    app = []
    bot.app_hinweis = lambda text, art: app.append((text, art))
    assert bot.handle_signal("long") == {"status": "Fehler beim Oeffnen"}
    sperre = ("Deine Börse Bybit lässt das für dieses Konto nicht zu, etwa wegen Region, Land oder "
              "Kontoart. Das liegt an der Börse, nicht am Bot. Antwort der Börse: bybit "
              '{"retCode":10024,"retMsg":"Regulatory restrictions"}')
    assert app == [(sperre, "warn")]
    assert tg.texte() == ["FEHLER beim Öffnen der LONG-Position: " + sperre]


def test_plain_errors_keep_their_text(welt, laden, tg):
    welt.fehler["create_order"] = [ccxt.InsufficientFunds("bybit margin is insufficient")]
    bot = laden()
    bot.app_hinweis = lambda text, art: pytest.fail("no refusal here")
    assert bot.handle_signal("short") == {"status": "Fehler beim Oeffnen"}
    assert tg.texte() == ["FEHLER beim Öffnen der SHORT-Position: bybit margin is insufficient"]


def test_reverse_always_takes_the_safe_path(welt, laden, tg):
    position(welt, 0.08)
    bot = laden()
    assert bot.reverse_position() == {"status": "Reverse zu SHORT abgeschlossen"}
    assert orders(welt) == [("sell", 0.08, True, "markt"), ("sell", 0.08, False, "markt")]
    assert welt.positionen[0]["side"] == "short"
    assert tg.texte()[0] == "Reverse: LONG geschlossen | BTC"


def test_reverse_close_error(welt, laden, tg, caplog):
    position(welt, 0.08, "short")
    welt.fehler["create_order"] = [ccxt.NetworkError("bybit timed out")]
    bot = laden()
    assert bot.reverse_position() == {"status": "Fehler beim Schliessen"}
    assert "Reverse Close Fehler: bybit timed out" in zeilen(caplog)
    assert tg.texte() == ["FEHLER beim Reverse-Schließen der SHORT-Position: bybit timed out"]


def test_protection_over_the_translator(welt, laden, tg, caplog):
    position(welt, 0.015)
    welt.frei = {"USDT": 10.257}
    bot = laden()
    assert bot.marge_nachlegen() == {"status": "Marge nachgelegt", "betrag": 10.05}
    assert [a[1][0]["margin"] for a in welt.aufrufe_von("private_post_v5_position_add_margin")] == \
        ["10.0500"]
    assert tg.texte()[-1] == ("BTC: 10.05 USDT Reserve als Marge nachgelegt. Die neue "
                              "Liquidationsgrenze zeigt der nächste Herzschlag.")
    welt.maerkte = [markt("BTC", "USDT", amount_step=0.001)]
    bot = laden()
    assert bot.haelfte_schliessen() == {"status": "Haelfte geschlossen", "menge": 0.007}
    assert orders(welt)[-1] == ("sell", 0.007, True, "markt")
    assert any(z.startswith("Haelfte geschlossen: 0.007 | Ergebnis: o") for z in zeilen(caplog))
    position(welt, 0.015, mode="cross")
    assert bot.marge_nachlegen() == {"status": "nur bei Isolated"}


def test_dry_run_lines_on_another_exchange(welt, laden, caplog):
    position(welt, 0.015)
    welt.frei = {"USDT": 100.0}
    bot = laden(dry_run=True)
    bot.set_leverage()
    assert bot.marge_nachlegen() == {"status": "Marge nachgelegt", "betrag": 98.0, "trockenlauf": True}
    assert "Trockenlauf: Hebel 5 wuerde gesetzt" in zeilen(caplog)
    assert "Trockenlauf: 98.0 Marge wuerden nachgelegt" in zeilen(caplog)
    assert welt.aufrufe_von("set_leverage") == [] and orders(welt) == []


def test_reverse_open_error_after_the_close(welt, laden, tg, caplog):
    position(welt, 0.08)
    welt.fehler["create_order"] = [None, ccxt.InsufficientFunds("bybit margin is insufficient")]
    bot = laden()
    assert bot.reverse_position() == {"status": "Fehler beim Oeffnen"}
    assert welt.positionen == []
    # the close did happen: the trader hears of it, then of the failed opening
    assert tg.texte() == ["Reverse: LONG geschlossen | BTC",
                          "FEHLER beim Reverse-Öffnen der SHORT-Position: bybit margin is insufficient"]
    assert "Reverse Open Fehler: bybit margin is insufficient" in zeilen(caplog)


@pytest.mark.parametrize("signal,seite,preis,richtung", [("long", "sell", 49000.0, 2), ("short", "buy", 51000.0, 1)])
def test_mexc_leverage_and_a_stop_that_triggers_toward_the_loss(welt, laden, tg, caplog, signal, seite, preis,
                                                                 richtung):
    bot = laden(boerse="mexc", sl_pct=2.0)
    assert bot.handle_signal(signal) == {"status": "eroeffnet", "qty": 0.08, "kapital": 800.0}
    assert "Leverage gesetzt: 5 Isolated" in zeilen(caplog)
    assert [a[1] for a in welt.aufrufe_von("set_leverage")] == [
        (5, SYMBOL, {"openType": 1, "positionType": 1}), (5, SYMBOL, {"openType": 1, "positionType": 2})]
    assert [a[1] for a in welt.aufrufe_von("cancel_all_orders")] == [
        (SYMBOL, {"method": "contractPrivatePostPlanorderCancelAll"})]
    eroeffnung, stop = [a[1] for a in welt.aufrufe_von("create_order")]
    assert eroeffnung[2:5] == ("buy" if signal == "long" else "sell", 0.08, None)
    assert eroeffnung[5] == {"openType": 1, "leverage": 5}
    assert stop[1:5] == ("market", seite, 0.08, None)
    assert stop[5] == {"reduceOnly": True, "openType": 1, "leverage": 5, "triggerPrice": preis,
                       "triggerType": richtung, "executeCycle": 2, "orderType": 5}
    assert tg.texte()[-1].endswith("SL: %s (-2.0%%)" % preis)


def test_mexc_failed_cancel_is_reported_and_the_trade_goes_on(welt, laden, tg, caplog):
    antwort = 'mexc {"success":false,"code":2041,"message":"order state cannot be cancelled"}'
    welt.fehler["cancel_all_orders"] = [ccxt.ExchangeError(antwort), ccxt.ExchangeError(antwort)]
    bot = laden(boerse="mexc", sl_pct=2.0)
    app = []
    bot.app_hinweis = lambda text, art: app.append(text)
    gemeldet = "BTC: Ein alter Stop-Loss ließ sich bei deiner Börse nicht löschen – bitte dort prüfen. " + antwort
    assert bot.handle_signal("long") == {"status": "eroeffnet", "qty": 0.08, "kapital": 800.0}
    assert tg.texte()[0] == gemeldet and app[0] == gemeldet
    assert [(a[1][2], bool(a[1][5].get("triggerPrice"))) for a in welt.aufrufe_von("create_order")] == [
        ("buy", False), ("sell", True)]
    assert "Stop nicht entfernt (mexc, alle): " + antwort in \
        [r.getMessage() for r in caplog.records if r.name == "boerse"]
    assert bot.close_position()["status"] == "LONG Position geschlossen"
    assert welt.positionen == []
    assert tg.texte().count(gemeldet) == 2
