"""The weekly check against the fake data service: verdicts, the open trade,
results and returns, pruefung.json, candles and account pages."""
import json
import math

import pytest

import texte
import waechter
from fakes.daten_dienst import binance_zeile, hl_kerze
from waechter_hilfe import dienst, server, uhr, utc, ms  # noqa: F401

JETZT = "2026-12-13T07:00:00Z"
START = ms("2026-10-01T00:00:00Z")
TAG = 86400000
STUNDE = 3600000
EINGABEN = [3, 120, 1.5, 10, 80, 27, 50, 0.5, 14, 20, 5, 2.5]
ADRESSE = "0xAbC0000000000000000000000000000000000001"
BOT = "Bot BTC (abc)"


def kerzen(laenge=STUNDE, ab=None, bis=None):
    """Candles from before the history's lead-in up to and including the still open one."""
    ab = START - 365 * TAG - 400 * laenge if ab is None else ab
    bis = ms(JETZT) if bis is None else bis
    return [binance_zeile(t, 100, 101, 99, 100.5, laenge) for t in range(ab - ab % laenge, bis + 1, laenge)]


def trades(geschichte, seit, mae=-1.0):
    """[exit, result, mae] rows as the scan service sends them: the history before the
    start, one trade that was open at the start, then the trades opened since."""
    zeilen = [[utc(START - (len(geschichte) - i) * TAG), r, mae] for i, r in enumerate(geschichte)]
    zeilen.append([utc(START + STUNDE), 0.3, mae])
    zeilen += [[utc(START + (i + 2) * TAG), r, mae] for i, r in enumerate(seit)]
    return zeilen


def woche_bot(server, scan, hebel=1, reserve=0, zeitrahmen="60", **config):
    cfg = dict(symbol="BTC", signal_symbol="btcusdt", expected_timeframe=zeitrahmen, leverage=hebel,
               reserve_pct=reserve, testnet=False, boerse="hyperliquid", account_address=ADRESSE, slug="abc")
    cfg.update(config)
    ordner = server.bot("abc", cfg)
    (ordner / "strategie.json").write_text(json.dumps({"eingaben": EINGABEN, "zeitrahmen": zeitrahmen}))
    (ordner / "einstellung_seit.json").write_text(json.dumps({"werte": [EINGABEN, zeitrahmen], "seit_ms": START}))
    laenge = waechter.INTERVALLE[zeitrahmen][1] * 1000
    server.dienst.klines = kerzen(laenge)
    server.dienst.portfolio = [
        ["day", {"accountValueHistory": [], "pnlHistory": [], "vlm": "0.0"}],
        ["allTime", {"accountValueHistory": [[START - 2 * TAG, "900.0"], [START - TAG, "1000.0"],
                                             [START + TAG, "5000.0"]], "pnlHistory": [], "vlm": "0.0"}]]
    server.dienst.scan = scan
    return ordner


def antwort(geschichte, seit, offen=None, mae=-1.0):
    a = {"ok": True, "trades": trades(geschichte, seit, mae)}
    if offen is not None:
        a["offen"] = offen
    return a


@pytest.fixture
def woche(server, monkeypatch):
    uhr(monkeypatch, JETZT)
    return server


def endet_mit(server, stufe):
    text = server.texte()[-1]
    return text.endswith("\n\n" + texte.text("de", "w_pruef_" + stufe))


# --- verdicts ---------------------------------------------------------------------------

