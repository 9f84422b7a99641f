"""The SDK and wallet stand-ins keep the documented calls and answers the bot
core relies on, and reach nothing but the fake service."""
import inspect
import json

import pytest
import requests
from eth_account import Account
from hyperliquid.exchange import Exchange
from hyperliquid.info import Info
from hyperliquid.utils import constants
from hyperliquid.utils.error import ClientError, ServerError

from fakes.hyperliquid_fake import Antwortstatus, HyperliquidFake

SCHLUESSEL = "0x" + "12" * 32


@pytest.fixture
def hl(monkeypatch):
    fake = HyperliquidFake()
    monkeypatch.setenv("FAKEROOT_HYPERLIQUID_URL", fake.url)
    fake.welt.markt("BTC", 3, mid=60000.0)
    fake.welt.markt("xyz:GOLD", 2, dex="xyz", mid=2500.0)
    yield fake
    fake.stoppen()


@pytest.mark.parametrize("aufruf,parameter", [
    (Info.__init__, ["self", "base_url", "skip_ws", "meta", "spot_meta", "perp_dexs", "timeout"]),
    (Exchange.__init__, ["self", "wallet", "base_url", "meta", "vault_address", "account_address",
                         "spot_meta", "perp_dexs", "timeout"]),
    (Info.user_state, ["self", "address", "dex"]),
    (Info.spot_user_state, ["self", "address"]),
    (Info.all_mids, ["self", "dex"]),
    (Info.meta, ["self", "dex"]),
    (Exchange.market_open, ["self", "name", "is_buy", "sz", "px", "slippage", "cloid", "builder"]),
    (Exchange.market_close, ["self", "coin", "sz", "px", "slippage", "cloid", "builder"]),
    (Exchange.order, ["self", "name", "is_buy", "sz", "limit_px", "order_type", "reduce_only",
                      "cloid", "builder"]),
    (Exchange.update_leverage, ["self", "leverage", "name", "is_cross"]),
    (Exchange.update_isolated_margin, ["self", "amount", "name"]),
])
def test_signatures_of_the_sdk(aufruf, parameter):
    assert list(inspect.signature(aufruf).parameters) == parameter


def test_constants():
    assert constants.MAINNET_API_URL == "https://api.hyperliquid.xyz"
    assert constants.TESTNET_API_URL == "https://api.hyperliquid-testnet.xyz"


def test_nothing_is_sent_without_the_fake(monkeypatch):
    monkeypatch.delenv("FAKEROOT_HYPERLIQUID_URL", raising=False)
    with pytest.raises(RuntimeError, match="FAKEROOT_HYPERLIQUID_URL"):
        Info(constants.MAINNET_API_URL, skip_ws=True)


def test_asset_numbers_and_answer_shapes(hl):
    info = Info(constants.TESTNET_API_URL, skip_ws=True, perp_dexs=["", "xyz"], timeout=5)
    assert (info.name_to_asset("BTC"), info.name_to_asset("xyz:GOLD")) == (0, 110000)
    assert info.asset_to_sz_decimals[110000] == 2
    assert info.all_mids(dex="xyz") == {"xyz:GOLD": "2500.0"}
    assert info.meta()["universe"][0]["name"] == "BTC"
    zustand = info.user_state("0x" + "ab" * 20)
    assert set(zustand) >= {"marginSummary", "withdrawable", "assetPositions"}
    assert info.spot_user_state("0x" + "ab" * 20) == {"balances": []}
    assert {a[2] for a in hl.welt.anfragen} == {constants.TESTNET_API_URL}
    ohne = Info(None, skip_ws=True)
    with pytest.raises(KeyError):
        ohne.name_to_asset("xyz:GOLD")


def test_orders_and_their_answers(hl):
    wallet = Account.from_key(SCHLUESSEL)
    ex = Exchange(wallet, constants.MAINNET_API_URL, vault_address="0x" + "cd" * 20)
    hl.welt.konto("0x" + "cd" * 20)
    assert ex.market_close("BTC") is None  # nothing open
    antwort = ex.market_open("BTC", True, 0.012)
    assert antwort["status"] == "ok"
    assert antwort["response"]["data"]["statuses"][0]["filled"]["totalSz"] == "0.012"
    aktion, konto, vault, unterzeichner = hl.welt.auftraege[-1]
    assert aktion["orders"][0]["p"] == "63000"  # mid plus 5 %
    assert (konto, vault, unterzeichner) == ("0x" + "cd" * 20, "0x" + "cd" * 20, wallet.address)
    assert ex.market_close("BTC")["status"] == "ok"
    assert hl.welt.szi("0x" + "cd" * 20, "BTC") == 0.0
    with pytest.raises(ValueError):
        ex.market_open("BTC", True, 0.123456789)
    assert ex.market_open("BTC", True, 0.0125)["response"]["data"]["statuses"] == \
        [{"error": "Order has invalid size."}]


