"""The exchange translator against the stand-in library."""
import logging
import socket

import pytest

import boerse
import ccxt
from ccxt.welt import markt, neue_welt

OKX_50119 = 'okx {"msg":"API key doesn\'t exist","code":"50119"}'


@pytest.fixture
def welt():
    return neue_welt()


def bot(name="bybit", **mehr):
    cfg = {"boerse": name, "symbol": "BTC", "api_key": "key", "api_secret": "sec",
           "api_passphrase": "pass", "leverage": 5}
    cfg.update(mehr)
    return boerse.Boerse(cfg)


def xperp(base, expiry, active=True):
    return markt(base, "USD", "USD", typ="future", expiry=expiry, active=active,
                 market_id="%s-USD_UM_XPERP-%d" % (base, expiry))


# --- construction --------------------------------------------------------------------

def test_ipv4_only_name_resolution_is_set_at_import():
    import urllib3.util.connection as verbindung
    assert verbindung.allowed_gai_family() == socket.AF_INET


def test_construction_settings(welt):
    b = bot("okx", symbol="xyz:gold", margin_mode="Cross", leverage="7")
    ex = b.ex
    assert (type(ex).__name__, ex.enableRateLimit, ex.timeout, ex.options["defaultType"]) == \
        ("okx", True, 20000, "swap")
    assert (ex.apiKey, ex.secret, ex.password) == ("key", "sec", "pass")
    assert (b.name, b.basis, b.cross, b.hebel, b.hebel_wunsch, b.testnetz) == \
        ("okx", "GOLD", True, 7, 7, False)
    ohne = bot("BYBIT", leverage=None, margin_mode=None)
    assert (ohne.name, ohne.ex.password, ohne.hebel, ohne.cross) == ("bybit", "", 1, False)
    assert bot("kucoin", api_passphrase=None).ex.password == ""


@pytest.mark.parametrize("name,klasse", sorted(boerse.KENNUNG.items()))
def test_every_exchange_has_its_library_class(welt, name, klasse):
    assert type(bot(name).ex).__name__ == klasse


def test_unknown_exchange(welt):
    with pytest.raises(boerse.BoersenFehler, match="^Unbekannte Börse: hyperliquid$"):
        bot("Hyperliquid")


@pytest.mark.parametrize("name", ["kucoin", "mexc"])
def test_exchanges_without_test_net_refuse(welt, name):
    with pytest.raises(boerse.BoersenFehler) as fehler:
        bot(name, testnet=True)
    assert str(fehler.value) == "%s hat kein Testnetz; das Konto in der App als echtes Konto nutzen." % name


def test_test_net_switches(welt):
    binance = bot("binance", testnet=True).ex
    assert binance.demo and not binance.sandbox
    okx = bot("okx", testnet=True).ex
    assert okx.headers == {"x-simulated-trading": "1"} and not okx.sandbox
    for name in ("bybit", "bitget", "gate", "bingx", "cryptocom"):
        ex = bot(name, testnet=True).ex
        assert ex.sandbox and not ex.headers, name
    assert not bot("bybit").ex.sandbox


# --- region ----------------------------------------------------------------------------

def test_okx_europe_key_settles_on_the_eea_host_and_trades_the_latest_x_perp(welt):
    welt.host_fehler = {"www.okx.com": ccxt.AuthenticationError(OKX_50119)}
    welt.maerkte = [markt("ETH", "USDT"), xperp("ETH", 310404), xperp("ETH", 330404), xperp("ETH", 340404, False),
                    xperp("BTC", 350404)]
    welt.guthaben = {"USDC": 30.0, "USDG": 5.0, "USD": 1.5, "USDT": 99.0}
    b = bot("okx", symbol="ETH")
    assert b.markt()["id"] == "ETH-USD_UM_XPERP-330404"
    assert (b.ex.hostname, b.region_fest, b.okx_europa) == ("eea.okx.com", True, True)
    assert [a[2] for a in welt.aufrufe_von("fetch_balance")] == ["www.okx.com", "eea.okx.com"]
    assert (b.waehrung(), b.guthaben()) == ("USDC", 36.5)