@pytest.mark.parametrize("geschichte,seit,hebel,mae,stufe,schlechter", [
    ([1.0] * 30, [1.0] * 4, 1, -1.0, "wenig", None),
    ([1.0] * 5, [1.0] * 6, 1, -1.0, "wenig", None),
    ([-1.0] * 5 + [1.0] * 19, [-1.0] * 5, 1, -1.0, "grau", 5.0),
    ([-1.0] * 5 + [1.0] * 9, [-1.0] * 5, 1, -1.0, "beobachten", 10.0),
    ([-1.0] * 5 + [1.0] * 3, [-1.0] * 5, 1, -1.0, "beobachten", 25.0),
    ([-1.0] * 5 + [1.0] * 2, [-1.0] * 5, 1, -1.0, "traegt", 33.3),
    ([0.5, -2.0, 1.0] * 8, [1.0] * 5, 1, -1.0, "traegt", 100.0),
    ([0.5, -2.0, 1.0] * 8, [1.0] * 5, 3, -30.0, "risiko", 100.0),
    ([0.5, -2.0, 1.0] * 8, [1.0] * 5, 3, -26.6, "traegt", 100.0),
])
def test_verdicts(woche, geschichte, seit, hebel, mae, stufe, schlechter):
    woche_bot(woche, antwort(geschichte, seit, mae=mae), hebel=hebel)
    waechter.main(["woche"])
    pruefung = woche.lies("abc", "pruefung.json")
    assert (pruefung["stufe"], pruefung["schlechter_pct"]) == (stufe, schlechter)
    assert len(woche.texte()) == 1 and endet_mit(woche, stufe)


def test_only_the_last_thirty_trades_since_the_start_are_judged(woche):
    # 40 trades since the start: the ten bad ones at the front no longer count.
    woche_bot(woche, antwort([-1.0] * 5 + [1.0] * 40, [-5.0] * 10 + [1.0] * 30))
    waechter.woche_pruefen()
    pruefung = woche.lies("abc", "pruefung.json")
    assert (pruefung["stufe"], pruefung["schlechter_pct"], pruefung["trades"]) == ("traegt", 100.0, 40)


def test_an_old_deep_trade_outside_the_ninety_days_is_no_risk(woche):
    scan = antwort([0.5, -2.0, 1.0] * 8, [1.0] * 5)
    scan["trades"][0][2] = -50.0  # exit before the last 90 days
    woche_bot(woche, scan, hebel=3)
    waechter.woche_pruefen()
    assert woche.lies("abc", "pruefung.json")["stufe"] == "traegt"
    assert woche.lies("abc", "pruefung.json")["mae"] == -1.0


def offener(seit="2026-10-11T08:00:00Z", richtung=1, ergebnis=-35.0, mae=-40.0):
    return {"seit": seit, "richtung": richtung, "ergebnis": ergebnis, "mae": mae}


def test_an_open_trade_liquidated_at_the_leverage(woche):
    woche_bot(woche, antwort([0.5, -2.0, 1.0] * 8, [1.0] * 5, offen=offener()), hebel=3)
    waechter.woche_pruefen()
    pruefung = woche.lies("abc", "pruefung.json")
    assert pruefung["offen"] == {"seit": "2026-10-11T08:00:00Z", "richtung": 1, "ergebnis_hebel": -100.0,
                                 "mae_hebel": -120.0}
    assert (pruefung["stufe"], pruefung["mae"], pruefung["mae_hebel"], pruefung["trades"]) == \
        ("risiko", -40.0, -120.0, 6)
    zeile = texte.text("de", "w_pruef_offen", richtung="LONG", seit="11.10.", ergebnis="-100.0 %",
                       mae="-120.0 %") + "\n" + texte.text("de", "w_pruef_offen_liq")
    assert "\n\n" + zeile + "\n\n" in woche.texte()[0]
    assert endet_mit(woche, "risiko")
    # Bot alone: five trades of +1 % at 3x, then the whole stake gone.
    assert pruefung["allein_pct"] == -100.0


