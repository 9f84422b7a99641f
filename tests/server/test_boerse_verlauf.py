"""History in Hyperliquid's shape: fills, funding, money flows, windowed fetch."""
import logging
import zlib

import pytest

import boerse
import ccxt
from ccxt.welt import markt, neue_welt

TAG = 86400000
WOCHE = 7 * TAG
JETZT = 1_700_000_000_000

FELDER = ["time", "coin", "side", "dir", "px", "sz", "fee", "feeToken",
          "closedPnl", "startPosition", "hash", "oid", "tid"]


def trade(zeit, seite, menge, preis, tid=None, order=None, fee=None, info=None, symbol="BTC/USDT:USDT"):
    return {"id": tid, "timestamp": zeit, "symbol": symbol, "order": order, "side": seite,
            "amount": menge, "price": preis, "fee": fee, "info": info or {}}


def folge(info3=None):
    # buy 1 at 100, buy 1 at 110, sell 3 at 120, buy 1 at 90
    return [trade(1000, "buy", 1, 100, "1"), trade(2000, "buy", 1, 110, "2"),
            trade(3000, "sell", 3, 120, "3", info=info3), trade(4000, "buy", 1, 90, "4")]


@pytest.fixture
def welt():
    w = neue_welt()
    w.maerkte = [markt("BTC", "USDT")]
    w.uhr = lambda: JETZT
    return w


def bot(**mehr):
    cfg = {"boerse": "binance", "symbol": "BTC", "api_key": "k", "api_secret": "s"}
    cfg.update(mehr)
    return boerse.Boerse(cfg)


# --- in_hyperliquid_form ---------------------------------------------------------

def test_running_position_record_by_record():
    fills = boerse.in_hyperliquid_form(folge(), "BTC", 1, "USDT")
    assert [list(f) for f in fills] == [FELDER] * 4
    assert [(f["dir"], f["startPosition"], f["closedPnl"], f["side"]) for f in fills] == [
        ("Open Long", "0.0", "0.0", "B"),
        ("Open Long", "1.0", "0.0", "B"),
        ("Long > Short", "2.0", "30.0", "A"),
        ("Close Short", "-1.0", "30.0", "B"),
    ]
    assert [(f["px"], f["sz"], f["time"], f["hash"], f["tid"]) for f in fills][2] == \
        ("120.0", "3.0", 3000, "3", 3)


def test_exchange_result_wins_without_touching_the_average():
    fills = boerse.in_hyperliquid_form(folge({"realizedPnl": "12.5"}), "BTC", 1, "USDT")
    assert fills[2]["closedPnl"] == "12.5"
    assert fills[3]["closedPnl"] == "30.0"


@pytest.mark.parametrize("info,erwartet", [
    ({"realizedPnl": "", "closedPnl": None, "profit": "x", "pnl": "-3"}, "-3.0"),
    ({"closedPnl": "4", "realizedPnl": "7"}, "7.0"),
    ({"realisedPnl": 2}, "2.0"),
    ({"pnl": None}, "30.0"),
])
def test_exchange_result_fields_in_order(info, erwartet):
    fills = boerse.in_hyperliquid_form(folge(info), "BTC", 1, "USDT")
    assert fills[2]["closedPnl"] == erwartet


def test_nothing_traded_is_skipped_and_changes_nothing():
    trades = [trade(1, "buy", 0, 100, "a"), trade(2, "buy", 1, 0, "b"), trade(3, "sell", 1, 100, "c")]
    fills = boerse.in_hyperliquid_form(trades, "BTC", 1, "USDT")
    assert [(f["hash"], f["dir"], f["startPosition"]) for f in fills] == [("c", "Open Short", "0.0")]


def test_fee_and_fee_currency():
    trades = [trade(1, "buy", 1, 100, "a"),
              trade(2, "sell", 1, 100, "b", fee={"cost": 0.05, "currency": "BNB"}),
              trade(3, "buy", 1, 100, "c", fee={"cost": 0.00001, "currency": None})]
    fills = boerse.in_hyperliquid_form(trades, "GOLD", 1, "USDC")
    assert [(f["fee"], f["feeToken"], f["coin"]) for f in fills] == [
        ("0.0", "USDC", "GOLD"), ("0.05", "BNB", "GOLD"), ("1e-05", "USDC", "GOLD")]


