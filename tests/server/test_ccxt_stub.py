"""The stand-in library keeps the documented behaviour the translator relies on."""
import pytest

import ccxt
from ccxt.base.decimal_to_precision import decimal_to_precision
from ccxt.welt import markt, neue_welt


@pytest.mark.parametrize("wert,rundung,praezision,zaehlung,erwartet", [
    ("12.3456", ccxt.TRUNCATE, 2, ccxt.DECIMAL_PLACES, "12.34"),
    ("12.3456", ccxt.ROUND, 2, ccxt.DECIMAL_PLACES, "12.35"),
    ("12.3456", ccxt.TRUNCATE, 0, ccxt.DECIMAL_PLACES, "12"),
    ("0.000123456", ccxt.ROUND, 3, ccxt.SIGNIFICANT_DIGITS, "0.000123"),
    ("123.456", ccxt.TRUNCATE, 2, ccxt.SIGNIFICANT_DIGITS, "120"),
    ("0.000273398", ccxt.ROUND, 1e-7, ccxt.TICK_SIZE, "0.0002734"),
    ("3.4899999999999998", ccxt.TRUNCATE, 1, ccxt.TICK_SIZE, "3"),
    ("3.69", ccxt.ROUND, 1, ccxt.TICK_SIZE, "4"),
    ("0.0349", ccxt.TRUNCATE, 0.005, ccxt.TICK_SIZE, "0.03"),
    ("-0.0349", ccxt.TRUNCATE, 0.01, ccxt.TICK_SIZE, "-0.03"),
])
def test_decimal_to_precision(wert, rundung, praezision, zaehlung, erwartet):
    assert decimal_to_precision(wert, rundung, praezision, zaehlung) == erwartet


@pytest.mark.parametrize("kind,eltern", [
    ("PermissionDenied", "AuthenticationError"),
    ("AccountNotEnabled", "PermissionDenied"),
    ("AccountSuspended", "AuthenticationError"),
    ("AuthenticationError", "ExchangeError"),
    ("NotSupported", "ExchangeError"),
    ("InvalidOrder", "ExchangeError"),
    ("MarginModeAlreadySet", "NoChange"),
    ("NetworkError", "OperationFailed"),
    ("RequestTimeout", "NetworkError"),
    ("OnMaintenance", "ExchangeNotAvailable"),
    ("ExchangeError", "BaseError"),
])
def test_error_ancestry(kind, eltern):
    assert getattr(ccxt, kind).__mro__[1] is getattr(ccxt, eltern)
    assert issubclass(getattr(ccxt, kind), ccxt.BaseError)


def test_amounts_truncate_prices_round_and_nothing_is_refused():
    neue_welt().maerkte = [markt("BTC", "USDT", amount_step=0.001, price_step=0.5)]
    ex = ccxt.bybit()
    ex.load_markets()
    assert ex.amount_to_precision("BTC/USDT:USDT", 0.0129) == "0.012"
    assert ex.price_to_precision("BTC/USDT:USDT", 60123.3) == "60123.5"
    with pytest.raises(ccxt.InvalidOrder):
        ex.amount_to_precision("BTC/USDT:USDT", 0.0009)
    with pytest.raises(ccxt.BadSymbol):
        ex.market("ETH/USDT:USDT")


def test_sandbox_switch_needs_a_test_url():
    neue_welt()
    ex = ccxt.gate()
    ex.set_sandbox_mode(True)
    assert "testnet" in ex.urls["api"]["private"]
    with pytest.raises(ccxt.NotSupported):
        ccxt.mexc().set_sandbox_mode(True)


def test_scripted_errors_are_used_once_and_calls_are_recorded():
    welt = neue_welt()
    welt.fehler["fetch_balance"] = [ccxt.RequestTimeout("slow"), None]
    ex = ccxt.okx({"apiKey": "k"})
    with pytest.raises(ccxt.RequestTimeout):
        ex.fetch_balance()
    ex.fetch_balance()
    ex.fetch_balance()
    assert welt.aufrufe == [("fetch_balance", ({},), "www.okx.com")] * 3
    assert ex.apiKey == "k"


def test_history_calls_page_by_since_limit_and_until():
    welt = neue_welt()
    welt.trades = [{"id": str(i), "timestamp": i * 10, "symbol": "S"} for i in range(10)]
    ex = ccxt.binanceusdm()
    assert [t["id"] for t in ex.fetch_my_trades("S", 20, 3, {"until": 100})] == ["2", "3", "4"]
    assert [t["id"] for t in ex.fetch_my_trades("S", 60, 500, {"until": 75})] == ["6", "7"]
    assert ex.fetch_my_trades("T", 0, 500, {}) == []


def test_okx_margin_mode_is_cross_or_isolated():
    welt = neue_welt()
    ex = ccxt.okx()
    with pytest.raises(ccxt.BadRequest, match="must be either cross or isolated"):
        ex.set_margin_mode("portfolio", "BTC/USDT:USDT", {"lever": 5})
    ex.set_margin_mode("isolated", "BTC/USDT:USDT", {"lever": 5})
    assert welt.aufrufe == [("set_margin_mode", ("isolated", "BTC/USDT:USDT", {"lever": 5}), "www.okx.com")]