@pytest.mark.parametrize("offen,zeile,stufe", [
    (offener(richtung=-1, ergebnis=4.0, mae=-27.0), ("SHORT", "+12.0 %", "-81.0 %", "w_pruef_offen_fast"), "risiko"),
    (offener(richtung=0.5, ergebnis=-2.0, mae=-5.0), ("LONG", "-6.0 %", "-15.0 %", None), "traegt"),
    (offener(seit="2026-09-30T23:00:00Z", mae=-40.0), None, "traegt"),
])
def test_the_open_trade_line_and_an_open_trade_from_before_the_start(woche, offen, zeile, stufe):
    woche_bot(woche, antwort([0.5, -2.0, 1.0] * 8, [1.0] * 5, offen=offen), hebel=3)
    waechter.woche_pruefen()
    text = woche.texte()[0]
    if zeile is None:
        assert woche.lies("abc", "pruefung.json")["offen"] is None
        assert "laufender Trade" not in text
    else:
        richtung, ergebnis, mae, zusatz = zeile
        erwartet = texte.text("de", "w_pruef_offen", richtung=richtung, seit="11.10.", ergebnis=ergebnis, mae=mae)
        if zusatz:
            erwartet += "\n" + texte.text("de", zusatz)
        assert "\n\n" + erwartet + "\n\n" in text
    assert woche.lies("abc", "pruefung.json")["stufe"] == stufe


# --- results, returns and pruefung.json ---------------------------------------------------------

def fill(zeit, seite, menge, start, pnl, fee, coin="BTC", tid=None):
    return {"coin": coin, "px": "100.0", "sz": menge, "side": seite, "time": zeit, "startPosition": start,
            "dir": "Open Long", "closedPnl": pnl, "hash": "0x%x" % zeit, "oid": zeit, "crossed": True,
            "fee": fee, "tid": tid or zeit, "feeToken": "USDC"}


def funding(zeit, usdc, coin="BTC"):
    return {"time": zeit, "hash": "0x" + "0" * 64,
            "delta": {"type": "funding", "coin": coin, "usdc": usdc, "szi": "0.1", "fundingRate": "0.0001"}}


def test_pruefung_fields_rounding_and_the_message(woche):
    seit = [2.5, -1.25, 3.0, 0.5, 1.0]
    scan = antwort([0.5, -2.0, 1.0] * 8, seit, mae=-2.345)
    woche_bot(woche, scan, hebel=2, reserve=20)
    woche.dienst.fills = [fill(START + 2 * STUNDE, "B", "0.1", "0.0", "0.0", "0.25"),
                          fill(START + 5 * TAG, "A", "0.1", "0.1", "60.0", "0.25"),
                          fill(START + 6 * TAG, "B", "1.0", "0.0", "500.0", "1.0", coin="ETH"),
                          fill(START - 3 * TAG, "A", "0.1", "0.1", "70.0", "0.0")]
    woche.dienst.funding = [funding(START + 3 * TAG, "-1.5"), funding(START + 3 * TAG, "-9.0", coin="ETH")]
    woche.status("abc", position="LONG", pnl_usdt=10.0)
    waechter.woche_pruefen()

    allein_pct = (math.prod(1 + 1.6 * r / 100 for r in seit) - 1) * 100
    allein = 1000 * allein_pct / 100
    pruefung = woche.lies("abc", "pruefung.json")
    assert list(pruefung) == ["stufe", "seit", "trades", "allein", "tatsaechlich", "eingriffe", "allein_pct",
                              "tatsaechlich_pct", "eingriffe_pct", "schlechter_pct", "mae", "mae_hebel",
                              "geprueft", "offen"]
    assert pruefung == {
        "stufe": "traegt", "seit": "2026-10-01T00:00:00Z", "trades": 5,
        "allein": round(allein, 2), "tatsaechlich": 68.0, "eingriffe": round(68.0 - allein, 2),
        "allein_pct": 9.4, "tatsaechlich_pct": 6.8, "eingriffe_pct": -2.6,
        "schlechter_pct": 100.0, "mae": -2.3, "mae_hebel": -4.7, "geprueft": JETZT, "offen": None}
    assert woche.texte() == [
        "Wochenprüfung Bot BTC (abc) (1h, 2× Hebel) – seit 01.10.:\n"
        "Bot allein: 🟡 +93.89 $ (+9.4 %)\nTatsächlich: 🟡 +68.00 $ (+6.8 %)\n"
        "Deine Eingriffe: ⚪ -25.89 $ (-2.6 %)\n\n" + texte.text("de", "w_pruef_traegt")]
    assert woche.modus("abc", "pruefung.json") == 0o644


