"""The bot's web service, served by uvicorn as `webhook:app` on 127.0.0.1 behind
nginx: the four password-protected routes, the state file status.json with its
log, the heartbeat every 30 s and the sealed signal fetch every 20 s.

Trading is the bot core's (`bot`); texts come from `texte` in the bot's
language. Request bodies are read as raw JSON so the same file runs on old
and new FastAPI alike."""
import base64
import binascii
import hmac
import json
import logging
import math
import os
import threading
import time

from fastapi import FastAPI, HTTPException, Request
from fastapi.responses import JSONResponse
from starlette.concurrency import run_in_threadpool

import bot
import texte
import zirpel_abfrage

log = logging.getLogger("webhook")

STATUS_DATEI = os.path.join(bot.BOT_DIR, "status.json")
ZIRPEL_STAND_DATEI = os.path.join(bot.BOT_DIR, "zirpel_stand.json")
STRATEGIE_DATEI = os.path.join(bot.BOT_DIR, "strategie.json")
PRUEFUNG_DATEI = os.path.join(bot.BOT_DIR, "pruefung.json")
ZUGANG_DATEI = os.path.join(bot.BOT_DIR, "zirpel_zugang")
LOG_DATEI = os.path.join(bot.BOT_DIR, "bot.log")

FEHLVERSUCHE_MAX = 5
SPERRZEIT = 3600
HERZSCHLAG_PAUSE = 30
ZIRPEL_PAUSE = 20
KURS_DAUER = 5
LOG_LAENGE = 30
FEHLERTEXT_LAENGE = 300
KOERPER_MAX = 64 * 1024

SPRACHEN_TEXT = "|".join(texte.SPRACHEN)

STATUS_SPERRE = threading.Lock()
ZAEHLER_SPERRE = threading.Lock()
KURS_SPERRE = threading.Lock()
ZIRPEL_SPERRE = threading.Lock()

FEHLVERSUCHE = {}  # sender -> (count, time of the first counted failure)
ZIRPEL_ZUSTAND = {"angemeldet": False}
KURS_ZWISCHEN = {"zeit": 0, "wert": None}


def _jetzt():
    return time.time()


def _warten(sekunden):
    time.sleep(sekunden)


def _text(wert):
    return "" if wert is None else str(wert)


def T(schluessel, **werte):
    return bot.T(schluessel, **werte)


# --- files ------------------------------------------------------------------------

def _schreiben(pfad, inhalt):
    """Whole file through "<name>.neu" and a rename: a crash never leaves half a file."""
    neu = pfad + ".neu"
    with open(neu, "w", encoding="utf-8") as datei:
        datei.write(json.dumps(inhalt, ensure_ascii=False, indent=2))
        datei.flush()
        os.fsync(datei.fileno())
    os.replace(neu, pfad)


def _json_datei(pfad):
    """The file's JSON value; None when missing or not JSON."""
    try:
        with open(pfad, encoding="utf-8") as datei:
            return json.load(datei)
    except (OSError, ValueError):
        return None


def _utc_text(sekunden):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(sekunden))


def _neuer_zustand(herzschlag):
    return {"running": False, "paused": False, "position": None, "entry": None, "balance": 0,
            "heartbeat": herzschlag, "log": []}


def _status_lesen():
    """status.json; the stand-in record with no heartbeat when missing. The
    caller holds the status lock."""
    inhalt = _json_datei(STATUS_DATEI)
    return inhalt if isinstance(inhalt, dict) else _neuer_zustand(None)


def add_log(text, typ="info"):
    eintrag = {"time": time.strftime("%H:%M:%S", time.gmtime(_jetzt())), "msg": text, "type": typ}
    with STATUS_SPERRE:
        zustand = _status_lesen()
        alt = zustand.get("log")
        zustand["log"] = ([eintrag] + (alt if isinstance(alt, list) else []))[:LOG_LAENGE]
        _schreiben(STATUS_DATEI, zustand)
    log.info("%s", text)


def _zustand_setzen(**werte):
    with STATUS_SPERRE:
        zustand = _status_lesen()
        zustand.update(werte)
        _schreiben(STATUS_DATEI, zustand)
        return zustand


