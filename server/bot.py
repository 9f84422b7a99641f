"""Bot core: what a LONG or SHORT signal does, how large a trade is, stop-loss,
reverse, close and the two protection actions, for one symbol on one account.

Loaded by the bot's web service as the module `bot`; config.json beside this
file is read once at load. The exchange is reached only through the exchange
operations at the end of this file: Hyperliquid over its SDK, every other
exchange over the translator of boerse.py.
"""
import decimal
import json
import logging
import math
import os
import threading
import time

import requests

import texte

log = logging.getLogger("bot")

BOT_DIR = os.path.dirname(os.path.abspath(__file__))
CONFIG_DATEI = os.path.join(BOT_DIR, "config.json")

# The Telegram Bot API; read at every notice.
TELEGRAM_API = "https://api.telegram.org"
TELEGRAM_ZEITLIMIT = 5

# Every request to the exchange ends after this many seconds: a hung
# connection must not hold the trade lock.
ANFRAGE_ZEITLIMIT = 10

MIN_ORDER_USD = 10.0

# Waits: after a close before the new order, after an order before reading the
# position back, and the looks at a closing position.
WARTE_NACH_KEHRTUMKEHR = 3.0
WARTE_NACH_ORDER = 2.0
BLICKE = 16
BLICK_PAUSE = 0.3

BOERSEN_NAMEN = {
    "hyperliquid": "Hyperliquid",
    "binance": "Binance",
    "bybit": "Bybit",
    "okx": "OKX",
    "bitget": "Bitget",
    "gate": "Gate",
    "bingx": "BingX",
    "kucoin": "KuCoin",
    "cryptocom": "Crypto.com",
    "mexc": "MEXC",
}

KEIN_SCHLUESSEL = ("Kein privater Schluessel in config.json - ohne ihn kann der Bot nicht "
                   "handeln (Probelauf: dry_run).")

handel_sperre = threading.Lock()
app_hinweis = None
uebersetzer = None


def _schlafen(sekunden):
    time.sleep(sekunden)


def _config_lesen():
    try:
        with open(CONFIG_DATEI, encoding="utf-8") as datei:
            inhalt = json.load(datei)
    except (OSError, ValueError) as fehler:
        raise SystemExit("config.json fehlt oder ist kein JSON: %s" % fehler)
    if not isinstance(inhalt, dict):
        raise SystemExit("config.json fehlt oder ist kein JSON: kein Objekt")
    return inhalt


cfg = _config_lesen()
ANDERE_BOERSE = str(cfg.get("boerse") or "").strip().lower() not in ("", "hyperliquid")


# --- configuration, texts, notices ---------------------------------------------