def test_language_and_leverage_forms_in_the_head(woche):
    woche_bot(woche, antwort([1.0] * 6, [1.0] * 2), hebel=2.5, zeitrahmen="30", sprache="en")
    waechter.woche_pruefen()
    assert woche.texte()[0].startswith("Weekly check Bot BTC (abc) (30m, 2.5× leverage) – since 2026-10-01:\n")
    assert endet_mit(woche, "wenig") is False and woche.texte()[0].endswith(texte.text("en", "w_pruef_wenig"))


def test_a_deposit_in_the_middle_of_a_trade_leaves_the_real_return(woche):
    buchungen = [(START + 10, -1.0, 0.0, 2.0), (START + 5 * TAG, 101.0, 2.0, -2.0)]
    ohne = waechter.echte_rendite(1000.0, buchungen, [], 0.0)
    mit = waechter.echte_rendite(1000.0, buchungen, [(START + 2 * TAG, 4000.0), (START + 3 * TAG, -500.0)], 0.0)
    assert ohne == pytest.approx(10.0) and mit == pytest.approx(ohne)
    # Money that came in between two trades: the second trade is measured on the larger account.
    zwei = buchungen + [(START + 6 * TAG, 0.0, 0.0, 1.0), (START + 7 * TAG, 110.0, 1.0, -1.0)]
    assert waechter.echte_rendite(1000.0, zwei, [(START + 5 * TAG + 1, 1000.0)], 0.0) == \
        pytest.approx((1.1 * (1 + 110.0 / 2100.0) - 1) * 100)

    # The same through the account: a deposit from the ledger mid-trade.
    woche_bot(woche, antwort([0.5, -2.0, 1.0] * 8, [2.0] * 5))
    woche.dienst.fills = [fill(START + 2 * STUNDE, "B", "1.0", "0.0", "0.0", "0.0"),
                          fill(START + 5 * TAG, "A", "1.0", "1.0", "50.0", "0.0")]
    woche.dienst.kontobuch = [
        {"time": START - 12 * STUNDE, "hash": "0x1", "delta": {"type": "deposit", "usdc": "100.0"}},
        {"time": START + 3 * TAG, "hash": "0x2", "delta": {"type": "deposit", "usdc": "4000.0"}},
        {"time": START + 4 * TAG, "hash": "0x3", "delta": {"type": "send", "user": ADRESSE.lower(),
                                                          "destination": "0xother", "amount": "300.0",
                                                          "usdcValue": "300.0"}},
        {"time": START + 4 * TAG, "hash": "0x4", "delta": {"type": "subAccountTransfer", "usdc": "200.0",
                                                          "user": "0xmaster", "destination": ADRESSE}}]
    waechter.woche_pruefen()
    pruefung = woche.lies("abc", "pruefung.json")
    # Start value 1000 + the deposit before the start; 50 earned on it.
    assert (pruefung["tatsaechlich"], pruefung["tatsaechlich_pct"]) == (50.0, round(50 / 1100 * 100, 1))
    # Bot alone: the same flows at the same times, the trades compounding on the value.
    wert = 1100 * 1.02 + 4000
    wert = (wert * 1.02 - 300 + 200) * 1.02 * 1.02 * 1.02
    assert pruefung["allein"] == round(wert - 1100 - 3900, 2)
    assert pruefung["allein_pct"] == round((1.02 ** 5 - 1) * 100, 1)