# --- settings ---------------------------------------------------------------------

def einstellung():
    c = bot.cfg
    return {
        "symbol": c.get("symbol"),
        "signal_symbol": c.get("signal_symbol"),
        "timeframe": c.get("expected_timeframe"),
        "leverage": c.get("leverage"),
        "reserve_pct": c.get("reserve_pct"),
        "max_usdt": c.get("max_usdt"),
        "sl_pct": c.get("sl_pct"),
        "margin_mode": "cross" if _text(c.get("margin_mode")).strip().lower() == "cross" else "isolated",
        "boerse": c.get("boerse"),
        "dry_run": bool(c.get("dry_run")),
        "testnet": bool(c.get("testnet")),
        "sprache": texte.sprache_von(c),
    }


class _Ungueltig(Exception):
    pass


def _endliche_zahl(wert):
    # Python's JSON reader takes Infinity, NaN and 1e999: none of them is a
    # value the app could read back from a status reply.
    try:
        zahl = float(wert)
    except (TypeError, ValueError, OverflowError):
        raise _Ungueltig("Zahl erwartet")
    if not math.isfinite(zahl):
        raise _Ungueltig("Zahl erwartet")
    return zahl


def _ganzzahl(wert):
    if isinstance(wert, str):
        try:
            return int(wert)
        except ValueError:
            raise _Ungueltig("Zahl erwartet")
    return int(_endliche_zahl(wert))


def _leverage(wert):
    zahl = _ganzzahl(wert)
    if not 1 <= zahl <= 20:
        raise _Ungueltig("leverage 1..20")
    return zahl


def _reserve(wert):
    zahl = _endliche_zahl(wert)
    if not 0 <= zahl <= 90:
        raise _Ungueltig("reserve_pct 0..90")
    return zahl


def _deckel(wert):
    if wert is None:
        return None
    zahl = _endliche_zahl(wert)
    if not zahl > 0:
        raise _Ungueltig("max_usdt > 0 oder null")
    return zahl


def _marge(wert):
    text = _text(wert).lower()
    if text not in ("isolated", "cross"):
        raise _Ungueltig("margin_mode isolated oder cross")
    return text


def _sprache(wert):
    code = _text(wert).strip().lower()[:2]
    if code not in texte.SPRACHEN:
        raise _Ungueltig("sprache " + SPRACHEN_TEXT)
    return code


EINSTELLBAR = (("leverage", _leverage), ("reserve_pct", _reserve), ("max_usdt", _deckel),
               ("margin_mode", _marge), ("sprache", _sprache))


def einstellungen_lesen(koerper):
    """(changes, None) or (None, the first failure's text): all or nothing."""
    aenderungen = {}
    for schluessel, lesen in EINSTELLBAR:
        if schluessel in koerper:
            try:
                aenderungen[schluessel] = lesen(koerper[schluessel])
            except _Ungueltig as fehler:
                return None, str(fehler)
    return aenderungen, None


def _speichern(aenderungen):
    with bot.handel_sperre:
        bot.speichere_config(aenderungen)
    add_log(T("einstellung_geaendert", werte=json.dumps(aenderungen, ensure_ascii=False)), "ok")


# --- password ---------------------------------------------------------------------

def _roh(text):
    try:
        return text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        return text.encode("utf-8", "surrogatepass")


def _gesperrt(sender, jetzt):
    """The caller holds the counter lock; an expired counter is dropped here."""
    eintrag = FEHLVERSUCHE.get(sender)
    if eintrag is None:
        return False
    anzahl, erster = eintrag
    if jetzt - erster > SPERRZEIT:
        del FEHLVERSUCHE[sender]
        return False
    return anzahl >= FEHLVERSUCHE_MAX


def absender(request):
    """Who a failure counts for: the caller's address that the web server passes
    on in X-Real-IP (the service listens on 127.0.0.1 only), else the peer
    itself, so tries straight at the port are counted and locked as well."""
    weitergereicht = (request.headers.get("x-real-ip") or "").strip()
    if weitergereicht:
        return weitergereicht
    return request.client.host if request.client else ""