def test_okx_europe_without_x_perp(welt):
    welt.host_fehler = {"www.okx.com": ccxt.AuthenticationError(OKX_50119)}
    welt.maerkte = [markt("SOL", "USDT"), xperp("ETH", 310404)]
    with pytest.raises(boerse.BoersenFehler, match="^SOL hat bei OKX Europe keinen X-Perp$"):
        bot("okx", symbol="SOL").markt()


def test_a_code_inside_a_longer_number_is_no_region_answer(welt):
    welt.host_fehler = {"www.okx.com": ccxt.AuthenticationError('okx {"code":"501190"}')}
    welt.maerkte = [markt("BTC", "USDT")]
    b = bot("okx")
    b.markt()
    assert (b.ex.hostname, b.region_fest, welt.anzahl("fetch_balance")) == ("www.okx.com", True, 1)


def test_network_down_leaves_the_region_open_until_the_next_market_call(welt):
    welt.maerkte = [markt("BTC", "USDT")]
    welt.netz_aus = True
    b = bot("okx")
    with pytest.raises(ccxt.NetworkError):
        b.markt()
    assert (b.ex.hostname, b.region_fest) == ("www.okx.com", False)
    assert welt.anzahl("fetch_balance") == 1  # no further host tried while the network is down
    welt.netz_aus = False
    welt.host_fehler = {"www.okx.com": ccxt.AuthenticationError(OKX_50119)}
    welt.maerkte = [xperp("BTC", 310404)]
    assert b.markt()["id"] == "BTC-USD_UM_XPERP-310404"
    assert (b.ex.hostname, b.region_fest) == ("eea.okx.com", True)


def test_every_host_answering_the_code_leaves_the_start_host(welt):
    fehler = ccxt.AuthenticationError('bybit {"retCode":10003,"retMsg":"API key is invalid."}')
    welt.host_fehler = {h: fehler for h in ["bybit.com"] + boerse.REGIONEN["bybit"]["hosts"]}
    welt.maerkte = [markt("BTC", "USDT")]
    b = bot("bybit")
    b.markt()
    hosts = [a[2] for a in welt.aufrufe_von("fetch_balance")]
    assert hosts[:9] == ["bybit.com"] + boerse.REGIONEN["bybit"]["hosts"]
    assert len(boerse.REGIONEN["bybit"]["hosts"]) == 8
    assert (b.ex.hostname, b.region_fest) == ("bybit.com", False)


def test_an_ip_refusal_comes_from_the_right_region(welt):
    welt.host_fehler = {"bybit.com": ccxt.PermissionDenied('bybit {"retCode":10010,"retMsg":"Unmatched IP"}')}
    welt.maerkte = [markt("BTC", "USDT")]
    b = bot("bybit")
    b.markt()
    assert (b.ex.hostname, b.region_fest, welt.anzahl("fetch_balance")) == ("bybit.com", True, 1)


@pytest.mark.parametrize("cfg", [{"boerse_host": "bybit.eu"}, {"okx_host": "bybit.kz"}, {"api_key": ""}])
def test_no_probing_with_a_configured_host_or_without_key(welt, cfg):
    welt.maerkte = [markt("BTC", "USDT")]
    b = bot("bybit", **cfg)
    b.markt()
    assert welt.anzahl("fetch_balance") == 0
    assert b.ex.hostname == cfg.get("boerse_host") or cfg.get("okx_host") or "bybit.com"


# --- market choice ------------------------------------------------------------------------

@pytest.mark.parametrize("symbol,maerkte,erwartet", [
    ("BTC", [markt("XBT", "USDT")], "XBT/USDT:USDT"),
    ("BTC", [markt("XBT", "USDT"), markt("BTC", "USDT")], "BTC/USDT:USDT"),
    ("xyz:GOLD", [markt("XAUT", "USDT"), markt("PAXG", "USDT"), markt("XAU", "USDT")], "XAU/USDT:USDT"),
    ("COPPER", [markt("HG", "USDT"), markt("XCU", "USDT")], "XCU/USDT:USDT"),
    ("ETH", [markt("ETH", "USDT", active=False), markt("ETH", "USDT", "ETH", linear=False),
             markt("ETH", "USDT", typ="spot"), markt("ETH", "USDT", market_id="second")], "ETH/USDT:USDT"),
])
def test_market_choice(welt, symbol, maerkte, erwartet):
    welt.maerkte = maerkte
    b = bot("bybit", symbol=symbol, boerse_host="bybit.com")
    assert b.symbol == erwartet
    if symbol == "ETH":
        assert b.markt()["id"] == "second"