def test_allein_rechnen_takes_the_flows_in_time_order():
    trades = [("2026-10-02T00:00:00Z", 10.0, -1.0), ("2026-10-04T00:00:00Z", -50.0, -1.0)]
    fluesse = [(ms("2026-10-03T00:00:00Z"), 890.0), (ms("2026-09-30T00:00:00Z"), 5000.0),
               (ms("2026-10-04T00:00:00Z"), 1000.0)]
    # 1000 → 1100, +890 = 1990, a flow before a trade at the same time: 2990, halved: 1495.
    assert waechter.allein_rechnen(trades, START, 1000.0, fluesse, 1.0) == pytest.approx(1495 - 1000 - 1890)


def test_changed_values_restart_the_check_and_a_first_run_starts_at_the_first_fill(woche):
    ordner = woche_bot(woche, antwort([1.0] * 30, [1.0] * 10))
    (ordner / "einstellung_seit.json").write_text(json.dumps({"werte": [EINGABEN[:-1] + [9], "60"],
                                                              "seit_ms": START}))
    waechter.woche_pruefen()
    assert woche.lies("abc", "einstellung_seit.json") == {"werte": [EINGABEN, "60"], "seit_ms": ms(JETZT)}
    pruefung = woche.lies("abc", "pruefung.json")
    assert (pruefung["seit"], pruefung["trades"], pruefung["stufe"]) == (JETZT, 0, "wenig")

    # Kept on the next run with the same values.
    waechter.woche_pruefen()
    assert woche.lies("abc", "einstellung_seit.json")["seit_ms"] == ms(JETZT)

    (ordner / "einstellung_seit.json").unlink()
    erster = START - 3 * TAG
    woche.dienst.fills = [fill(erster - TAG, "B", "1.0", "0.0", "0.0", "0.0", coin="ETH"),
                          fill(erster, "B", "1.0", "0.0", "0.0", "0.0"),
                          fill(erster + TAG, "A", "1.0", "1.0", "0.0", "0.0")]
    waechter.woche_pruefen()
    assert woche.lies("abc", "einstellung_seit.json") == {"werte": [EINGABEN, "60"], "seit_ms": erster}
    assert {"type": "userFillsByTime", "user": ADRESSE.lower(), "startTime": ms(JETZT) - 365 * TAG} in \
        [a[3] for a in woche.dienst.routen_anfragen("userFillsByTime")]


# --- missing values, no data, service failures ------------------------------------------------

def test_missing_values_are_told_once_until_they_arrive(woche):
    ordner = woche_bot(woche, antwort([1.0] * 30, [1.0] * 10))
    for strategie in ({"eingaben": EINGABEN[:11], "zeitrahmen": "60"}, None,
                      {"eingaben": EINGABEN[:11] + ["x"], "zeitrahmen": "60"}):
        if strategie is None:
            (ordner / "strategie.json").unlink()
        else:
            (ordner / "strategie.json").write_text(json.dumps(strategie))
        waechter.main(["woche"])
    assert woche.texte() == [texte.text("de", "w_pruef_ohne_werte", bot=BOT)]
    assert woche.lies("woche_stand.json") == {"abc_ohne": True}
    assert woche.dienst.routen_anfragen("klines") == []

    # Without a time frame of its own the configuration's counts.
    (ordner / "strategie.json").write_text(json.dumps({"eingaben": EINGABEN}))
    waechter.main(["woche"])
    assert woche.lies("woche_stand.json") == {}
    assert endet_mit(woche, "traegt")

    (ordner / "strategie.json").write_text(json.dumps({"eingaben": EINGABEN, "zeitrahmen": "7"}))
    waechter.main(["woche"])
    assert woche.texte()[-1] == texte.text("de", "w_pruef_ohne_werte", bot=BOT)