def test_http_failures_raise(hl):
    info = Info(None, skip_ws=True)
    hl.welt.kaputt["allMids"] = 502
    with pytest.raises(ServerError):
        info.all_mids()
    with pytest.raises(ClientError):
        info.post("/info", {"type": "unbekannt"})


def test_wallet_stand_in():
    a = Account.from_key(SCHLUESSEL)
    assert a.address == Account.from_key(SCHLUESSEL[2:]).address
    assert a.address.startswith("0x") and len(a.address) == 42
    assert a.address != Account.from_key("0x" + "13" * 32).address
    assert Account.create().address != Account.create().address
    for falsch in ("0x1234", "0x" + "zz" * 32):
        with pytest.raises(ValueError):
            Account.from_key(falsch)
    assert SCHLUESSEL[2:] not in repr(a)


def test_market_orders_of_builder_dex_are_priced_as_spot(hl):
    # the SDK's rule for every asset from 10000 on: 8 - szDecimals decimals,
    # more than a builder-dex perpetual takes
    hl.welt.markt("xyz:GOLD3", 3, dex="xyz", mid=1.23456)
    hl.welt.markt("PENNY", 0, mid=1.0)
    ex = Exchange(Account.from_key(SCHLUESSEL), None, perp_dexs=["", "xyz"])
    hl.welt.konto(ex.wallet.address)
    antwort = ex.market_open("xyz:GOLD3", True, 10.0)
    assert hl.welt.auftraege[-1][0]["orders"][0]["p"] == "1.2963"
    assert antwort == {"status": "ok", "response": {"type": "order", "data": {
        "statuses": [{"error": "Order has invalid price."}]}}}
    # the fake refuses an order worth less than $10 inside the statuses
    assert ex.market_open("PENNY", True, 5.0)["response"]["data"]["statuses"] == \
        [{"error": "Order must have minimum value of $10. asset=1"}]


def _antwortet(status, text):
    def antwort(welt, aktion, konto):
        raise Antwortstatus(status, text)
    return antwort


def test_client_errors_as_the_sdk_raises_them(hl):
    ex = Exchange(Account.from_key(SCHLUESSEL), None)
    hl.welt.antworten["updateLeverage"] = [
        _antwortet(400, json.dumps({"code": 7, "msg": "Bad leverage", "data": {"x": 1}})),
        _antwortet(400, json.dumps({"error": "no code in here"})),
        _antwortet(422, "Failed to deserialize the JSON body into the target type"),
    ]
    with pytest.raises(ClientError) as fehler:
        ex.update_leverage(5, "BTC")
    assert (fehler.value.status_code, fehler.value.error_code, fehler.value.error_message,
            fehler.value.error_data) == (400, 7, "Bad leverage", {"x": 1})
    with pytest.raises(KeyError):
        ex.update_leverage(5, "BTC")
    with pytest.raises(ClientError) as fehler:
        ex.update_leverage(5, "BTC")
    assert (fehler.value.error_code, fehler.value.error_message) == \
        (None, "Failed to deserialize the JSON body into the target type")


def test_margin_must_be_whole_micro_units(hl):
    ex = Exchange(Account.from_key(SCHLUESSEL), None)
    with pytest.raises(ValueError, match="float_to_int causes rounding"):
        ex.update_isolated_margin(10.0000001, "BTC")
    assert hl.welt.auftraege == []
    ex.update_isolated_margin(10.05, "BTC")
    assert hl.welt.auftraege[-1][0]["ntli"] == 10050000


def test_a_held_request_ends_at_the_time_limit(hl):
    ex = Exchange(Account.from_key(SCHLUESSEL), None, timeout=0.3)
    hl.welt.halten = [3.0]
    with pytest.raises(requests.exceptions.Timeout):
        ex.market_open("BTC", True, 0.001)
    assert hl.welt.auftraege == []
