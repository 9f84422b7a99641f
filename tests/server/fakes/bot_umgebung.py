"""Loading the bot core the way the web service does: bot.py copied into a
bot folder of its own with a config.json beside it, imported as `bot`, its
notices pointed at the fake Telegram and its waits recorded instead of slept."""
import importlib.util
import json
import os
import shutil

SERVER = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", "..", "server"))

SCHLUESSEL = "0x" + "4f" * 32
TOKEN = "7012345678:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw"

GRUND = {
    "slug": "btc-bot",
    "symbol": "BTC",
    "signal_symbol": "BTCUSDT",
    "expected_timeframe": "1h",
    "leverage": 5,
    "reserve_pct": 20.0,
    "max_usdt": None,
    "sl_pct": None,
    "margin_mode": "isolated",
    "dry_run": False,
    "testnet": False,
    "sprache": "de",
    "webhook_secret": "",
    "control_secret": "geheim",
    "private_key": SCHLUESSEL,
    "master_address": "",
    "account_address": "",
    "boerse": "hyperliquid",
    "api_key": "",
    "api_secret": "",
    "api_passphrase": "",
    "zirpel_adressen": ["https://a.example", "https://b.example"],
    "telegram_token": TOKEN,
    "telegram_chat_id": "4242",
    "api_gueltig_bis": None,
}


def bot_laden(ordner, telegram_url, **einstellung):
    cfg = dict(GRUND)
    cfg.update(einstellung)
    os.makedirs(ordner, exist_ok=True)
    shutil.copy(os.path.join(SERVER, "bot.py"), ordner)
    with open(os.path.join(ordner, "config.json"), "w", encoding="utf-8") as datei:
        json.dump(cfg, datei, indent=2)
    spec = importlib.util.spec_from_file_location("bot", os.path.join(ordner, "bot.py"))
    modul = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(modul)
    modul.TELEGRAM_API = telegram_url
    modul.pausen = []
    modul._schlafen = modul.pausen.append
    return modul