@pytest.mark.parametrize("stoerung", ["kerzen", "portfolio", "kontobuch", "fills", "adresse"])
def test_no_candles_or_no_account_data_tell_the_trader_and_write_nothing(woche, stoerung):
    ordner = woche_bot(woche, antwort([1.0] * 30, [1.0] * 10))
    if stoerung == "kerzen":
        woche.dienst.klines = kerzen(ab=ms(JETZT) - 369 * STUNDE)
    elif stoerung == "portfolio":
        woche.dienst.stoerung["portfolio"] = [500]
    elif stoerung == "kontobuch":
        woche.dienst.stoerung["userNonFundingLedgerUpdates"] = ["kaputt"]
    elif stoerung == "fills":
        woche.dienst.stoerung["userFillsByTime"] = [429]
    else:
        woche.config("abc", account_address="")
    waechter.woche_pruefen()
    assert woche.texte() == [texte.text("de", "w_pruef_keine_daten", bot=BOT)]
    assert not (ordner / "pruefung.json").exists()
    assert woche.dienst.routen_anfragen("nachrechnen") == []


def test_exactly_370_candles_are_enough(woche):
    woche_bot(woche, antwort([1.0] * 30, [1.0] * 10))
    woche.dienst.klines = kerzen(ab=ms(JETZT) - 370 * STUNDE)
    waechter.woche_pruefen()
    assert endet_mit(woche, "traegt")


@pytest.mark.parametrize("zeitrahmen,scan,signal,fehler", [
    ("240", None, "btcusdt", "ZeitrahmenNichtGerechnet"),
    ("60", {"ok": False, "fehler": "nein"}, "btcusdt", "ScanAbgelehnt"),
    ("60", {"ok": True, "trades": [["2026-10-02T00:00:00Z", "x", -1.0]]}, "btcusdt", "ScanAntwortUnbrauchbar"),
    ("60", {"ok": True, "trades": [], "offen": {"seit": "2026-10-02T00:00:00Z"}}, "btcusdt",
     "ScanAntwortUnbrauchbar"),
    ("60", 503, "btcusdt", "ScanNichtErreichbar"),
    ("60", None, "", "OhneSignalSymbol"),
])
def test_a_failed_calculation_is_a_line_on_stderr_and_nothing_else(woche, capsys, zeitrahmen, scan, signal, fehler):
    ordner = woche_bot(woche, scan if isinstance(scan, dict) else antwort([1.0] * 30, [1.0] * 10),
                       zeitrahmen=zeitrahmen, signal_symbol=signal, symbol="BTC")
    if signal == "":
        woche.dienst.hl_kerzen = [hl_kerze(z[0], 1, 1, 1, 1, STUNDE) for z in kerzen()]
    if isinstance(scan, int):
        woche.dienst.stoerung["nachrechnen"] = [scan]
    (ordner / "pruefung.json").write_text('{"stufe": "vorher"}')
    woche.bot("zwei", dict(json.loads((ordner / "config.json").read_text()), symbol="BTC"))
    (woche.wurzel / "zwei" / "strategie.json").write_text("{}")
    waechter.main(["woche"])
    assert capsys.readouterr().err == "Bot BTC (abc): Rechnung gescheitert: %s\n" % fehler
    assert woche.texte() == [texte.text("de", "w_pruef_ohne_werte", bot="Bot BTC (zwei)")]
    assert woche.lies("abc", "pruefung.json") == {"stufe": "vorher"}
    if zeitrahmen == "240":
        assert woche.dienst.routen_anfragen("nachrechnen") == []
        assert {a[3]["interval"] for a in woche.dienst.routen_anfragen("klines")} == {"4h"}


# --- requests ----------------------------------------------------------------------------------

def test_binance_pages_drop_the_open_candle_and_feed_the_scan_request(woche):
    woche_bot(woche, antwort([1.0] * 30, [1.0] * 10))
    alle = woche.dienst.klines
    waechter.woche_pruefen()
    seiten = [a[3] for a in woche.dienst.routen_anfragen("klines")]
    von = START - 365 * TAG - 320 * STUNDE
    assert len(seiten) == math.ceil(len([k for k in alle if k[0] >= von]) / 1500)
    assert seiten[0] == {"symbol": "BTCUSDT", "interval": "1h", "startTime": str(von), "endTime": str(ms(JETZT)),
                         "limit": "1500"}
    for vorige, naechste in zip(seiten, seiten[1:]):
        assert int(naechste["startTime"]) == int(vorige["startTime"]) + 1500 * STUNDE
    _, _, kopf, koerper = woche.dienst.routen_anfragen("nachrechnen")[0]
    assert koerper == {"symbol": "BTCUSDT", "zeitrahmen": "1h", "eingaben": EINGABEN, "ab_ms": von,
                       "bis_ms": ms(JETZT)}
    assert kopf["User-Agent"] == "korvex-waechter" and kopf["Content-Type"] == "application/json"
    assert "Authorization" not in kopf