@pytest.mark.parametrize("name,erwartet", [
    ("bybit", "GOLD hat bei bybit keinen USDT- oder USDC-Perp"),
    ("cryptocom", "GOLD hat bei cryptocom keinen USD-Perp"),
])
def test_no_gold_token_for_the_gold_contract(welt, name, erwartet):
    welt.maerkte = [markt("XAUT", "USDT"), markt("PAXG", "USD"), markt("XAUT", "USDC")]
    with pytest.raises(boerse.BoersenFehler) as fehler:
        bot(name, symbol="GOLD", boerse_host="bybit.com").markt()
    assert str(fehler.value) == erwartet


def test_usdt_or_usdc_by_money(welt):
    welt.maerkte = [markt("BTC", "USDT"), markt("BTC", "USDC")]
    b = bot("binance")
    assert b.symbol == "BTC/USDT:USDT"        # no money anywhere: USDT for now
    assert b.symbol == "BTC/USDT:USDT"
    assert welt.anzahl("fetch_balance") == 2  # ...and asked again each time
    welt.guthaben = {"USDC": 20.0}
    assert b.symbol == "BTC/USDC:USDC"
    welt.guthaben = {"USDT": 500.0}
    assert b.symbol == "BTC/USDC:USDC"        # chosen once there was money
    assert welt.anzahl("fetch_balance") == 3
    assert (b.waehrung(), b.guthaben()) == ("USDC", 0.0)


@pytest.mark.parametrize("guthaben,fehler,erwartet,fest", [
    ({"USDT": 10.0, "USDC": 10.0}, None, "USDT", True),
    ({"USDT": 1.0, "USDC": 10.0}, None, "USDC", True),
    ({"USDC": 10.0}, ccxt.ExchangeError("bingx balance failed"), "USDT", False),
])
def test_money_tie_break(welt, guthaben, fehler, erwartet, fest):
    welt.maerkte = [markt("BTC", "USDC"), markt("BTC", "USDT")]
    welt.guthaben = guthaben
    if fehler:
        welt.fehler["fetch_balance"] = [fehler]
    b = bot("bingx")
    assert b.markt()["settle"] == erwartet
    assert (b._markt is not None) == fest


# --- quantities ------------------------------------------------------------------------

def test_contracts_round_down_to_the_step(welt):
    welt.maerkte = [markt("BTC", "USDT", contract_size=0.01, amount_step=1, min_amount=1, min_cost=5)]
    b = bot("okx", boerse_host="www.okx.com")
    assert b.in_kontrakten(0.0349) == 3.0
    assert b.menge_runden(0.0349) == 0.03
    assert b.in_muenzen(7) == 0.07
    assert b.in_kontrakten(0.005) == 0.0
    assert b.mindestmenge() == (0.01, 5)


def test_an_exchange_that_rounds_up_is_stepped_down(welt):
    welt.maerkte = [markt("BTC", "USDT", contract_size=0.01, amount_step=1)]
    welt.rundung_menge = ccxt.ROUND
    b = bot("okx", boerse_host="www.okx.com")
    assert b.in_kontrakten(0.0369) == 3.0
    assert b.in_kontrakten(0.0049) == 0.0


def test_decimal_places_counting(welt):
    welt.maerkte = [markt("BTC", "USDT", amount_step=2, price_step=2)]
    welt.precision_mode = ccxt.DECIMAL_PLACES
    welt.rundung_menge = ccxt.ROUND
    b = bot("gate")
    assert b.in_kontrakten(0.0369) == 0.03
    assert b.in_kontrakten(0.0351) == 0.03
    assert b.preis_runden(101.237) == 101.24


