"""The bot core's orders on Hyperliquid as the exchange receives them: the
stop's limit beyond its trigger, builder-dex prices, a close that finds no
position, and Telegram's refusals."""

import pytest
from eth_account import Account

from fakes.bot_umgebung import SCHLUESSEL, TOKEN
from fakes.hyperliquid_fake import HyperliquidFake
from fakes.bot_fixturen import laden, tg, zeilen  # noqa: F401 (fixtures)

ADRESSE = Account.from_key(SCHLUESSEL).address


@pytest.fixture
def hl(monkeypatch):
    fake = HyperliquidFake()
    monkeypatch.setenv("FAKEROOT_HYPERLIQUID_URL", fake.url)
    fake.welt.konto(ADRESSE).spot["USDC"] = {"total": 1000.0, "hold": 0.0}
    yield fake
    fake.stoppen()


def auftraege(welt):
    return [o for aktion, _, _, _ in welt.auftraege_von("order") for o in aktion["orders"]]


def dezimalen(text):
    return len(text.split(".", 1)[1]) if "." in text else 0


# mid, szDecimals, stop distance, signal, (trigger, limit) as sent
@pytest.mark.parametrize("mitte,sz,abstand,signal,ausloeser,grenze", [
    (50000.0, 2, 2.0, "long", "49000", "46550"),
    (50000.0, 2, 2.0, "short", "51000", "53550"),
    # 3233.301 -> 3233.3; 3233.3 x 0.95 = 3071.635 -> 3071.6
    (3333.3, 1, 3.0, "long", "3233.3", "3071.6"),
    # 3433.299 -> 3433.3; 3433.3 x 1.05 = 3604.965 -> 3605
    (3333.3, 1, 3.0, "short", "3433.3", "3605"),
])
def test_the_stop_limit_lies_five_percent_beyond_the_trigger(hl, laden, tg, mitte, sz, abstand, signal,
                                                           ausloeser, grenze):
    welt = hl.welt
    welt.markt("BTC", sz, mid=mitte)
    bot = laden(sl_pct=abstand)
    assert bot.handle_signal(signal)["status"] == "eroeffnet"
    stop = auftraege(welt)[1]
    assert stop["t"] == {"trigger": {"isMarket": True, "triggerPx": ausloeser, "tpsl": "sl"}}
    assert (stop["p"], stop["b"], stop["r"]) == (grenze, signal == "short", True)
    # accepted: it rests until its trigger
    assert len(welt.trigger) == 1
    assert "SL: %s (-%s%%)" % (float(ausloeser), abstand) in tg.texte()[-1]


def test_builder_dex_market_orders_carry_the_perp_price_rule(hl, laden, tg):
    welt = hl.welt
    welt.markt("BTC", 5, mid=90000.0)
    welt.markt("xyz:GOLD", 3, dex="xyz", mid=1.23456)
    konto = welt.konto(ADRESSE)
    konto.spot["USDC"] = {"total": 100.0, "hold": 0.0}
    bot = laden(symbol="xyz:GOLD")
    assert bot.handle_signal("long") == {"status": "eroeffnet", "qty": 324.002, "kapital": 80.0}
    # 1.23456 x 1.05 = 1.296288: five significant digits 1.2963, at most 6 - 3 decimals
    eroeffnung = auftraege(welt)[0]
    assert (eroeffnung["a"], eroeffnung["p"], eroeffnung["t"]) == (110000, "1.296", {"limit": {"tif": "Ioc"}})
    assert welt.szi(ADRESSE, "xyz:GOLD", dex="xyz") == 324.002
    # half, then the rest: both sell at 1.23456 x 0.95 = 1.172832 -> 1.173
    assert bot.haelfte_schliessen() == {"status": "Haelfte geschlossen", "menge": 162.001}
    assert bot.close_position() == {"status": "LONG Position geschlossen"}
    schliessen = auftraege(welt)[1:]
    assert [(o["p"], o["s"], o["r"], o["b"]) for o in schliessen] == \
        [("1.173", "162.001", True, False), ("1.173", "162.001", True, False)]
    assert all(dezimalen(o["p"]) <= 3 for o in auftraege(welt))
    assert welt.szi(ADRESSE, "xyz:GOLD", dex="xyz") == 0.0


def test_builder_dex_reverse_in_one_order(hl, laden):
    welt = hl.welt
    welt.markt("xyz:GOLD", 3, dex="xyz", mid=1.23456)
    welt.position(ADRESSE, "xyz:GOLD", 50.0, 1.2, dex="xyz")
    bot = laden(symbol="xyz:GOLD")
    assert bot.reverse_position() == {"status": "Reverse zu SHORT abgeschlossen"}
    assert [(o["p"], o["s"], o["r"]) for o in auftraege(welt)] == [("1.173", "100", False)]
    assert welt.szi(ADRESSE, "xyz:GOLD", dex="xyz") == -50.0


def test_a_close_that_finds_no_position_is_nothing_to_close(hl, laden, tg, monkeypatch):
    welt = hl.welt
    welt.markt("BTC", 3, mid=50000.0)
    bot = laden()
    # read a moment before the position went (say, liquidated): market_close finds none
    veraltet = {"coin": "BTC", "szi": "0.02", "entryPx": "50000.0"}
    monkeypatch.setattr(bot, "get_position", lambda streng=False: dict(veraltet))
    assert bot.close_position() == {"status": "keine offene Position"}
    assert bot.haelfte_schliessen() == {"status": "keine offene Position"}
    assert auftraege(welt) == [] and tg.texte() == []