def test_contract_size_turns_contracts_into_coins():
    fills = boerse.in_hyperliquid_form([trade(1, "buy", 3, 65000, "a"), trade(2, "sell", 1, 65100, "b")],
                                       "BTC", 0.01, "USDT")
    assert [(f["sz"], f["startPosition"], f["closedPnl"]) for f in fills] == [
        ("0.03", "0.0", "0.0"), ("0.01", "0.03", repr(0.01 * 100.0))]
    assert boerse.in_hyperliquid_form([trade(1, "buy", 2, 10, "a")], "BTC", None, "USDT")[0]["sz"] == "2.0"


@pytest.mark.parametrize("text,erwartet", [
    ("123456789", 123456789),
    ("123456789012345678", 123456789012345678),
    ("1234567890123456789", zlib.crc32(b"1234567890123456789")),
    ("abc-7", zlib.crc32(b"abc-7")),
    ("\uff11\uff12", zlib.crc32("\uff11\uff12".encode("utf-8"))),
    ("-5", zlib.crc32(b"-5")),
    ("", 0),
    (None, 0),
])
def test_ganzzahl(text, erwartet):
    assert boerse._ganzzahl(text) == erwartet


def test_ids_of_a_fill():
    ohne = boerse.in_hyperliquid_form([trade(1700, "buy", 2, 10)], "BTC", 1, "USDT")[0]
    assert (ohne["oid"], ohne["hash"], ohne["tid"]) == (0, "", zlib.crc32(b"1700|2.0"))
    mit = boerse.in_hyperliquid_form([trade(1700, "buy", 2, 10, "t-1", order="998877")], "BTC", 1, "USDT")[0]
    assert (mit["oid"], mit["hash"], mit["tid"]) == (998877, "t-1", zlib.crc32(b"t-1"))


def test_start_position_with_unknown_average():
    trades = [trade(1, "sell", 1, 120, "a"), trade(2, "buy", 2, 100, "b"), trade(3, "sell", 3, 120, "c"),
              trade(4, "buy", 1, 90, "d")]
    fills = boerse.in_hyperliquid_form(trades, "BTC", 1, "USDT", 1.0)
    assert [(f["dir"], f["startPosition"], f["closedPnl"]) for f in fills] == [
        ("Close Long", "1.0", "0.0"),
        ("Open Long", "0.0", "0.0"),
        ("Long > Short", "2.0", "40.0"),
        ("Close Short", "-1.0", "30.0"),
    ]
    # adding to a start position keeps the average unknown
    fills = boerse.in_hyperliquid_form([trade(1, "buy", 1, 100, "a"), trade(2, "sell", 1, 150, "b")],
                                       "BTC", 1, "USDT", 1.0)
    assert [(f["dir"], f["closedPnl"]) for f in fills] == [("Open Long", "0.0"), ("Close Long", "0.0")]


# --- windowed fetch --------------------------------------------------------------

def test_pages_and_window_borders_count_each_fill_once(welt):
    start = JETZT - 3 * WOCHE
    # 900 fills in the first window (the page border repeats a499), 200 of them
    # at one instant, one on the first window's last millisecond and one on the
    # next window's first
    welt.trades = [trade(start + 10 + i, "buy", 1, 100, "a%d" % i) for i in range(700)]
    welt.trades += [trade(start + 5000, "buy", 1, 100, "b%d" % i) for i in range(200)]
    welt.trades += [trade(start + boerse.FENSTER_MS, "buy", 1, 100, "kante1"),
                    trade(start + boerse.FENSTER_MS + 1, "sell", 1, 100, "kante2")]
    fills = bot().ausfuehrungen(start)
    hashes = [f["hash"] for f in fills]
    assert len(hashes) == len(set(hashes)) == 902
    assert [f["time"] for f in fills] == sorted(f["time"] for f in fills)
    assert hashes[-2:] == ["kante1", "kante2"]
    abfragen = welt.aufrufe_von("fetch_my_trades")
    # two pages in the first window, the second reaching its end; the second
    # window's one fill and its repetition; one query each for the empty rest
    assert len(abfragen) == 2 + 2 + 1 + 1
    assert all(a[1][2] == 500 and a[1][3]["until"] - a[1][1] <= boerse.FENSTER_MS for a in abfragen)
    assert {a[1][3]["until"] for a in abfragen} == {start + boerse.FENSTER_MS, start + 2 * boerse.FENSTER_MS + 1,
                                                    start + 3 * boerse.FENSTER_MS + 2, JETZT}