def test_too_small_an_order_is_refused(welt):
    welt.maerkte = [markt("BTC", "USDT", amount_step=0.01)]
    with pytest.raises(boerse.BoersenFehler, match="^Menge 0.001 BTC ist kleiner als die kleinste Order bei gate$"):
        bot("gate").oeffnen(True, 0.001)
    assert welt.anzahl("create_order") == 0


# --- leverage --------------------------------------------------------------------------

def test_leverage_ladder_from_the_market_cap(welt):
    welt.maerkte = [markt("BTC", "USDT", max_leverage=10)]
    welt.hebel_grenze = 3
    b = bot("bybit", boerse_host="bybit.com", leverage=20)
    assert b.hebel_setzen() == 3
    assert [a[1][0] for a in welt.aufrufe_von("set_leverage")] == [10, 5, 3]
    assert (b.hebel, b.hebel_wunsch) == (3, 20)


def test_wish_20_cap_10_every_value_refused(welt):
    welt.maerkte = [markt("BTC", "USDT", max_leverage=10)]
    welt.hebel_grenze = 0
    b = bot("bybit", boerse_host="bybit.com", leverage=20)
    with pytest.raises(ccxt.BadRequest, match="leverage 10 exceeds"):
        b.hebel_setzen()
    assert [a[1][0] for a in welt.aufrufe_von("set_leverage")] == [10, 5, 3, 2, 1]


def test_every_try_refused_raises_the_first_error(welt):
    welt.maerkte = [markt("BTC", "USDT")]
    fehler = [ccxt.BadRequest("bybit leverage %d invalid" % n) for n in (60, 50, 25, 20, 10, 5, 3, 2, 1)]
    welt.fehler["set_leverage"] = list(fehler)
    b = bot("bybit", boerse_host="bybit.com", leverage=60)
    with pytest.raises(ccxt.BadRequest) as gefangen:
        b.hebel_setzen()
    assert gefangen.value is fehler[0]
    assert [a[1][0] for a in welt.aufrufe_von("set_leverage")] == [60, 50, 25, 20, 10, 5, 3, 2, 1]
    assert b.hebel == 60


@pytest.mark.parametrize("fehler", [
    ccxt.BadRequest("bybit Trading is not available in your region"),
    ccxt.AuthenticationError("bybit invalid signature"),
    ccxt.AccountSuspended("bybit frozen"),
    ccxt.RequestTimeout("bybit timed out"),
])
def test_refusals_raise_at_the_first_try(welt, fehler):
    welt.maerkte = [markt("BTC", "USDT", max_leverage=10)]
    welt.fehler["set_leverage"] = [fehler]
    with pytest.raises(type(fehler)) as gefangen:
        bot("bybit", boerse_host="bybit.com", leverage=20).hebel_setzen()
    assert gefangen.value is fehler
    assert welt.anzahl("set_leverage") == 1
    if "region" in str(fehler):
        assert boerse.ist_sperre(gefangen.value)


def test_margin_mode_and_leverage_parameters(welt, caplog):
    welt.maerkte = [markt("BTC", "USDT")]
    welt.fehler["set_margin_mode"] = [ccxt.MarginModeAlreadySet("bingx no need to change margin type")]
    with caplog.at_level(logging.WARNING, logger="boerse"):
        assert bot("bingx", margin_mode="cross").hebel_setzen() == 5
    assert welt.aufrufe_von("set_margin_mode")[0][1] == ("cross", "BTC/USDT:USDT", {"side": "BOTH"})
    assert welt.aufrufe_von("set_leverage")[0][1] == (5, "BTC/USDT:USDT", {"marginMode": "cross", "side": "BOTH"})
    assert any("Margin-Art nicht geändert (bingx)" in r.getMessage() for r in caplog.records)
    neue_welt().maerkte = [markt("BTC", "USDT")]
    b = bot("okx", boerse_host="www.okx.com")
    b.hebel_setzen()
    assert b.ex.welt.aufrufe_von("set_margin_mode")[0][1][2] == {"lever": 5}