def passwort_stimmt(request, gegeben):
    erwartet = _text(bot.cfg.get("control_secret"))
    if not erwartet:
        return False
    sender = absender(request)
    jetzt = _jetzt()
    if sender:
        with ZAEHLER_SPERRE:
            if _gesperrt(sender, jetzt):
                return False
    if not isinstance(gegeben, str):
        gegeben = ""
    stimmt = hmac.compare_digest(_roh(gegeben), _roh(erwartet))
    if sender:
        with ZAEHLER_SPERRE:
            if stimmt:
                FEHLVERSUCHE.pop(sender, None)
            else:
                eintrag = FEHLVERSUCHE.get(sender)
                if eintrag is None or jetzt - eintrag[1] > SPERRZEIT:
                    FEHLVERSUCHE[sender] = (1, jetzt)
                else:
                    FEHLVERSUCHE[sender] = (eintrag[0] + 1, eintrag[1])
    return stimmt


def _kopf_text(wert):
    # Starlette hands header bytes over as Latin-1; the password is UTF-8.
    return wert.encode("latin-1").decode("utf-8", "surrogateescape")


def kopf_passwort(request):
    """X-Control-Secret, else the password of a Basic authorization; "" when none."""
    kopf = request.headers.get("x-control-secret")
    if kopf:
        return _kopf_text(kopf)
    teile = (request.headers.get("authorization") or "").strip().split(None, 1)
    if len(teile) != 2 or teile[0].lower() != "basic":
        return ""
    try:
        text = base64.b64decode(teile[1].strip(), validate=True).decode("utf-8")
    except (binascii.Error, ValueError):
        return ""
    if ":" not in text:
        return ""
    return text.split(":", 1)[1]


class _ZuGross(Exception):
    pass


async def _koerper_lesen(request):
    """The body, refused as soon as it is known to exceed KOERPER_MAX: from its
    announced length before a byte is read, else while it comes in chunks."""
    angesagt = request.headers.get("content-length")
    if angesagt is not None and angesagt.strip().isdigit() and int(angesagt) > KOERPER_MAX:
        raise _ZuGross()
    teile = []
    gelesen = 0
    async for teil in request.stream():
        gelesen += len(teil)
        if gelesen > KOERPER_MAX:
            raise _ZuGross()
        teile.append(teil)
    return b"".join(teile)


async def _koerper(request):
    """(the POST body's JSON object, None) or (None, the reply refusing it).

    A password in the headers is checked before any of the body is read; the
    body's own `secret` is checked by the route afterwards. A body over
    KOERPER_MAX is never read: 413 after a right header password, else 401."""
    kopf = kopf_passwort(request)
    if kopf and not passwort_stimmt(request, kopf):
        return None, _nicht_erlaubt()
    try:
        roh = await _koerper_lesen(request)
    except _ZuGross:
        if kopf:
            return None, JSONResponse({"detail": "Request Entity Too Large"}, status_code=413)
        passwort_stimmt(request, "")  # a refused try like any other
        return None, _nicht_erlaubt()
    try:
        koerper = json.loads(roh)
    except ValueError:
        koerper = None
    if not isinstance(koerper, dict):
        raise HTTPException(status_code=500)
    return koerper, None


# --- signals, price, heartbeat, relay --------------------------------------------------

def mit_meldung(antwort):
    kopie = dict(antwort)
    kopie["message"] = bot.meldung(antwort.get("status"))
    return kopie


def signal_annehmen(signal, symbol, timeframe, quelle):
    add_log(T("signal_log", signal=signal, symbol=symbol, timeframe=timeframe, preis=quelle), "info")
    with STATUS_SPERRE:
        zustand = _status_lesen()
    if not zustand.get("running") or zustand.get("paused"):
        add_log(T("ignoriert_gestoppt"), "warn")
        return {"status": "ignored"}
    if _text(timeframe) != _text(bot.cfg.get("expected_timeframe")) or \
            _text(symbol) != _text(bot.cfg.get("signal_symbol")):
        add_log(T("ignoriert_falsch", timeframe=timeframe, symbol=symbol), "warn")
        return {"status": "ignored"}
    add_log(T("wird_ausgefuehrt", signal=signal), "ok")
    bot.telegram(T("signal_empfangen", signal=signal, timeframe=timeframe))
    return {"status": "ok", "ergebnis": bot.handle_signal(signal)}