def test_bybit_asks_pages_of_at_most_100_fills(welt):
    start = JETZT - WOCHE // 2
    welt.trades = [trade(start + 10 + i, "buy", 1, 100, "a%d" % i) for i in range(250)]
    fills = bot(boerse="bybit", boerse_host="bybit.com").ausfuehrungen(start)
    assert sorted(f["hash"] for f in fills) == sorted("a%d" % i for i in range(250))
    abfragen = welt.aufrufe_von("fetch_my_trades")
    assert [a[1][2] for a in abfragen] == [100] * len(abfragen)
    assert [a[1][1] for a in abfragen][:3] == [start, start + 10 + 99, start + 10 + 198]


def test_a_repeated_page_ends_the_window(welt):
    von = JETZT - 2 * WOCHE + 1
    seite = [trade(von + i, "buy", 1, 100, "p%d" % i) for i in range(3)]
    welt.antworten["fetch_my_trades"] = lambda ex, *args: [dict(t) for t in seite]
    fills = bot().ausfuehrungen(von)
    assert [f["hash"] for f in fills] == ["p0", "p1", "p2"]
    # first window: a page with news, then the same page again; second window:
    # the same page at once
    assert welt.anzahl("fetch_my_trades") == 2 + 1


def test_not_supported_ends_the_fetch_with_what_was_gathered(welt):
    von = JETZT - 3 * WOCHE
    welt.trades = [trade(von + 1, "buy", 1, 100, "w1"), trade(von + WOCHE + 1, "buy", 1, 100, "w2"),
                   trade(von + 2 * WOCHE + 3, "buy", 1, 100, "w3")]
    welt.fehler["fetch_my_trades"] = [None, None, None, ccxt.NotSupported("binanceusdm fetchMyTrades() until")]
    fills = bot().ausfuehrungen(von)
    assert [f["hash"] for f in fills] == ["w1", "w2"]
    assert welt.anzahl("fetch_my_trades") == 4


def test_other_library_errors_reach_the_caller(welt):
    welt.fehler["fetch_my_trades"] = [ccxt.ExchangeNotAvailable("binanceusdm 503")]
    with pytest.raises(ccxt.ExchangeNotAvailable):
        bot().ausfuehrungen(JETZT - TAG)


def test_from_zero_asks_every_window_since_the_epoch(welt):
    bot().ausfuehrungen(0)
    fenster = JETZT // (boerse.FENSTER_MS + 1) + 1
    abfragen = welt.aufrufe_von("fetch_my_trades")
    assert len(abfragen) == fenster
    assert abfragen[0][1][1] == 0 and abfragen[-1][1][3]["until"] == JETZT


# --- the running position from a later start ---------------------------------------

def position(contracts, side="long"):
    return {"symbol": "BTC/USDT:USDT", "contracts": contracts, "side": side, "entryPrice": 100.0}


def test_a_close_after_a_later_start_is_a_close(welt):
    von = JETZT - TAG
    welt.trades = [trade(von - 5000, "buy", 1, 100, "alt"), trade(von + 5000, "sell", 1, 120, "neu")]
    welt.positionen = []
    fills = bot().ausfuehrungen(von)
    assert [(f["hash"], f["dir"], f["startPosition"], f["closedPnl"]) for f in fills] == [
        ("neu", "Close Long", "1.0", "0.0")]


def test_start_position_counts_fills_until_now_even_when_cut_earlier(welt):
    von, bis = JETZT - 3 * TAG, JETZT - TAG
    welt.trades = [trade(von - 5, "buy", 1, 100, "alt"), trade(von + 5, "sell", 1, 110, "a", info={"pnl": "9.5"}),
                   trade(bis + 5, "buy", 2, 120, "spaet")]
    welt.positionen = [position(2)]
    fills = bot().ausfuehrungen(von, bis)
    assert [(f["hash"], f["dir"], f["startPosition"], f["closedPnl"]) for f in fills] == [
        ("a", "Close Long", "1.0", "9.5")]
    assert welt.aufrufe_von("fetch_my_trades")[-1][1][3]["until"] == JETZT


def test_a_failed_position_read_starts_at_zero_with_one_log_line(welt, caplog):
    von = JETZT - TAG
    welt.trades = [trade(von + 5000, "sell", 1, 120, "neu")]
    welt.fehler["fetch_positions"] = [ccxt.RequestTimeout("binanceusdm timed out")]
    with caplog.at_level(logging.WARNING, logger="boerse"):
        fills = bot().ausfuehrungen(von)
    assert [(f["dir"], f["startPosition"]) for f in fills] == [("Open Short", "0.0")]
    zeilen = [r for r in caplog.records if r.name == "boerse"]
    assert len(zeilen) == 1 and "timed out" in zeilen[0].getMessage()