def test_the_scan_credential_goes_as_bearer_when_the_file_exists(woche):
    woche_bot(woche, antwort([1.0] * 30, [1.0] * 10))
    (woche.wurzel / "scan_zugang").write_text("  zugang-123\n")
    (woche.wurzel / "scan_zugang").chmod(0o600)
    waechter.woche_pruefen()
    assert woche.dienst.routen_anfragen("nachrechnen")[0][2]["Authorization"] == "Bearer zugang-123"
    assert all("Authorization" not in a[2] for a in woche.dienst.anfragen if a[0] != "nachrechnen")


def test_hyperliquid_candles_for_a_symbol_binance_does_not_know_on_the_test_net(woche, monkeypatch):
    monkeypatch.setattr(waechter, "HL_API", "http://127.0.0.1:1")
    woche_bot(woche, antwort([1.0] * 30, [1.0] * 10), symbol="xyz:GOLD", testnet=True, signal_symbol="XAUUSDT")
    woche.dienst.hl_kerzen = [hl_kerze(z[0], 1, 1, 1, 1, STUNDE, coin="xyz:GOLD") for z in kerzen()]
    woche.dienst.fills = [fill(START + TAG, "B", "1", "0", "0", "0", coin="xyz:GOLD")]
    waechter.woche_pruefen()
    assert woche.dienst.routen_anfragen("klines") == []
    von = START - 365 * TAG - 320 * STUNDE
    assert woche.dienst.routen_anfragen("candleSnapshot")[0][3] == {"type": "candleSnapshot", "req": {
        "coin": "xyz:GOLD", "interval": "1h", "startTime": von, "endTime": ms(JETZT)}}
    assert woche.dienst.routen_anfragen("nachrechnen")[0][3]["symbol"] == "XAUUSDT"
    assert woche.dienst.routen_anfragen("nachrechnen")[0][3]["bis_ms"] == ms(JETZT)
    assert woche.dienst.routen_anfragen("nachrechnen")[0][3]["ab_ms"] == ms(JETZT) - 4999 * STUNDE
    assert endet_mit(woche, "traegt")


def test_fills_and_funding_come_page_by_page_without_doubles(woche):
    # 2,500 fills, three sharing the millisecond where the first page ends.
    fills = [fill(START + i * 1000, "B", "0.001", "0.0", "0.0", "0.01", tid=i + 1) for i in range(2500)]
    for f in fills[1998:2001]:
        f["time"] = START + 1998 * 1000
    woche.dienst.fills = fills
    woche.dienst.funding = [funding(START + i * 10, "0.001") for i in range(700)]
    ergebnis = waechter.seiten_holen(woche.dienst.basis + "/info", {"type": "userFillsByTime", "user": "0xa"},
                                     START, 2000, waechter._fill_schluessel)
    assert [f["tid"] for f in ergebnis] == list(range(1, 2501))
    starts = [a[3]["startTime"] for a in woche.dienst.routen_anfragen("userFillsByTime")]
    assert starts == [START, START + 1998 * 1000]
    funding_liste = waechter.seiten_holen(woche.dienst.basis + "/info", {"type": "userFunding", "user": "0xa"},
                                          START, 500, waechter._funding_schluessel)
    assert [f["time"] for f in funding_liste] == [START + i * 10 for i in range(700)]
    woche.dienst.stoerung["userFunding"] = [None, 502]
    assert waechter.seiten_holen(woche.dienst.basis + "/info", {"type": "userFunding", "user": "0xa"},
                                 START, 500, waechter._funding_schluessel) is None