def kurs_jetzt():
    with KURS_SPERRE:
        jetzt = _jetzt()
        if jetzt - KURS_ZWISCHEN["zeit"] < KURS_DAUER:
            return KURS_ZWISCHEN["wert"]
        try:
            preis = bot.uebersetzer.preis()
            KURS_ZWISCHEN["wert"] = float(preis) if preis else None
        except Exception as fehler:
            log.info("Preis Fehler: %s", fehler)
        KURS_ZWISCHEN["zeit"] = jetzt
        return KURS_ZWISCHEN["wert"]


def _zahl_oder_0(wert):
    try:
        zahl = float(wert)
    except (TypeError, ValueError):
        return 0.0
    return zahl if math.isfinite(zahl) else 0.0


def _positionsfelder(position):
    if not position:
        return {"position": "KEIN TRADE", "entry": None, "size": None, "liq_price": None,
                "pnl_usdt": 0, "pnl_pct": 0}
    szi = _zahl_oder_0(position.get("szi"))
    pnl = _zahl_oder_0(position.get("unrealizedPnl"))
    # No margin reported means no percentage: never a made-up divisor.
    marge = _zahl_oder_0(position.get("marginUsed"))
    return {"position": "LONG" if szi > 0 else "SHORT", "entry": position.get("entryPx"),
            "size": abs(szi), "liq_price": position.get("liquidationPx"), "pnl_usdt": round(pnl, 4),
            "pnl_pct": round(pnl / marge * 100, 2) if marge > 0 else 0}


def herzschlag():
    """One beat; only reads the exchange. A failed position read keeps the old
    state and the old heartbeat, so readers see it as stale."""
    try:
        position = bot.get_position(streng=True)
        werte = {"heartbeat": _utc_text(_jetzt()), "balance": bot.get_balance(),
                 "waehrung": bot.waehrung()}
        werte.update(_positionsfelder(position))
        _zustand_setzen(**werte)
    except Exception as fehler:
        log.info("Herzschlag Fehler: %s", fehler)


def _zirpel_adressen():
    adressen = bot.cfg.get("zirpel_adressen")
    if not isinstance(adressen, list):
        return []
    return [_text(a).strip() for a in adressen if _text(a).strip()]


def _zugang():
    """The relay credential of this installation, read at every pass; none
    without the file."""
    try:
        with open(ZUGANG_DATEI, encoding="utf-8") as datei:
            zeile = datei.readline().strip()
    except OSError:
        return None
    return zeile or None


def _zirpel_pass(angemeldet):
    strategie = _json_datei(STRATEGIE_DATEI)
    if not isinstance(strategie, dict):
        strategie = {}
    eingaben = strategie.get("eingaben")
    zeitrahmen = _text(strategie.get("zeitrahmen"))
    if not isinstance(eingaben, list) or not eingaben or \
            zeitrahmen != _text(bot.cfg.get("expected_timeframe")):
        return False
    symbol = _text(bot.cfg.get("signal_symbol")).upper()
    eigene = zirpel_abfrage.einstellung_id(symbol, zeitrahmen, eingaben)
    adressen = _zirpel_adressen()
    zugang = _zugang()
    if not angemeldet and not zirpel_abfrage.anmelden(adressen, symbol, zeitrahmen, eingaben, eigene,
                                                      zugang=zugang):
        return False
    signal, gruende = zirpel_abfrage.abholen(adressen, eigene, zeitrahmen, zirpel_abfrage.OEFFENTLICH,
                                             zugang=zugang)
    if signal is None:
        # An HTTP error status: the relay may have forgotten us; register again.
        return not any(grund.rsplit(": ", 1)[-1] == "HTTPError" for grund in gruende)
    kerze = int(signal.get("kerzenschluss_ms") or 0)
    with ZIRPEL_SPERRE:
        stand = _json_datei(ZIRPEL_STAND_DATEI)
        letzter = int(stand.get("kerzenschluss_ms") or 0) if isinstance(stand, dict) else 0
        if kerze <= letzter:
            return True
        # The marker first: a crash inside the trade must never fire this candle again.
        _schreiben(ZIRPEL_STAND_DATEI, {"kerzenschluss_ms": kerze, "richtung": signal.get("richtung")})
    if signal.get("richtung") in ("LONG", "SHORT"):
        signal_annehmen(signal["richtung"], symbol, zeitrahmen, "Korvex·Signal")
    return True