def test_without_a_leverage_setting_the_wish_counts(welt):
    welt.maerkte = [markt("BTC", "USD")]
    b = bot("cryptocom", leverage=12)
    b.hebel = 3
    assert b.hebel_setzen() == 12
    assert welt.anzahl("set_leverage") == welt.anzahl("set_margin_mode") == 0


class EigeneSperre(ccxt.AccountNotEnabled):
    pass


@pytest.mark.parametrize("fehler,erwartet", [
    (ccxt.PermissionDenied("x"), True),
    (ccxt.AccountSuspended("x"), True),
    (EigeneSperre("x"), True),
    (ccxt.ExchangeError("Please complete KYC first"), True),
    (ccxt.ExchangeError("This product is RESTRICTED"), True),
    (ccxt.InvalidOrder("not allowed to trade this symbol"), True),
    (ValueError("Service not available in your country"), True),
    (ccxt.AuthenticationError("invalid signature"), False),
    (ccxt.InsufficientFunds("margin is insufficient"), False),
])
def test_ist_sperre(fehler, erwartet):
    assert boerse.ist_sperre(fehler) is erwartet


# --- money, positions, orders --------------------------------------------------------------

def test_balance_price_and_positions(welt):
    welt.maerkte = [markt("ETH", "USDT", contract_size=0.1)]
    welt.guthaben = {"USDT": 120.0, "USDC": 7.0}
    welt.frei = {"USDT": 80.0}
    welt.ticker = {"ETH/USDT:USDT": {"last": None, "close": 2500.5}}
    welt.positionen = [
        {"symbol": "ETH/USDT:USDT", "contracts": 5, "side": "short", "entryPrice": 2600.0, "unrealizedPnl": 4.2,
         "initialMargin": None, "collateral": 26.0, "liquidationPrice": 3100.0, "marginMode": None,
         "leverage": None},
        {"symbol": "ETH/USDT:USDT", "contracts": 0, "side": "long"},
    ]
    b = bot("gate", symbol="eth", leverage=4)
    assert (b.guthaben(), b.frei(), b.preis(), b.kontraktgroesse) == (120.0, 80.0, 2500.5, 0.1)
    assert b.positionen() == [{"coin": "ETH", "szi": -0.5, "entryPx": 2600.0, "unrealizedPnl": 4.2,
                               "marginUsed": 26.0, "liquidationPx": 3100.0,
                               "leverage": {"type": "isolated", "value": 4}}]
    welt.ticker = {}
    assert b.preis() == 0


def test_waehrung_is_none_when_the_exchange_is_unreachable(welt):
    welt.netz_aus = True
    assert bot("gate").waehrung() is None


@pytest.mark.parametrize("name,cross,erwartet", [
    ("mexc", True, {"openType": 2, "leverage": 5}),
    ("mexc", False, {"openType": 1, "leverage": 5}),
    ("okx", True, {"tdMode": "cross"}),
    ("kucoin", False, {"marginMode": "ISOLATED", "leverage": 5}),
    ("bitget", False, {}),
])
def test_order_parameters(welt, name, cross, erwartet):
    welt.maerkte = [markt("BTC", "USDT", amount_step=0.001)]
    b = bot(name, margin_mode="cross" if cross else "isolated", boerse_host="www.okx.com")
    b.oeffnen(False, 0.0125)
    assert welt.aufrufe_von("create_order")[0][1] == ("BTC/USDT:USDT", "market", "sell", 0.012, None, erwartet)


def test_closing(welt):
    welt.maerkte = [markt("BTC", "USDT")]
    b = bot("gate")
    assert b.schliessen() == {"status": "ok", "nichts_offen": True}
    welt.positionen = [{"symbol": "BTC/USDT:USDT", "contracts": 0.5, "side": "short"}]
    b.schliessen()
    b.schliessen(0.2)
    b.schliessen(9)
    assert [a[1][2:] for a in welt.aufrufe_von("create_order")] == [
        ("buy", 0.5, None, {"reduceOnly": True}), ("buy", 0.2, None, {"reduceOnly": True}),
        ("buy", 0.5, None, {"reduceOnly": True})]