def test_a_turn_whose_close_finds_nothing_opens_the_new_side(hl, laden, tg, monkeypatch):
    welt = hl.welt
    welt.markt("BTC", 2, mid=50000.0)
    bot = laden()
    echt = bot.positionen_und_hauptzustand
    gesehen = []

    def einmal_veraltet(streng=False):
        # the first look still shows the long that is already gone
        if not gesehen:
            gesehen.append(1)
            return [{"coin": "BTC", "szi": "0.3", "entryPx": "49000.0"}], None
        return echt(streng)
    monkeypatch.setattr(bot, "positionen_und_hauptzustand", einmal_veraltet)
    assert bot.handle_signal("short") == {"status": "eroeffnet", "qty": 0.08, "kapital": 800.0}
    assert [(o["b"], o["s"], o["r"]) for o in auftraege(welt)] == [(False, "0.08", False)]
    assert tg.texte()[0] == "Kehrtumkehr: LONG geschlossen | BTC"


@pytest.mark.parametrize("status,beschreibung,zeile", [
    (400, "Bad Request: chat not found", "Telegram Fehler: Bad Request: chat not found"),
    (401, "Unauthorized", "Telegram Fehler: Unauthorized"),
    # a reason that quotes the token never shows it
    (400, "Bad Request: bot%s is blocked" % TOKEN, "Telegram Fehler: Bad Request: bot*** is blocked"),
])
def test_a_refused_notice_is_logged_with_telegrams_reason(hl, laden, tg, caplog, status, beschreibung, zeile):
    hl.welt.markt("BTC", 2, mid=50000.0)
    bot = laden()
    tg.status = status
    tg.beschreibung = beschreibung
    bot.telegram("Hallo")
    fehler = [z for z in zeilen(caplog) if z.startswith("Telegram Fehler")]
    assert fehler == [zeile]
    assert all(TOKEN not in z for z in zeilen(caplog))


def test_a_notice_telegram_takes_logs_nothing(hl, laden, tg, caplog):
    hl.welt.markt("BTC", 2, mid=50000.0)
    laden().telegram("Hallo")
    assert tg.texte() == ["Hallo"]
    assert [z for z in zeilen(caplog) if z.startswith("Telegram Fehler")] == []


def test_every_exchange_request_has_the_time_limit(hl, laden):
    hl.welt.markt("BTC", 2, mid=50000.0)
    bot = laden()
    assert bot.ANFRAGE_ZEITLIMIT == 10
    assert bot.info.timeout == bot.exchange.timeout == bot.exchange.info.timeout == 10


def test_a_turn_whose_close_fills_nothing_stops_with_the_exchanges_text(hl, laden, tg):
    welt = hl.welt
    welt.markt("BTC", 2, mid=50000.0)
    welt.position(ADRESSE, "BTC", 0.3, 49000.0)
    welt.fuellungen = [0.0]
    bot = laden()
    assert bot.handle_signal("short") == {"status": "Fehler beim Schliessen"}
    assert tg.texte() == ["FEHLER beim Schließen der LONG-Position: Order could not immediately match against "
                          "any resting orders. asset=0"]
    # refused at once: no looks at a position that was never closed
    assert bot.pausen == []
    assert welt.szi(ADRESSE, "BTC") == 0.3


def test_an_opening_from_flat_reads_the_positions_once_before_and_once_after(hl, laden):
    welt = hl.welt
    welt.markt("BTC", 2, mid=50000.0)
    bot = laden()
    vorher = len(welt.anfragen)
    assert bot.handle_signal("long") == {"status": "eroeffnet", "qty": 0.08, "kapital": 800.0}
    arten = [a[1].get("type") or a[1]["action"]["type"] for a in welt.anfragen[vorher:]]
    # leverage, positions, balance, price, the order (priced from the price just
    # read), the position read back for its entry price
    assert arten == ["updateLeverage", "clearinghouseState", "spotClearinghouseState", "allMids", "order",
                     "clearinghouseState"]
    # the order's limit still carries the market tolerance: 50000 x 1.05
    assert auftraege(welt)[0]["p"] == "52500"


def _arten(welt, ab=0):
    return [a[1].get("type") or a[1]["action"]["type"] for a in welt.anfragen[ab:]]


def test_without_spot_usdc_the_balance_comes_from_the_positions_read(hl, laden):
    welt = hl.welt
    welt.markt("BTC", 2, mid=50000.0)
    konto = welt.konto(ADRESSE)
    konto.spot["USDC"] = {"total": 0.0, "hold": 0.0}
    konto.kontowert[""] = 1000.0
    bot = laden()
    vorher = len(welt.anfragen)
    assert bot.handle_signal("long") == {"status": "eroeffnet", "qty": 0.08, "kapital": 800.0}
    # the account value stood in the main exchange's state the positions came from
    assert _arten(welt, vorher) == ["updateLeverage", "clearinghouseState", "spotClearinghouseState", "allMids",
                                    "order", "clearinghouseState"]


def test_after_a_turn_the_balance_is_read_afresh(hl, laden):
    welt = hl.welt
    welt.markt("BTC", 2, mid=50000.0)
    welt.position(ADRESSE, "BTC", 0.3, 49000.0)
    konto = welt.konto(ADRESSE)
    konto.spot["USDC"] = {"total": 0.0, "hold": 0.0}
    konto.kontowert[""] = 1000.0
    bot = laden()
    vorher = len(welt.anfragen)
    assert bot.handle_signal("short")["status"] == "eroeffnet"
    arten = _arten(welt, vorher)
    # the close changed the account: its state is read again for the balance
    nach_spot = arten.index("spotClearinghouseState") + 1
    assert arten[nach_spot:nach_spot + 2] == ["clearinghouseState", "allMids"]