def speichere_config(aenderungen):
    """Takes the changes into `cfg` and replaces config.json. The caller holds
    the trade lock. The file holds keys: the new copy is created with mode 600
    (never readable by others, not even for a moment), written through, then
    renamed over the old one."""
    cfg.update(aenderungen)
    text = json.dumps(cfg, indent=2, ensure_ascii=False)
    neu = CONFIG_DATEI + ".neu"
    try:
        os.unlink(neu)
    except FileNotFoundError:
        pass
    fd = os.open(neu, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    try:
        os.fchmod(fd, 0o600)  # exactly 600 whatever the umask left
        with os.fdopen(fd, "w", encoding="utf-8") as datei:
            fd = None
            datei.write(text)
            datei.flush()
            os.fsync(datei.fileno())
    except BaseException:
        if fd is not None:
            os.close(fd)
        try:
            os.unlink(neu)
        except OSError:
            pass
        raise
    os.replace(neu, CONFIG_DATEI)
    ordner = os.open(BOT_DIR, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(ordner)
    finally:
        os.close(ordner)


def _sprache():
    return texte.sprache_von(cfg)


def T(schluessel, **werte):
    return texte.text(_sprache(), schluessel, **werte)


def meldung(status):
    return texte.status_text(_sprache(), status)


def _symbol():
    return str(cfg.get("symbol") or "").strip()


def _hebel():
    try:
        return int(float(cfg.get("leverage") or 1))
    except (TypeError, ValueError):
        return 1


def trockenlauf():
    return bool(cfg.get("dry_run"))


def marge_cross():
    return str(cfg.get("margin_mode") or "isolated").strip().lower() == "cross"


def boersen_name():
    kennung = str(cfg.get("boerse") or "").strip().lower() or "hyperliquid"
    return BOERSEN_NAMEN.get(kennung, kennung)


def telegram(text):
    token = str(cfg.get("telegram_token") or "").strip()
    chat = str(cfg.get("telegram_chat_id") or "").strip()
    if not token or not chat:
        return
    try:
        antwort = requests.post(TELEGRAM_API + "/bot" + token + "/sendMessage",
                                json={"chat_id": chat, "text": text}, timeout=TELEGRAM_ZEITLIMIT)
        grund = _telegram_ablehnung(antwort)
    except Exception as fehler:  # a notice never stops a trade
        grund = str(fehler)
    if grund is not None:
        log.info("Telegram Fehler: %s", grund.replace(token, "***"))


def _telegram_ablehnung(antwort):
    """None when Telegram took the message, else its own reason."""
    try:
        inhalt = antwort.json()
    except ValueError:
        inhalt = None
    if isinstance(inhalt, dict) and inhalt.get("ok") is True and antwort.status_code < 400:
        return None
    beschreibung = inhalt.get("description") if isinstance(inhalt, dict) else None
    if isinstance(beschreibung, str) and beschreibung.strip():
        return beschreibung.strip()
    return "HTTP %s" % antwort.status_code


def _an_app(text):
    haken = app_hinweis
    if haken is None:
        return
    try:
        haken(text, "warn")
    except Exception:
        pass


def hinweis(text):
    telegram(text)
    _an_app(text)


def _melde(schluessel, **werte):
    telegram(T(schluessel, **werte))


def fehlertext(fehler):
    text = str(fehler)
    try:
        import boerse
        sperre = boerse.ist_sperre(fehler)
    except Exception:
        sperre = False
    if sperre:
        text = T("boerse_sperrt", boerse=boersen_name(), grund=text)
        _an_app(text)
    return text


def _zahl(wert, ersatz=0.0):
    try:
        zahl = float(wert)
    except (TypeError, ValueError):
        return ersatz
    return ersatz if zahl != zahl else zahl


def _ist_ok(antwort):
    return isinstance(antwort, dict) and antwort.get("status") == "ok"


def _als_text(antwort):
    return str(antwort)


# What an order answer says, read per order: Hyperliquid answers a batch with
# top-level "ok" even when every order in it was refused.
GEFUELLT = "gefuellt"
RUHT = "ruht"
ABGELEHNT = "abgelehnt"
NICHTS = "nichts"  # market_close without a position: nothing to close


class AuftragAbgelehnt(Exception):
    """The exchange refused an order; the text is its own."""


def auftrag_lesen(antwort):
    """(kind, text): GEFUELLT, RUHT, ABGELEHNT or NICHTS, and for anything but
    a fill the exchange's own words."""
    if antwort is None:
        return NICHTS, ""
    if not isinstance(antwort, dict) or antwort.get("status") != "ok":
        grund = antwort.get("response") if isinstance(antwort, dict) else None
        if isinstance(grund, str) and grund.strip():
            return ABGELEHNT, grund
        return ABGELEHNT, _als_text(antwort)
    if "response" not in antwort:
        # translator and dry run: an order that came back without an error
        return GEFUELLT, ""
    daten = antwort.get("response")
    daten = daten.get("data") if isinstance(daten, dict) else None
    liste = daten.get("statuses") if isinstance(daten, dict) else None
    if not isinstance(liste, list) or not liste:
        return ABGELEHNT, _als_text(antwort)
    fehler, ruhend = [], []
    for eintrag in liste:
        if isinstance(eintrag, dict) and "filled" in eintrag:
            return GEFUELLT, ""
        if isinstance(eintrag, dict) and "error" in eintrag:
            fehler.append(str(eintrag["error"]))
        elif isinstance(eintrag, dict) and "resting" in eintrag:
            ruhend.append(_als_text(eintrag))
        elif eintrag in ("success", "waitingForFill", "waitingForTrigger"):
            ruhend.append(eintrag)
        else:
            fehler.append(_als_text(eintrag))
    if ruhend:
        return RUHT, "; ".join(ruhend)
    return ABGELEHNT, "; ".join(fehler)


# --- positions --------------------------------------------------------------------

def get_position(streng=False):
    positionen = get_all_positions(streng)
    return positionen[0] if positionen else None


def _seite_von(position):
    return "LONG" if _zahl(position.get("szi")) > 0 else "SHORT"


def _auf_seite(positionen, seite):
    for position in positionen:
        szi = _zahl(position.get("szi"))
        if (seite == "LONG" and szi > 0) or (seite == "SHORT" and szi < 0):
            return position
    return None


def get_position_by_side(seite):
    return _auf_seite(get_all_positions(False), seite)


def _seite_jetzt():
    position = get_position()
    return _seite_von(position) if position else None


def _warte_bis_zu(seite):
    """True as soon as the position on that side is gone: a look at once, then
    every BLICK_PAUSE seconds, BLICKE looks in all."""
    for blick in range(BLICKE):
        if blick:
            _schlafen(BLICK_PAUSE)
        if get_position_by_side(seite) is None:
            return True
    return False


# --- stake, stop-loss, after opening -------------------------------------------------

def einsatz(guthaben):
    reserve = _zahl(cfg.get("reserve_pct"))
    nutzbar = guthaben * (1 - reserve / 100.0)
    deckel = _zahl(cfg.get("max_usdt"))
    return min(nutzbar, deckel) if deckel else nutzbar


def set_stop_loss(einstieg, kaufen, menge_):
    abstand = _zahl(cfg.get("sl_pct"))
    roh = einstieg * (1 - abstand / 100.0) if kaufen else einstieg * (1 + abstand / 100.0)
    try:
        preis = runde_preis(roh)
        if trockenlauf():
            log.info("Trockenlauf: Stop-Loss %s wuerde gesetzt", preis)
            return preis
        ergebnis = _ex.stop_order(preis, kaufen, menge_)
        log.info("Stop-Loss gesetzt: %s | Ergebnis: %s", preis, ergebnis)
        return preis
    except Exception as fehler:
        log.info("Stop-Loss Fehler: %s", fehler)
        _melde("sl_fehler", fehler=fehlertext(fehler))
        return None


def _nach_eroeffnung(seite, kaufen, menge_, kopf):
    symbol = _symbol()
    if trockenlauf():
        _melde("trockenlauf", kopf=kopf, signal=seite, menge=menge_, symbol=symbol)
        return
    _schlafen(WARTE_NACH_ORDER)
    position = get_position_by_side(seite)
    if position is None:
        return
    einstieg = _zahl(position.get("entryPx"))
    if _zahl(cfg.get("sl_pct")):
        stop = set_stop_loss(einstieg, kaufen, menge_)
        if stop is not None:
            sl_info = T("sl_info", preis=stop, pct=cfg.get("sl_pct"))
        else:
            sl_info = T("sl_fehler_kurz")
    else:
        sl_info = T("kein_sl")
    _melde("trade_meldung", kopf=kopf, signal=seite, symbol=symbol, einstieg=einstieg,
           menge=menge_, hebel=_hebel(), sl_info=sl_info)


# --- trading operations ----------------------------------------------------------------

def _gegenseite(seite):
    return "SHORT" if seite == "LONG" else "LONG"


def handle_signal(signal):
    signal = str(signal or "").strip().upper()
    if signal not in ("LONG", "SHORT"):
        log.info("Unbekanntes Signal: %s", signal)
        return {"status": "unbekanntes Signal"}
    with handel_sperre:
        return _signal_ausfuehren(signal)


def _signal_ausfuehren(signal):
    symbol = _symbol()
    set_leverage()
    # one read of the positions answers both questions; on the main exchange
    # the same state also holds the account value a balance read may need
    positionen, hauptzustand = positionen_und_hauptzustand()
    if _auf_seite(positionen, signal) is not None:
        log.info("Signal %s ignoriert - Position bereits offen", signal)
        _melde("schon_offen", signal=signal, symbol=symbol)
        return {"status": "bereits offen"}
    gegen = _gegenseite(signal)
    if _auf_seite(positionen, gegen) is not None:
        try:
            antwort = _close()
            log.info("Kehrtumkehr Close: %s", antwort)
        except Exception as fehler:
            log.info("Kehrtumkehr Fehler: %s", fehler)
            _melde("fehler_schliessen", seite=gegen, fehler=fehlertext(fehler))
            return {"status": "Fehler beim Schliessen"}
        # Only a confirmed close may be followed by the new order: otherwise it
        # would net against the old position.
        art, text = auftrag_lesen(antwort)
        if art not in (GEFUELLT, NICHTS):
            _melde("fehler_schliessen", seite=gegen, fehler=text)
            return {"status": "Fehler beim Schliessen"}
        if not trockenlauf() and not _warte_bis_zu(gegen):
            _melde("fehler_schliessen", seite=gegen, fehler="Position weiterhin offen")
            return {"status": "Fehler beim Schliessen"}
        _melde("kehrtumkehr", seite=gegen, symbol=symbol)
        if not trockenlauf():
            _schlafen(WARTE_NACH_KEHRTUMKEHR)
        hauptzustand = None  # the close changed the account: read it afresh

    guthaben = get_balance(hauptzustand)
    preis = get_price()
    log.info("Balance: %s | Preis: %s", guthaben, preis)
    if not preis:
        _melde("kein_preis", symbol=symbol)
        return {"status": "kein Preis"}
    if guthaben <= 0 and trockenlauf():
        guthaben = _zahl(cfg.get("trockenlauf_kapital")) or 1000.0
        log.info("Trockenlauf: gedachtes Guthaben %s", guthaben)
    if guthaben <= 0:
        _melde("kein_guthaben")
        return {"status": "kein Guthaben"}

    kapital = einsatz(guthaben)
    qty = menge(kapital, preis)
    # The capital decides, not the rounded quantity: rounding must not lift a
    # too small order to the exchange's minimum.
    if qty <= 0 or kapital * _hebel() < MIN_ORDER_USD:
        log.info("Zu wenig Kapital: %s x Hebel unter %s", round(kapital, 2), MIN_ORDER_USD)
        _melde("zu_wenig", kapital=round(kapital, 2), menge=qty, symbol=symbol)
        return {"status": "zu wenig Kapital"}

    kaufen = signal == "LONG"
    try:
        # the price just read: the order needs no second look at it
        antwort = _open(kaufen, qty, preis)
        log.info("Open Order: signal=%s qty=%s result=%s", signal, qty, antwort)
    except Exception as fehler:
        log.info("Order Fehler: %s", fehler)
        _melde("fehler_oeffnen", signal=signal, fehler=fehlertext(fehler))
        return {"status": "Fehler beim Oeffnen"}
    art, text = auftrag_lesen(antwort)
    if art == GEFUELLT:
        _nach_eroeffnung(signal, kaufen, qty, T("eroeffnet", signal=signal, kapital=round(kapital, 2)))
        return {"status": "eroeffnet", "qty": qty, "kapital": kapital}
    # nothing filled: refused, no match for the IoC, or left on the book
    _melde("order_abgelehnt", signal=signal, antwort=text or _als_text(antwort))
    return {"status": "Order abgelehnt"}


def reverse_position():
    with handel_sperre:
        position = get_position()
        if position is None:
            _melde("reverse_keine", symbol=_symbol())
            return {"status": "keine offene Position"}
        seite = _seite_von(position)
        neu = _gegenseite(seite)
        qty = abs(_zahl(position.get("szi")))
        kaufen = neu == "LONG"
        if not ANDERE_BOERSE and not trockenlauf():
            ergebnis = _reverse_ein_auftrag(neu, kaufen, qty)
            if ergebnis is not None:
                return ergebnis
        return _reverse_sicher(seite, neu, kaufen, qty)


def _reverse_fertig(neu, kaufen, qty):
    _nach_eroeffnung(neu, kaufen, qty, T("reverse_kopf"))
    return {"status": "Reverse zu %s abgeschlossen" % neu}


def _reverse_ein_auftrag(neu, kaufen, qty):
    """One order of twice the size; None when the old side still stands."""
    try:
        doppelt, antwort = _ex.umkehr_auftrag(kaufen, qty)
        log.info("Reverse in einem Auftrag: side=%s qty=%s result=%s", neu, doppelt, antwort)
    except Exception as fehler:
        log.info("Reverse in einem Auftrag Fehler: %s", fehler)
    jetzt = _seite_jetzt()
    if jetzt == neu:
        return _reverse_fertig(neu, kaufen, qty)
    if jetzt is not None:
        return None
    # Filled only in part and nothing left: open the new side on its own.
    try:
        antwort = _open(kaufen, qty)
        log.info("Reverse Open nach Teilausfuehrung: %s", antwort)
    except Exception as fehler:
        log.info("Reverse Open nach Teilausfuehrung Fehler: %s", fehler)
        antwort = None
    if antwort is not None and auftrag_lesen(antwort)[0] == GEFUELLT:
        return _reverse_fertig(neu, kaufen, qty)
    _melde("reverse_fehler_oeffnen", seite=neu, fehler="-")
    return {"status": "Fehler beim Oeffnen"}


def _reverse_sicher(seite, neu, kaufen, qty):
    symbol = _symbol()
    try:
        antwort = _close()
        log.info("Reverse Close: %s", antwort)
    except Exception as fehler:
        log.info("Reverse Close Fehler: %s", fehler)
        _melde("reverse_fehler_schliessen", seite=seite, fehler=fehlertext(fehler))
        return {"status": "Fehler beim Schliessen"}
    art, text = auftrag_lesen(antwort)
    if art not in (GEFUELLT, NICHTS):
        _melde("reverse_nicht_bestaetigt", seite=seite, antwort=text)
        return {"status": "Fehler beim Schliessen (nicht bestaetigt)"}
    if not trockenlauf() and not _warte_bis_zu(seite):
        _melde("reverse_noch_offen", seite=seite)
        return {"status": "Fehler: Position weiterhin offen"}
    try:
        antwort = _open(kaufen, qty)
        log.info("Reverse Open: side=%s qty=%s result=%s", neu, qty, antwort)
    except Exception as fehler:
        log.info("Reverse Open Fehler: %s", fehler)
        # the old side is closed all the same; the notice comes only after the order
        _melde("reverse_geschlossen", seite=seite, symbol=symbol)
        _melde("reverse_fehler_oeffnen", seite=neu, fehler=fehlertext(fehler))
        return {"status": "Fehler beim Oeffnen"}
    _melde("reverse_geschlossen", seite=seite, symbol=symbol)
    art, text = auftrag_lesen(antwort)
    if art == GEFUELLT:
        return _reverse_fertig(neu, kaufen, qty)
    _melde("reverse_order_fehler", antwort=text or _als_text(antwort))
    return {"status": "Fehler beim Oeffnen"}


def close_position():
    with handel_sperre:
        position = get_position()
        if position is None:
            return {"status": "keine offene Position"}
        seite = _seite_von(position)
        try:
            antwort = _close()
            log.info("Stop-Close: %s", antwort)
        except Exception as fehler:
            log.info("Stop-Close Fehler: %s", fehler)
            _melde("stop_fehler", seite=seite, fehler=fehlertext(fehler))
            return {"status": "Fehler beim Schliessen"}
        art, text = auftrag_lesen(antwort)
        if art == NICHTS:
            # gone between the look and the order: nothing left to close
            return {"status": "keine offene Position"}
        if art != GEFUELLT:
            _melde("stop_nicht_bestaetigt", seite=seite, antwort=text)
            return {"status": "Fehler beim Schliessen (nicht bestaetigt)"}
        if not trockenlauf() and not _warte_bis_zu(seite):
            _melde("stop_noch_offen", seite=seite)
            return {"status": "Fehler: Position weiterhin offen"}
        _melde("stop_geschlossen", seite=seite, symbol=_symbol())
        return {"status": "%s Position geschlossen" % seite}


# --- position protection -----------------------------------------------------------------

def ist_cross(position):
    hebel = position.get("leverage")
    if isinstance(hebel, dict) and hebel.get("type"):
        return str(hebel["type"]).lower() == "cross"
    return marge_cross()


def freie_reserve():
    frei = _ex.frei()
    # 2 % stay back for fees and rounding; whole cents only
    return max(0.0, math.floor(frei * 0.98 * 100) / 100.0)


def marge_nachlegen():
    with handel_sperre:
        position = get_position()
        if position is None:
            return {"status": "keine offene Position"}
        if ist_cross(position):
            return {"status": "nur bei Isolated"}
        betrag = freie_reserve()
        if betrag < 1:
            return {"status": "keine freie Reserve"}
        if trockenlauf():
            _ex.log_trocken_nachlegen(betrag)
            return {"status": "Marge nachgelegt", "betrag": betrag, "trockenlauf": True}
        try:
            gelungen, antwort = _ex.nachlegen(betrag)
        except Exception as fehler:
            log.info("Nachlegen Fehler: %s", fehler)
            _melde("fehler_nachlegen", fehler=fehlertext(fehler))
            return {"status": "Fehler beim Nachlegen"}
        if not gelungen:
            _melde("fehler_nachlegen", fehler=_als_text(antwort))
            return {"status": "Fehler beim Nachlegen"}
        _melde("marge_nachgelegt", symbol=_symbol(), betrag=betrag, waehrung=waehrung())
        return {"status": "Marge nachgelegt", "betrag": betrag}


def haelfte_schliessen():
    with handel_sperre:
        position = get_position()
        if position is None:
            return {"status": "keine offene Position"}
        seite = _seite_von(position)
        qty = _ex.halbe_menge(abs(_zahl(position.get("szi"))))
        if qty <= 0 or qty * get_price() < MIN_ORDER_USD:
            return {"status": "Position zu klein"}
        if trockenlauf():
            log.info("Trockenlauf: Haelfte (%s) wuerde geschlossen", qty)
            return {"status": "Haelfte geschlossen", "menge": qty, "trockenlauf": True}
        try:
            art, text = _ex.teil_schliessen(qty)
        except Exception as fehler:
            log.info("Haelfte Fehler: %s", fehler)
            _melde("fehler_schliessen", seite=seite, fehler=fehlertext(fehler))
            return {"status": "Fehler beim Schliessen"}
        if art == NICHTS:
            return {"status": "keine offene Position"}
        if art != GEFUELLT:
            _melde("fehler_schliessen", seite=seite, fehler=text)
            return {"status": "Fehler beim Schliessen"}
        _melde("haelfte_geschlossen", symbol=_symbol(), seite=seite, menge=qty)
        return {"status": "Haelfte geschlossen", "menge": qty}


# --- exchange operations ------------------------------------------------------------------

def _halb_abgerundet(betrag, dezimalen):
    """Half of a quantity, cut down to `dezimalen` decimals: never more than half."""
    schritt = decimal.Decimal(1).scaleb(-int(dezimalen))
    halb = decimal.Decimal(repr(float(betrag))) / 2
    return float(halb.quantize(schritt, rounding=decimal.ROUND_DOWN))


class _Hyperliquid(object):
    """Hyperliquid over its SDK."""

    def __init__(self, einstellung):
        from eth_account import Account
        from hyperliquid.exchange import Exchange
        from hyperliquid.info import Info
        from hyperliquid.utils import constants

        self.symbol = _symbol()
        self.dex = self.symbol.split(":", 1)[0] if ":" in self.symbol else ""
        self.api = constants.TESTNET_API_URL if einstellung.get("testnet") else constants.MAINNET_API_URL
        self.perp_dexs = ["", self.dex] if self.dex else None
        schluessel = str(einstellung.get("private_key") or "").strip()
        if schluessel:
            try:
                self.wallet = Account.from_key(schluessel)
            except Exception:
                # the library's text may quote the key: it never reaches a log
                raise SystemExit("Privater Schluessel in config.json ist ungueltig - erwartet "
                                 "werden 0x und 64 Zeichen.") from None
        elif trockenlauf():
            self.wallet = Account.create()
        else:
            raise SystemExit(KEIN_SCHLUESSEL)
        self.info = Info(self.api, skip_ws=True, perp_dexs=self.perp_dexs, timeout=ANFRAGE_ZEITLIMIT)
        self.exchange = Exchange(self.wallet, self.api,
                                 account_address=str(einstellung.get("master_address") or "").strip() or None,
                                 vault_address=str(einstellung.get("account_address") or "").strip() or None,
                                 perp_dexs=self.perp_dexs, timeout=ANFRAGE_ZEITLIMIT)

    def konto(self):
        return (str(cfg.get("account_address") or "").strip()
                or str(cfg.get("master_address") or "").strip()
                or self.wallet.address)

    def waehrung(self):
        return "USDC"

    def _spot_usdc(self):
        for eintrag in self.info.spot_user_state(self.konto()).get("balances") or []:
            if eintrag.get("coin") == "USDC":
                return eintrag
        return {}

    def get_balance(self, hauptzustand=None):
        try:
            gesamt = _zahl(self._spot_usdc().get("total"))
            if gesamt > 0:
                return gesamt
            zustand = hauptzustand if hauptzustand is not None else self.info.user_state(self.konto(), dex="")
            return _zahl((zustand.get("marginSummary") or {}).get("accountValue"))
        except Exception as fehler:
            log.info("Balance Fehler: %s", fehler)
            return 0.0

    def get_price(self):
        try:
            return _zahl(self.info.all_mids(dex=self.dex).get(self.symbol))
        except Exception as fehler:
            log.info("Preis Fehler: %s", fehler)
            return 0.0

    def markt_info(self):
        try:
            for eintrag in self.info.meta(dex=self.dex).get("universe") or []:
                if eintrag.get("name") == self.symbol:
                    return eintrag
        except Exception as fehler:
            log.info("Meta Fehler: %s", fehler)
        return {}

    def _dezimalen(self):
        return int(_zahl(self.markt_info().get("szDecimals")))

    def nur_isolated(self):
        markt = self.markt_info()
        return markt.get("onlyIsolated") is True or markt.get("marginMode") in ("noCross", "strictIsolated")

    def get_all_positions(self, streng):
        return self.positionen_und_hauptzustand(streng)[0]

    def positionen_und_hauptzustand(self, streng=False):
        """The positions, and the perpetual state they came from when that is
        the main exchange's (a balance read may use it); none on failure."""
        try:
            zustand = self.info.user_state(self.konto(), dex=self.dex)
            ergebnis = []
            for eintrag in zustand.get("assetPositions") or []:
                position = eintrag.get("position") or {}
                if position.get("coin") == self.symbol and _zahl(position.get("szi")) != 0:
                    ergebnis.append(position)
            return ergebnis, (zustand if not self.dex else None)
        except Exception as fehler:
            log.info("Positionen Fehler: %s", fehler)
            if streng:
                raise
            return [], None

    def set_leverage(self):
        wunsch_cross = marge_cross()
        cross = wunsch_cross and not self.nur_isolated()
        if wunsch_cross and not cross:
            log.info("Markt %s erlaubt nur Isolated - Hebel wird isoliert gesetzt", self.symbol)
        art = "Cross" if cross else "Isolated"
        if trockenlauf():
            log.info("Trockenlauf: Hebel %s (%s) wuerde gesetzt", _hebel(), art)
            return
        try:
            antwort = self.exchange.update_leverage(_hebel(), self.symbol, cross)
            log.info("Leverage gesetzt: %s", antwort)
        except Exception as fehler:
            log.info("Leverage Fehler: %s", fehler)

    def menge(self, kapital, preis):
        return round(kapital * _hebel() / preis, self._dezimalen_schnell())

    def runde_preis(self, preis, dezimalen=None):
        """The perpetuals' price rule: 5 significant digits, at most
        6 - szDecimals decimals."""
        if dezimalen is None:
            dezimalen = self._dezimalen()
        signifikant = float("%.5g" % preis)
        return round(signifikant, max(0, 6 - int(dezimalen)))

    def _mit_schlupf(self, preis, kaufen, dezimalen=None):
        # the SDK's own tolerance for market orders
        schlupf = self.exchange.DEFAULT_SLIPPAGE
        return self.runde_preis(preis * (1 + schlupf) if kaufen else preis * (1 - schlupf), dezimalen)

    def _ioc(self, kaufen, qty, nur_reduzieren, mitte=None):
        """A market order on a builder-dex perpetual, priced here: the SDK
        prices every asset from 10000 on by the spot rule, which gives these
        markets more decimals than the exchange takes."""
        if not mitte:
            mitte = _zahl(self.info.all_mids(dex=self.dex).get(self.symbol))
        if mitte <= 0:
            raise RuntimeError("Kein Preis fuer %s" % self.symbol)
        preis = self._mit_schlupf(mitte, kaufen, self._dezimalen_schnell())
        return self.exchange.order(self.symbol, kaufen, qty, preis, {"limit": {"tif": "Ioc"}},
                                   reduce_only=nur_reduzieren)

    def oeffnen(self, kaufen, qty, mitte=None):
        if self.dex:
            return self._ioc(kaufen, qty, False, mitte)
        return self.exchange.market_open(self.symbol, kaufen, qty, px=mitte or None)

    def schliessen(self, qty=None):
        if not self.dex:
            if qty:
                return self.exchange.market_close(self.symbol, sz=qty)
            return self.exchange.market_close(self.symbol)
        # as market_close: None when there is no position
        positionen = self.get_all_positions(True)
        if not positionen:
            return None
        szi = _zahl(positionen[0].get("szi"))
        return self._ioc(szi < 0, qty or abs(szi), True)

    def stop_order(self, preis, kaufen, qty):
        # A market trigger still carries a limit: beyond the trigger by the
        # market orders' tolerance, so a price that jumps past the trigger
        # still fills (below it for a long's stop, above it for a short's).
        grenze = self._mit_schlupf(preis, not kaufen)
        antwort = self.exchange.order(self.symbol, not kaufen, qty, grenze,
                                      {"trigger": {"triggerPx": preis, "isMarket": True, "tpsl": "sl"}},
                                      reduce_only=True)
        art, text = auftrag_lesen(antwort)
        if art not in (GEFUELLT, RUHT):
            raise AuftragAbgelehnt(text)
        return antwort

    def _dezimalen_schnell(self):
        # The SDK loaded the size decimals when it was set up; sizing an order
        # or a reverse needs no further market read.
        try:
            return int(self.info.asset_to_sz_decimals[self.info.name_to_asset(self.symbol)])
        except Exception:
            return self._dezimalen()

    def umkehr_auftrag(self, kaufen, qty):
        doppelt = round(2 * qty, self._dezimalen_schnell())
        return doppelt, self.oeffnen(kaufen, doppelt)

    def frei(self):
        try:
            frei = _zahl(self.info.user_state(self.konto(), dex=self.dex).get("withdrawable"))
            if frei > 0:
                return frei
        except Exception as fehler:
            log.info("Reserve Fehler: %s", fehler)
        try:
            usdc = self._spot_usdc()
            return _zahl(usdc.get("total")) - _zahl(usdc.get("hold"))
        except Exception as fehler:
            log.info("Reserve Fehler: %s", fehler)
            return 0.0

    def log_trocken_nachlegen(self, betrag):
        log.info("Trockenlauf: %s %s Marge wuerden nachgelegt", betrag, self.waehrung())

    def nachlegen(self, betrag):
        antwort = self.exchange.update_isolated_margin(betrag, self.symbol)
        log.info("Marge nachgelegt: %s | Ergebnis: %s", betrag, antwort)
        return _ist_ok(antwort), antwort

    def halbe_menge(self, betrag):
        return _halb_abgerundet(betrag, self._dezimalen())

    def teil_schliessen(self, qty):
        antwort = self.schliessen(qty)
        log.info("Haelfte geschlossen: %s | Ergebnis: %s", qty, antwort)
        return auftrag_lesen(antwort)


class _Uebersetzt(object):
    """Every other exchange over the translator."""

    def __init__(self, einstellung):
        import boerse
        self.b = boerse.Boerse(einstellung)

    def waehrung(self):
        return self.b.waehrung() or "USDT"

    def get_balance(self, hauptzustand=None):
        try:
            return _zahl(self.b.guthaben())
        except Exception as fehler:
            log.info("Balance Fehler: %s", fehler)
            return 0.0

    def get_price(self):
        try:
            return _zahl(self.b.preis())
        except Exception as fehler:
            log.info("Preis Fehler: %s", fehler)
            return 0.0

    def markt_info(self):
        try:
            return self.b.markt()
        except Exception as fehler:
            log.info("Markt Fehler: %s", fehler)
            return {}

    def nur_isolated(self):
        return False

    def get_all_positions(self, streng):
        try:
            return list(self.b.positionen())
        except Exception as fehler:
            log.info("Positionen Fehler: %s", fehler)
            if streng:
                raise
            return []

    def positionen_und_hauptzustand(self, streng=False):
        return self.get_all_positions(streng), None

    def set_leverage(self):
        wunsch = _hebel()
        if trockenlauf():
            log.info("Trockenlauf: Hebel %s wuerde gesetzt", wunsch)
            return
        # the configuration now in memory: a change saved since applies here
        self.b.hebel_wunsch = wunsch
        self.b.cross = marge_cross()
        vorher = self.b.hebel
        try:
            erlaubt = self.b.hebel_setzen()
            log.info("Leverage gesetzt: %s %s", erlaubt, "Cross" if self.b.cross else "Isolated")
        except Exception as fehler:
            log.info("Leverage Fehler: %s", fehler)
            hinweis(T("hebel_fehler", symbol=_symbol(), fehler=fehlertext(fehler)))
            return
        if erlaubt < wunsch and erlaubt != vorher:
            hinweis(T("hebel_gekappt", symbol=_symbol(), boerse=boersen_name(), wunsch=wunsch,
                      erlaubt=erlaubt))

    def menge(self, kapital, preis):
        qty = self.b.menge_runden(kapital * self.b.hebel / preis)
        kleinste_menge, kleinster_wert = self.b.mindestmenge()
        if kleinste_menge is not None and qty < kleinste_menge:
            return 0
        if kleinster_wert is not None and qty * preis < kleinster_wert:
            return 0
        return qty

    def runde_preis(self, preis):
        return self.b.preis_runden(preis)

    def _stops_entfernen(self):
        # a stop that stays is reported; the trade goes on
        fehler = self.b.stops_entfernen()
        if fehler:
            hinweis(T("stop_nicht_entfernt", symbol=_symbol(), fehler=fehler[0]))

    def oeffnen(self, kaufen, qty, mitte=None):
        # an old stop-loss must never hit the new position
        self._stops_entfernen()
        return {"status": "ok", "antwort": self.b.oeffnen(kaufen, qty)}

    def schliessen(self):
        antwort = {"status": "ok", "antwort": self.b.schliessen()}
        self._stops_entfernen()
        return antwort

    def stop_order(self, preis, kaufen, qty):
        return (self.b.stop_loss(preis, kaufen, qty) or {}).get("id")

    def frei(self):
        try:
            return _zahl(self.b.frei())
        except Exception as fehler:
            log.info("Reserve Fehler: %s", fehler)
            return 0.0

    def log_trocken_nachlegen(self, betrag):
        log.info("Trockenlauf: %s Marge wuerden nachgelegt", betrag)

    def nachlegen(self, betrag):
        antwort = self.b.marge_nachlegen(betrag)
        log.info("Marge nachgelegt: %s | Ergebnis: %s", betrag, antwort)
        return True, antwort

    def halbe_menge(self, betrag):
        return self.b.menge_runden(betrag / 2.0)

    def teil_schliessen(self, qty):
        antwort = self.b.schliessen(qty)
        log.info("Haelfte geschlossen: %s | Ergebnis: %s", qty, (antwort or {}).get("id"))
        return GEFUELLT, ""


def waehrung():
    return _ex.waehrung()


def get_balance(hauptzustand=None):
    return _ex.get_balance(hauptzustand)


def get_price():
    return _ex.get_price()


def markt_info():
    return _ex.markt_info()


def nur_isolated():
    return _ex.nur_isolated()


def get_all_positions(streng=False):
    return _ex.get_all_positions(streng)


def positionen_und_hauptzustand(streng=False):
    return _ex.positionen_und_hauptzustand(streng)


def set_leverage():
    _ex.set_leverage()


def menge(kapital, preis):
    return _ex.menge(kapital, preis)


def runde_preis(preis):
    return _ex.runde_preis(preis)


def _open(kaufen, qty, mitte=None):
    if trockenlauf():
        log.info("Trockenlauf: %s %s %s", "LONG" if kaufen else "SHORT", qty, _symbol())
        return {"status": "ok", "trockenlauf": True}
    return _ex.oeffnen(kaufen, qty, mitte)


def _close():
    if trockenlauf():
        log.info("Trockenlauf: Position %s wuerde geschlossen", _symbol())
        return {"status": "ok", "trockenlauf": True}
    return _ex.schliessen()


if ANDERE_BOERSE:
    try:
        _ex = _Uebersetzt(cfg)
    except Exception as _fehler:
        raise SystemExit("Boerse nicht einsatzbereit: %s" % _fehler) from None
    uebersetzer = _ex.b
else:
    _ex = _Hyperliquid(cfg)
    info = _ex.info
    exchange = _ex.exchange
    wallet = _ex.wallet
    konto = _ex.konto