def test_an_account_that_started_empty_gives_the_plain_records(welt):
    welt.trades = [dict(t, timestamp=JETZT - 10 * TAG + t["timestamp"]) for t in folge()]
    welt.positionen = [position(0)]
    fills = bot().ausfuehrungen(0)
    erwartet = boerse.in_hyperliquid_form(sorted(welt.trades, key=lambda t: t["timestamp"]), "BTC", 1, "USDT")
    assert fills == erwartet
    assert fills[2]["closedPnl"] == "30.0"


def test_contract_positions_and_fills_in_coins(welt):
    welt.maerkte = [markt("BTC", "USDT", contract_size=0.01)]
    von = JETZT - TAG
    welt.trades = [trade(von + 1, "buy", 300, 100, "x")]
    welt.positionen = [position(200, "long")]
    fills = bot(boerse="bybit", boerse_host="bybit.com").ausfuehrungen(von)
    assert [(f["sz"], f["startPosition"], f["dir"]) for f in fills] == [("3.0", "-1.0", "Short > Long")]


# --- funding and money flows ---------------------------------------------------------

def test_funding_records(welt):
    von = JETZT - 2 * TAG
    welt.funding = [
        {"symbol": "BTC/USDT:USDT", "timestamp": von + 10, "id": "f1", "amount": -0.25},
        {"symbol": "BTC/USDT:USDT", "timestamp": von + 5, "id": None, "amount": None},
        {"symbol": "ETH/USDT:USDT", "timestamp": von + 7, "id": "other", "amount": 9},
    ]
    assert bot().finanzierung(von) == [
        {"time": von + 5, "hash": "", "delta": {"type": "funding", "coin": "BTC", "usdc": "0", "szi": "",
                                                "fundingRate": ""}},
        {"time": von + 10, "hash": "f1", "delta": {"type": "funding", "coin": "BTC", "usdc": "-0.25", "szi": "",
                                                   "fundingRate": ""}},
    ]


def test_funding_entries_without_time_are_dropped(welt):
    welt.antworten["fetch_funding_history"] = lambda ex, *a: [{"id": "x", "amount": 1.0, "timestamp": None}]
    assert bot().finanzierung(JETZT - TAG) == []


def test_missing_histories(welt):
    welt.has = {"fetchFundingHistory": False, "fetchLedger": False}
    b = bot()
    assert b.finanzierung(0) == []
    assert b.ein_und_auszahlungen(0) is None
    assert welt.aufrufe == []


def test_ledger_fluesse_signs_kinds_and_currency():
    eintraege = [
        {"timestamp": 5, "type": "deposit", "currency": "USDT", "amount": 100, "direction": "in"},
        {"timestamp": 3, "type": "Withdrawal", "currency": "usdt", "amount": 40, "direction": "out"},
        {"timestamp": 4, "type": "transfer", "currency": "USDT", "amount": -7, "direction": "out"},
        {"timestamp": 6, "type": "transaction", "currency": None, "amount": "2.5"},
        {"timestamp": 7, "type": "trade", "currency": "USDT", "amount": 9},
        {"timestamp": 8, "type": "deposit", "currency": "USDC", "amount": 50},
        {"timestamp": None, "type": "deposit", "currency": "USDT", "amount": 1},
        {"timestamp": 9, "type": "deposit", "currency": "USDT", "amount": "x"},
        {"timestamp": 10, "type": "deposit", "currency": "USDT", "amount": 0},
    ]
    assert boerse.ledger_fluesse(eintraege, "USDT") == [(3, -40.0), (4, -7.0), (5, 100.0), (6, 2.5)]
    assert (8, 50.0) in boerse.ledger_fluesse(eintraege, None)


def test_money_flows_of_the_settlement_currency_in_windows(welt):
    von = JETZT - 10 * TAG
    welt.ledger = [
        {"id": "l1", "timestamp": von + 1, "type": "deposit", "currency": "USDT", "amount": 20, "direction": "in"},
        {"id": "l2", "timestamp": von + 8 * TAG, "type": "withdrawal", "currency": "USDT", "amount": 5,
         "direction": "out"},
    ]
    assert bot().ein_und_auszahlungen(von) == [(von + 1, 20.0), (von + 8 * TAG, -5.0)]
    assert {a[1][0] for a in welt.aufrufe_von("fetch_ledger")} == {"USDT"}