@pytest.mark.parametrize("neueste_zuerst,fenster", [
    (False, [{}, {"startTime": START + 667}, {"startTime": START + 1333}]),
    (True, [{}, {"endTime": START + 1000}, {"endTime": START + 334}]),
])
def test_fills_come_whole_whichever_end_the_service_answers_first(woche, neueste_zuerst, fenster):
    # 5,000 fills, three to a millisecond: every page ends inside a millisecond
    # whose other fills lie on the next page.
    woche.dienst.fills = [fill(START + (i + 2) // 3, "B", "0.001", "0.0", "0.0", "0.01", tid=i + 1)
                          for i in range(5000)]
    woche.dienst.fills_neueste_zuerst = neueste_zuerst
    ergebnis = waechter.seiten_holen(woche.dienst.basis + "/info", {"type": "userFillsByTime", "user": "0xa"},
                                     START, 2000, waechter._fill_schluessel)
    assert sorted(f["tid"] for f in ergebnis) == list(range(1, 5001))
    gefragt = [a[3] for a in woche.dienst.routen_anfragen("userFillsByTime")]
    assert gefragt == [dict({"type": "userFillsByTime", "user": "0xa", "startTime": START}, **f) for f in fenster]


def test_the_first_fill_is_found_when_the_newest_come_first(woche):
    woche.dienst.fills = [fill(START + i, "B", "0.001", "0.0", "0.0", "0.01", tid=i + 1) for i in range(4500)]
    woche.dienst.fills_neueste_zuerst = True
    cfg = {"account_address": "0xA", "symbol": "BTC", "testnet": False}
    jetzt = START + 200 * TAG
    assert waechter.erster_fill("bot", cfg, jetzt) == START


def test_at_most_forty_pages(woche):
    woche.dienst.funding = [funding(START + i, "0.001") for i in range(41 * 500)]
    liste = waechter.seiten_holen(woche.dienst.basis + "/info", {"type": "userFunding", "user": "0xa"},
                                  START, 500, waechter._funding_schluessel)
    assert len(woche.dienst.routen_anfragen("userFunding")) == 40
    assert len(liste) == 40 * 499 + 1


@pytest.mark.parametrize("wert,text", [
    ((12.345, 1.25), "🟡 +12.35 $ (+1.2 %)"), ((0.0, 0.0), "⚪ 0.00 $ (0.0 %)"), ((-3.5, -0.04), "⚪ -3.50 $ (-0.0 %)"),
    ((5.0, -1.0), "🟡 +5.00 $ (-1.0 %)"),
])
def test_money_text(wert, text):
    assert waechter.dollar(*wert) == text


@pytest.mark.parametrize("zeitrahmen,text", [("15", "15m"), ("30", "30m"), ("60", "1h"), ("90", "1h"),
                                             ("240", "4h"), ("1D", "1D"), ("D", "D")])
def test_time_frame_text(zeitrahmen, text):
    assert waechter.zeitrahmen_text(zeitrahmen) == text


@pytest.mark.parametrize("sprache,text", [("de", "07.12."), ("ru", "07.12."), ("tr", "07.12."),
                                          ("en", "2026-12-07"), ("zh", "2026-12-07")])
def test_day_text(sprache, text):
    assert waechter.seit_text(sprache, ms("2026-12-07T23:59:59Z")) == text


def test_service_times_with_and_without_z_and_unreadable(monkeypatch):
    monkeypatch.setattr(waechter, "jetzt", lambda: 1234.5)
    assert waechter.zeit_ms("2026-12-07T10:00:00Z") == waechter.zeit_ms("2026-12-07T10:00:00") == \
        ms("2026-12-07T10:00:00Z")
    assert waechter.zeit_ms("gestern") == 1234500
    assert waechter.prozent_text(0.04) == "+0.0 %" and waechter.prozent_text(-120.0) == "-120.0 %"