def zirpel_einmal(angemeldet):
    """One relay pass; answers the new standing (registered or not)."""
    try:
        return _zirpel_pass(angemeldet)
    except Exception as fehler:
        log.info("Korvex·Signal Fehler: %s", fehler)
        return angemeldet


def _herzschlag_schleife():
    while True:
        herzschlag()
        _warten(HERZSCHLAG_PAUSE)


def _zirpel_schleife():
    angemeldet = False
    while True:
        angemeldet = zirpel_einmal(angemeldet)
        ZIRPEL_ZUSTAND["angemeldet"] = angemeldet
        _warten(ZIRPEL_PAUSE)


# --- start-up -----------------------------------------------------------------------

def _bot_log_oeffnen():
    wurzel = logging.getLogger()
    for alt in [h for h in wurzel.handlers if getattr(h, "korvex_bot_log", False)]:
        wurzel.removeHandler(alt)
        alt.close()
    handler = logging.FileHandler(LOG_DATEI, encoding="utf-8")
    handler.korvex_bot_log = True
    handler.setFormatter(logging.Formatter("%(asctime)s - %(message)s"))
    wurzel.addHandler(handler)
    wurzel.setLevel(logging.INFO)


def _faden(ziel, name):
    faden = threading.Thread(target=ziel, name=name, daemon=True)
    faden.start()
    return faden


def starten():
    _bot_log_oeffnen()
    bot.app_hinweis = add_log
    jetzt = _utc_text(_jetzt())
    with STATUS_SPERRE:
        vorhanden = _json_datei(STATUS_DATEI)
        if isinstance(vorhanden, dict):
            vorhanden["heartbeat"] = jetzt
            vorhanden["log"] = []
            _schreiben(STATUS_DATEI, vorhanden)
            zustand = "online" if vorhanden.get("running") else "offline"
        else:
            _schreiben(STATUS_DATEI, _neuer_zustand(jetzt))
            zustand = None
    if zustand:
        bot.telegram(T("neustart", bot=_text(bot.cfg.get("slug")), zustand=zustand))
    ZIRPEL_ZUSTAND["angemeldet"] = False
    faeden = []
    if os.environ.get("KORVEX_OHNE_HERZSCHLAG") != "1":
        faeden.append(_faden(_herzschlag_schleife, "herzschlag"))
    if _zirpel_adressen() and os.environ.get("KORVEX_OHNE_ZIRPEL") != "1":
        faeden.append(_faden(_zirpel_schleife, "zirpel"))
    return faeden


# --- routes -------------------------------------------------------------------------

BASIS = "/" + _text(bot.cfg.get("slug")).strip()

app = FastAPI(docs_url=None, redoc_url=None, openapi_url=None)


@app.on_event("startup")
def _beim_start():
    starten()


def _nicht_erlaubt():
    return JSONResponse({"status": "unauthorized"}, status_code=401)


@app.get(BASIS + "/status")
async def status_abfragen(request: Request):
    if not passwort_stimmt(request, kopf_passwort(request)):
        return _nicht_erlaubt()
    with STATUS_SPERRE:
        antwort = _status_lesen()
    antwort.update(einstellung())
    antwort["zirpel"] = {"angemeldet": bool(ZIRPEL_ZUSTAND["angemeldet"])} if _zirpel_adressen() else None
    if bot.ANDERE_BOERSE:
        antwort["kurs"] = await run_in_threadpool(kurs_jetzt)
    antwort["pruefung"] = _json_datei(PRUEFUNG_DATEI)
    return antwort