@pytest.mark.parametrize("name,feld", [("bybit", "stopLossPrice")])
def test_stop_loss(welt, name, feld):
    welt.maerkte = [markt("BTC", "USDT", price_step=0.5)]
    bot(name, boerse_host="bybit.com").stop_loss(60123.4, True, 0.0127)
    symbol, art, seite, menge, preis, param = welt.aufrufe_von("create_order")[0][1]
    assert (art, seite, menge, preis, param["reduceOnly"], param[feld]) == ("market", "sell", 0.012, None, True, 60123.5)
    assert len(param) == 2


@pytest.mark.parametrize("long,marge,seite,richtung,art", [
    (True, "isolated", "sell", 2, 1),   # a long's stop: at or below the price
    (False, "isolated", "buy", 1, 1),   # a short's stop: at or above the price
    (True, "cross", "sell", 2, 2),
])
def test_mexc_stop_is_a_market_plan_order_in_the_positions_margin_mode(welt, long, marge, seite, richtung, art):
    welt.maerkte = [markt("BTC", "USDT", price_step=0.5)]
    bot("mexc", margin_mode=marge, leverage=7).stop_loss(60123.4, long, 0.0127)
    symbol, typ, gesendet, menge, preis, param = welt.aufrufe_von("create_order")[0][1]
    assert (typ, gesendet, menge, preis) == ("market", seite, 0.012, None)
    assert param == {"reduceOnly": True, "triggerPrice": 60123.5, "triggerType": richtung,
                     "executeCycle": 2, "orderType": 5, "openType": art, "leverage": 7}


@pytest.mark.parametrize("marge,art", [("isolated", 1), ("cross", 2)])
def test_mexc_leverage_names_margin_mode_and_both_sides(welt, marge, art):
    welt.maerkte = [markt("BTC", "USDT", max_leverage=10)]
    welt.hebel_grenze = 5
    b = bot("mexc", margin_mode=marge, leverage=20)
    assert b.hebel_setzen() == 5
    assert [a[1] for a in welt.aufrufe_von("set_leverage")] == [
        (10, "BTC/USDT:USDT", {"openType": art, "positionType": 1}),
        (5, "BTC/USDT:USDT", {"openType": art, "positionType": 1}),
        (5, "BTC/USDT:USDT", {"openType": art, "positionType": 2})]


@pytest.mark.parametrize("name,aufruf,param,text", [
    ("mexc", "set_leverage", {"openType": 1}, "requires a positionId parameter or a symbol argument"),
    ("mexc", "set_leverage", {"marginMode": "isolated"}, "requires a positionId parameter"),
    ("mexc", "create_order", {"openType": 1}, "requires a leverage parameter for isolated margin orders"),
    ("bingx", "set_leverage", {"marginMode": "cross"}, "requires a side argument"),
    ("okx", "set_margin_mode", {}, "requires a lever parameter"),
])
def test_the_stand_in_refuses_what_the_library_refuses(welt, name, aufruf, param, text):
    welt.maerkte = [markt("BTC", "USDT")]
    ex = getattr(ccxt, boerse.KENNUNG[name])()
    ex.load_markets()
    with pytest.raises(ccxt.ArgumentsRequired, match=text):
        if aufruf == "set_leverage":
            ex.set_leverage(5, "BTC/USDT:USDT", param)
        elif aufruf == "create_order":
            ex.create_order("BTC/USDT:USDT", "market", "buy", 1, None, param)
        else:
            ex.set_margin_mode("isolated", "BTC/USDT:USDT", param)
    assert welt.anzahl(aufruf) == 0  # refused before any request


def test_mexc_stops_are_cancelled_through_the_plan_order_call(welt):
    welt.maerkte = [markt("BTC", "USDT")]
    welt.offene_orders["trigger"] = [{"id": "p1", "triggerPrice": 49000.0}]
    welt.offene_orders["plain"] = [{"id": "x"}]
    assert bot("mexc").stops_entfernen() == []
    assert [a[1] for a in welt.aufrufe_von("cancel_all_orders")] == [
        ("BTC/USDT:USDT", {"method": "contractPrivatePostPlanorderCancelAll"})]
    assert welt.offene_orders["trigger"] == [] and welt.offene_orders["plain"] == [{"id": "x"}]
    assert welt.anzahl("cancel_order") == welt.anzahl("fetch_open_orders") == 0