@app.get(BASIS + "/handel")
async def handel(request: Request, ab: int = 0, ab_finanzierung: int = 0):
    if not passwort_stimmt(request, kopf_passwort(request)):
        return _nicht_erlaubt()
    if not bot.ANDERE_BOERSE:
        return JSONResponse({"status": "nur_andere_boersen"}, status_code=400)

    def holen():
        return (bot.uebersetzer.ausfuehrungen(ab),
                bot.uebersetzer.finanzierung(ab_finanzierung or ab))
    try:
        fills, funding = await run_in_threadpool(holen)
    except Exception as fehler:
        text = "%s: %s" % (type(fehler).__name__, str(fehler)[:FEHLERTEXT_LAENGE])
        return JSONResponse({"status": "fehler", "fehler": text}, status_code=502)
    return {"status": "ok", "boerse": bot.cfg.get("boerse"), "fills": fills, "funding": funding}


def _nach_aktion(arbeit):
    """A bot core operation on a worker thread, its status logged as a warning."""
    def laufen():
        ergebnis = arbeit()
        add_log(bot.meldung(ergebnis.get("status")), "warn")
        return mit_meldung(ergebnis)
    return laufen


def _reverse():
    add_log(T("reverse_angefordert"), "warn")
    ergebnis = bot.reverse_position()
    add_log(T("reverse_ergebnis", ergebnis=bot.meldung(ergebnis.get("status"))), "ok")
    return mit_meldung(ergebnis)


def _stop():
    ergebnis = bot.close_position()
    add_log(T("trade_schliessung", ergebnis=bot.meldung(ergebnis.get("status"))), "warn")
    return mit_meldung({"status": "Bot gestoppt", "close": ergebnis.get("status")})


@app.post(BASIS + "/control")
async def control(request: Request):
    koerper, abgelehnt = await _koerper(request)
    if abgelehnt is not None:
        return abgelehnt
    if not passwort_stimmt(request, koerper.get("secret")):
        return {"status": "unauthorized"}
    aktion = koerper.get("action")
    if aktion in ("long", "short"):
        return await run_in_threadpool(signal_annehmen, aktion.upper(), _text(bot.cfg.get("signal_symbol")),
                                       _text(bot.cfg.get("expected_timeframe")), "manuell")
    if aktion == "reverse":
        return await run_in_threadpool(_reverse)
    if aktion == "stop":
        # The state first: a signal arriving during the close is ignored.
        _zustand_setzen(running=False, paused=False)
        add_log(T("bot_gestoppt"), "warn")
        return await run_in_threadpool(_stop)
    if aktion == "start":
        _zustand_setzen(running=True, paused=False)
        add_log(T("bot_gestartet"), "ok")
        return mit_meldung({"status": "Bot gestartet"})
    if aktion == "pause":
        with STATUS_SPERRE:
            zustand = _status_lesen()
            zustand["paused"] = not zustand.get("paused")
            _schreiben(STATUS_DATEI, zustand)
        antwort = mit_meldung({"status": "Bot pausiert" if zustand["paused"] else "Bot fortgesetzt"})
        add_log(antwort["message"], "warn")
        return antwort
    if aktion == "marge_nachlegen":
        return await run_in_threadpool(_nach_aktion(bot.marge_nachlegen))
    if aktion == "haelfte_schliessen":
        return await run_in_threadpool(_nach_aktion(bot.haelfte_schliessen))
    return mit_meldung({"status": "Unbekannte Aktion"})


@app.post(BASIS + "/config")
async def config(request: Request):
    koerper, abgelehnt = await _koerper(request)
    if abgelehnt is not None:
        return abgelehnt
    if not passwort_stimmt(request, koerper.get("secret")):
        return {"status": "unauthorized"}
    aenderungen, fehler = einstellungen_lesen(koerper)
    if fehler is not None:
        return {"status": "fehler", "detail": fehler}
    if aenderungen:
        await run_in_threadpool(_speichern, aenderungen)
    antwort = {"status": "ok"}
    antwort.update(einstellung())
    return antwort