@pytest.mark.parametrize("name,aufruf", [("mexc", "cancel_all_orders"), ("bitget", "cancel_order")])
def test_a_failed_cancel_is_logged_and_answered_not_raised(welt, caplog, name, aufruf):
    welt.maerkte = [markt("BTC", "USDT")]
    welt.offene_orders["trigger"] = [{"id": "7"}, {"id": "8"}]
    welt.fehler[aufruf] = [ccxt.InvalidOrder("%s order cannot be cancelled" % name), None]
    with caplog.at_level(logging.WARNING, logger="boerse"):
        assert bot(name).stops_entfernen() == ["%s order cannot be cancelled" % name]
    assert any(r.getMessage().startswith("Stop nicht entfernt (%s, " % name) for r in caplog.records)
    if name == "bitget":  # the next stop is still cancelled
        assert [a[1][0] for a in welt.aufrufe_von("cancel_order")] == ["7", "8"]


def test_stops_are_removed_through_the_first_query_that_answers(welt, caplog):
    welt.maerkte = [markt("BTC", "USDT")]
    welt.fehler["fetch_open_orders"] = [ccxt.NotSupported("no trigger"), ccxt.ExchangeError("stop query failed")]
    welt.offene_orders["plain"] = [
        {"id": "1", "reduceOnly": True}, {"id": "2", "reduceOnly": False},
        {"id": "3", "triggerPrice": 50000.0}, {"id": "4", "stopLossPrice": 49000.0}, {"id": "5"}]
    with caplog.at_level(logging.WARNING, logger="boerse"):
        bot("gate").stops_entfernen()
    assert [a[1][3] for a in welt.aufrufe_von("fetch_open_orders")] == [{"trigger": True}, {"stop": True}, {}]
    assert [a[1] for a in welt.aufrufe_von("cancel_order")] == [
        ("1", "BTC/USDT:USDT", {}), ("3", "BTC/USDT:USDT", {}), ("4", "BTC/USDT:USDT", {})]
    assert sum("Stops nicht abgefragt (gate, {'stop': True})" in r.getMessage() for r in caplog.records) == 1


def test_a_parameter_query_cancels_everything_it_lists(welt):
    welt.maerkte = [markt("BTC", "USDT")]
    welt.offene_orders["trigger"] = [{"id": "7"}, {"id": "8", "reduceOnly": False}]
    welt.offene_orders["plain"] = [{"id": "9", "reduceOnly": True}]
    bot("bitget").stops_entfernen()
    assert welt.anzahl("fetch_open_orders") == 1
    assert [a[1] for a in welt.aufrufe_von("cancel_order")] == [
        ("7", "BTC/USDT:USDT", {"trigger": True}), ("8", "BTC/USDT:USDT", {"trigger": True})]


def test_adding_margin(welt):
    welt.maerkte = [markt("BTC", "USDT", market_id="BTCUSDT")]
    bot("bybit", boerse_host="bybit.com").marge_nachlegen(12.34567)
    assert welt.aufrufe_von("private_post_v5_position_add_margin")[0][1] == (
        {"category": "linear", "symbol": "BTCUSDT", "margin": "12.3457", "positionIdx": 0},)
    bot("gate").marge_nachlegen(3.5)
    assert welt.aufrufe_von("add_margin")[0][1] == ("BTC/USDT:USDT", 3.5, {})
    with pytest.raises(boerse.BoersenFehler, match="^Bei Cross gibt es nichts nachzulegen$"):
        bot("gate", margin_mode="cross").marge_nachlegen(1)
    with pytest.raises(boerse.BoersenFehler, match="^Nachlegen bei Crypto.com noch nicht geprüft$"):
        bot("cryptocom").marge_nachlegen(1)
