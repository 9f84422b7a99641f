"""Watcher of the bots on this server, started by two systemd timers.

No argument: the minute pass (API-key expiry reminders, position protection,
restart of stopped bot units). Argument "woche": the weekly check of every
bot's strategy setting. It never trades and never changes a bot's settings.

Runs with the system's python3 and its standard library only, so a broken
environment of the bots does not silence it.
"""
import datetime
import glob
import json
import math
import os
import subprocess
import sys
import tempfile
import time
import types
import urllib.parse
import urllib.request

import texte

WURZEL = "/opt/korvex-bots"
DIENSTE = "/etc/systemd/system"
WARTEN = 30
SCHLUESSEL_STUFEN = ((0, 5), (1, 4), (7, 3), (14, 2), (30, 1))
SCHUTZ_STUFEN = ((2, 0.75), (1, 0.5))
SCHUTZ_WIEDER_SCHARF = 0.35
HERZSCHLAG_ALT = 300

# Service bases without path; the upload may put other hosts in their place.
TELEGRAM_API = "https://api.telegram.org"
HL_API = "https://api.hyperliquid.xyz"
HL_API_TEST = "https://api.hyperliquid-testnet.xyz"
BINANCE_API = "https://fapi.binance.com"
SCAN_API = "https://scan.korvex.invalid"

TELEGRAM_ZEIT = 10
HOLEN_ZEIT = 30

# Weekly check
PRUEF_TAGE = 90
GESCHICHTE_TAGE = 365
MIN_TRADES = 5
MAX_STRECKE = 30
GRENZE_GRAU = 5.0
GRENZE_BEOBACHTEN = 25.0
VORLAUF_KERZEN = 320
MIN_KERZEN = VORLAUF_KERZEN + 50
RISIKO_GRENZE = 80
PARAMETER = ("linreg_smooth", "linreg_length", "ut_key", "ut_atr", "stc_length", "stc_fast",
             "stc_slow", "stc_factor", "adx_length", "adx_threshold", "exhaust_lookback",
             "exhaust_max_fall")
INTERVALLE = {
    "15": ("15m", 900),
    "30": ("30m", 1800),
    "60": ("1h", 3600),
    "120": ("2h", 7200),
    "240": ("4h", 14400),
    "1D": ("1d", 86400),
    "D": ("1d", 86400),
}
ZEITRAHMEN_DIENST = {"30": "30m", "60": "1h"}
KLINES_SEITE = 1500
FILLS_SEITE = 2000
FUNDING_SEITE = 500
MAX_SEITEN = 40
KONTOBUCH_VORLAUF_TAGE = 30
TAG_MS = 86400000
ZEITFORM = "%Y-%m-%dT%H:%M:%SZ"
FLACH = 1e-9
# Days written as day and month in these languages, elsewhere as ISO dates.
TAG_MONAT_SPRACHEN = ("de", "ru", "tr")


def jetzt():
    """Seconds since the epoch."""
    return time.time()


def heute():
    """The server's local date."""
    return datetime.date.today()


def schlafen(sekunden):
    time.sleep(sekunden)


def fehler_zeile(text):
    print(text, file=sys.stderr, flush=True)


# --- shared helpers -----------------------------------------------------------------

def systemctl(argumente):
    try:
        fertig = subprocess.run(["systemctl"] + list(argumente), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError:
        return False
    return fertig.returncode == 0


def dienst_name(kennung):
    return "korvex-bot-%s.service" % kennung


def bots():
    """(kennung, settings) of every bot folder with a config.json and an enabled unit."""
    try:
        namen = sorted(os.listdir(WURZEL))
    except OSError:
        return []
    liste = []
    for kennung in namen:
        if not os.path.isfile(os.path.join(WURZEL, kennung, "config.json")):
            continue
        if not os.path.exists(os.path.join(DIENSTE, dienst_name(kennung))):
            continue
        if not systemctl(["is-enabled", "--quiet", dienst_name(kennung)]):
            continue
        liste.append((kennung, lies_json(os.path.join(WURZEL, kennung, "config.json"))))
    return liste


def _text(wert):
    return "" if wert is None else str(wert).strip()


def name(kennung, einstellung):
    return "Bot %s (%s)" % (_text(einstellung.get("symbol")) or kennung.upper(), kennung)


def T(einstellung, schluessel, **werte):
    return texte.text(texte.sprache_von(einstellung), schluessel, **werte)


def telegram(einstellung, text):
    token = _text(einstellung.get("telegram_token"))
    chat = _text(einstellung.get("telegram_chat_id"))
    if not token or not chat:
        return
    # The token is part of the address: quoted so it cannot change the path.
    adresse = "%s/bot%s/sendMessage" % (TELEGRAM_API, urllib.parse.quote(token, safe=":"))
    daten = urllib.parse.urlencode({"chat_id": chat, "text": text}, encoding="utf-8").encode("ascii")
    anfrage = urllib.request.Request(adresse, data=daten, method="POST", headers={
        "Content-Type": "application/x-www-form-urlencoded; charset=utf-8"})
    try:
        with urllib.request.urlopen(anfrage, timeout=TELEGRAM_ZEIT) as antwort:
            antwort.read()
    except Exception as fehler:  # the error's text may hold the address, hence the token
        fehler_zeile("Telegram nicht erreichbar: " + type(fehler).__name__)


def lies_json(pfad):
    try:
        with open(pfad, encoding="utf-8") as datei:
            wert = json.load(datei)
    except Exception:
        return {}
    return wert if isinstance(wert, dict) else {}


def _json_text(objekt):
    return json.dumps(objekt, ensure_ascii=False)


def schreibe_json(pfad, objekt):
    """Whole file to PATH.neu, mode 644, moved over PATH. Only for root's own folders."""
    neu = pfad + ".neu"
    with open(neu, "w", encoding="utf-8") as datei:
        datei.write(_json_text(objekt))
        datei.flush()
        os.fsync(datei.fileno())
    os.chmod(neu, 0o644)
    os.replace(neu, pfad)


def schreibe_json_bot(pfad, objekt):
    """Like schreibe_json, for a folder the bot's user owns: a name it could
    plant a link at is never opened; a fresh exclusive file replaces PATH."""
    ordner, basis = os.path.split(pfad)
    fd, temp = tempfile.mkstemp(prefix="." + basis + ".", dir=ordner)
    try:
        os.fchmod(fd, 0o644)
        with os.fdopen(fd, "w", encoding="utf-8") as datei:
            datei.write(_json_text(objekt))
            datei.flush()
            os.fsync(datei.fileno())
        os.replace(temp, pfad)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise


def zahl(wert):
    if wert is None or isinstance(wert, bool):
        return None
    try:
        ergebnis = float(wert)
    except (TypeError, ValueError):
        return None
    return None if math.isnan(ergebnis) else ergebnis


def runde(wert):
    """5 significant digits."""
    return float("%.5g" % wert)


# --- minute pass --------------------------------------------------------------------

def schluessel_pruefen():
    pfad = os.path.join(WURZEL, "schluessel_stand.json")
    stand = lies_json(pfad)
    neu = {}
    tag = heute()
    for kennung, cfg in bots():
        try:
            datum = datetime.date.fromisoformat(_text(cfg.get("api_gueltig_bis"))[:10])
        except ValueError:
            continue
        tage = (datum - tag).days
        stufe = 0
        for grenze, s in SCHLUESSEL_STUFEN:
            if tage <= grenze:
                stufe = s
                break
        alt = stand.get(kennung)
        schon = 0
        if isinstance(alt, dict) and alt.get("bis") == datum.isoformat():
            schon = int(zahl(alt.get("stufe")) or 0)
        if stufe > schon:
            schluessel = ("w_schluessel_ab" if tage <= 0 else
                          "w_schluessel_morgen" if tage == 1 else "w_schluessel_bald")
            telegram(cfg, T(cfg, schluessel, bot=name(kennung, cfg),
                            ablauf=texte.datum_text(texte.sprache_von(cfg), datum), tage=max(tage, 0)))
            schon = stufe
        neu[kennung] = {"bis": datum.isoformat(), "stufe": schon}
    if neu != stand:
        schreibe_json(pfad, neu)


def herzschlag_frisch(wert):
    try:
        zeit = datetime.datetime.strptime(str(wert), ZEITFORM).replace(tzinfo=datetime.timezone.utc)
    except (TypeError, ValueError):
        return False
    return jetzt() - zeit.timestamp() <= HERZSCHLAG_ALT


def schutz_lage(status):
    """(side, entry, price, liquidation, share) of an open position, or None."""
    seite = status.get("position")
    if seite not in ("LONG", "SHORT"):
        return None
    einstieg, liq, menge, pnl = (zahl(status.get(f)) for f in ("entry", "liq_price", "size", "pnl_usdt"))
    if not einstieg or not liq or not menge or pnl is None or liq == einstieg:
        return None
    kurs = einstieg + pnl / menge if seite == "LONG" else einstieg - pnl / menge
    anteil = max(0.0, (kurs - einstieg) / (liq - einstieg))
    return seite, einstieg, kurs, liq, anteil


def schutz_meldung(kennung, cfg, stufe, seite, einstieg, kurs, liq, anteil):
    cross = _text(cfg.get("margin_mode") or "isolated").lower() == "cross"
    werte = {"bot": name(kennung, cfg), "seite": seite, "einstieg": runde(einstieg), "kurs": runde(kurs),
             "liq": runde(liq), "anteil": int(math.floor(min(anteil, 1.0) * 100))}
    teile = ["w_schutz_2" if stufe == 2 else "w_schutz_1",
             "w_schutz_nichts_cross" if cross else "w_schutz_nichts_iso",
             "w_schutz_wege_cross" if cross else "w_schutz_wege_iso",
             "w_schutz_wo"]
    return "\n\n".join(T(cfg, t, **werte) for t in teile)


def schutz_pruefen():
    pfad = os.path.join(WURZEL, "schutz_stand.json")
    stand = lies_json(pfad)
    neu = {}
    bild = {}
    for kennung, cfg in bots():
        status = lies_json(os.path.join(WURZEL, kennung, "status.json"))
        if not herzschlag_frisch(status.get("heartbeat")):
            continue
        lage = schutz_lage(status)
        if lage is None:
            continue
        seite, einstieg, kurs, liq, anteil = lage
        stufe = 0
        for s, grenze in SCHUTZ_STUFEN:
            if anteil >= grenze:
                stufe = s
                break
        alt = stand.get(kennung)
        schon = 0
        if isinstance(alt, dict) and alt.get("seite") == seite and zahl(alt.get("einstieg")) == einstieg:
            schon = int(zahl(alt.get("stufe")) or 0)
        if stufe > schon:
            telegram(cfg, schutz_meldung(kennung, cfg, stufe, seite, einstieg, kurs, liq, anteil))
            schon = stufe
        elif stufe == 0 and anteil < SCHUTZ_WIEDER_SCHARF:
            schon = 0
        neu[kennung] = {"seite": seite, "einstieg": einstieg, "stufe": schon}
        bild[kennung] = {"stufe": stufe, "anteil": round(anteil, 4), "kurs": runde(kurs), "liq": runde(liq),
                         "seite": seite,
                         "cross": _text(cfg.get("margin_mode") or "isolated").lower() == "cross"}
    schreibe_json(pfad, neu)
    panel = os.path.join(WURZEL, "panel")
    if os.path.isdir(panel):
        schreibe_json(os.path.join(panel, "schutz.json"), bild)


def neu_starten():
    gestartet = []
    for kennung, cfg in bots():
        dienst = dienst_name(kennung)
        if systemctl(["is-active", "--quiet", dienst]):
            continue
        bot = name(kennung, cfg)
        print(bot + " läuft nicht — starte neu", flush=True)
        telegram(cfg, T(cfg, "w_startet_neu", bot=bot))
        systemctl(["start", dienst])
        gestartet.append((kennung, cfg))
    if not gestartet:
        return
    schlafen(WARTEN)
    for kennung, cfg in gestartet:
        bot = name(kennung, cfg)
        if systemctl(["is-active", "--quiet", dienst_name(kennung)]):
            print(bot + " läuft wieder", flush=True)
            telegram(cfg, T(cfg, "w_wieder_da", bot=bot))
        else:
            fehler_zeile(bot + " startet nicht")
            telegram(cfg, T(cfg, "w_kritisch", bot=bot))


def minute():
    try:
        schluessel_pruefen()
    except Exception as fehler:
        fehler_zeile("Schlüssel-Ablauf nicht geprüft: " + type(fehler).__name__)
    try:
        schutz_pruefen()
    except Exception as fehler:
        fehler_zeile("Positionsschutz nicht geprüft: " + type(fehler).__name__)
    neu_starten()


# --- weekly check: text forms -------------------------------------------------------

def utc_text(ms):
    return datetime.datetime.fromtimestamp(ms / 1000.0, datetime.timezone.utc).strftime(ZEITFORM)


def zeit_ms(text):
    """A service time (ISO, with or without Z) in ms; unreadable: now."""
    try:
        wert = datetime.datetime.fromisoformat(str(text).strip().replace("Z", "+00:00"))
    except ValueError:
        return int(jetzt() * 1000)
    if wert.tzinfo is None:
        wert = wert.replace(tzinfo=datetime.timezone.utc)
    return int(wert.timestamp() * 1000)


def dollar(betrag, rendite):
    return "%s%.2f $ (%s%.1f %%)" % ("🟡 +" if betrag > 0 else "⚪ ", betrag, "+" if rendite > 0 else "", rendite)


def prozent_text(wert):
    return "%s%.1f %%" % ("+" if wert > 0 else "", wert)


def seit_text(sprache, ms):
    tag = datetime.datetime.fromtimestamp(ms / 1000.0, datetime.timezone.utc).date()
    return tag.strftime("%d.%m.") if sprache in TAG_MONAT_SPRACHEN else tag.isoformat()


def zeitrahmen_text(zeitrahmen):
    text = str(zeitrahmen)
    if text and all("0" <= z <= "9" for z in text):
        wert = int(text)
        return "%dm" % wert if wert < 60 else "%dh" % (wert // 60)
    return text


def hebel_text(hebel):
    return "%d" % hebel if hebel == int(hebel) else str(hebel)


# --- weekly check: arithmetic -------------------------------------------------------

def verlauf(trades, faktor):
    wert = 1.0
    for trade in trades:
        wert *= max(0.0, 1 + faktor * trade[1] / 100)
    return (wert - 1) * 100


def urteil(lauf, geschichte, hebel, anteil):
    """(verdict, share of equally long historical runs that went as badly or worse)."""
    if len(lauf) < MIN_TRADES:
        return "wenig", None
    n = len(lauf)
    faktor = anteil * hebel
    jetzt_wert = verlauf(lauf, faktor)
    fenster = [verlauf(geschichte[i:i + n], faktor) for i in range(len(geschichte) - n + 1)]
    if not fenster:
        return "wenig", None
    schlechter = 100.0 * sum(1 for w in fenster if w <= jetzt_wert) / len(fenster)
    if schlechter <= GRENZE_GRAU:
        stufe = "grau"
    elif schlechter <= GRENZE_BEOBACHTEN:
        stufe = "beobachten"
    else:
        stufe = "traegt"
    return stufe, round(schlechter, 1)


def allein_rechnen(trades, start, startwert, fluesse, faktor):
    grenze = utc_text(start)
    ereignisse = [(utc_text(t), 0, betrag) for t, betrag in fluesse if utc_text(t) >= grenze]
    ereignisse += [(t[0], 1, t[1]) for t in trades]
    ereignisse.sort(key=lambda e: (e[0], e[1]))
    wert = startwert
    eingezahlt = 0.0
    for _, art, betrag in ereignisse:
        if art == 0:
            wert += betrag
            eingezahlt += betrag
        else:
            wert *= max(0.0, 1 + faktor * betrag / 100)
    return wert - startwert - eingezahlt


def echte_rendite(startwert, buchungen, fluesse, offen):
    """Time-weighted return in %: every trade on the account value at its opening,
    compounded; money moved in or out changes the value, not the return.
    buchungen: (time, pnl, start position or None for funding, signed size)."""
    konto = startwert
    faktor = [1.0]

    def schliessen(pnl, wert):
        if wert > 0:
            faktor[0] *= max(0.0, 1 + pnl / wert)

    ereignisse = [(t, 0, b, None, 0.0) for t, b in fluesse]
    ereignisse += [(b[0], 1, b[1], b[2], b[3]) for b in buchungen]
    ereignisse.sort(key=lambda e: (e[0], e[1]))
    basis = None
    offen_pnl = 0.0
    for _, art, betrag, vorher, menge in ereignisse:
        if art == 0:
            konto += betrag
        elif vorher is None:
            if basis is not None:
                offen_pnl += betrag
            else:
                schliessen(betrag, konto)
            konto += betrag
        else:
            nachher = vorher + menge
            if basis is None and abs(vorher) < FLACH:
                basis = konto
                offen_pnl = 0.0
            if basis is None:
                schliessen(betrag, konto)
            else:
                offen_pnl += betrag
            konto += betrag
            gedreht = abs(vorher) > FLACH and abs(nachher) > FLACH and (vorher > 0) != (nachher > 0)
            if basis is not None and (abs(nachher) < FLACH or gedreht):
                schliessen(offen_pnl, basis)
                if gedreht:
                    basis = konto
                    offen_pnl = 0.0
                else:
                    basis = None
    if basis is not None:
        schliessen(offen_pnl + offen, basis)
    elif offen:
        schliessen(offen, konto)
    return (faktor[0] - 1) * 100


# --- weekly check: services ---------------------------------------------------------

def json_holen(adresse, koerper=None, kopf=None):
    """GET, or POST with a JSON body; the reply as JSON, or None on any failure."""
    kopfzeilen = {"Content-Type": "application/json", "User-Agent": "korvex-waechter"}
    kopfzeilen.update(kopf or {})
    daten = None if koerper is None else json.dumps(koerper).encode("utf-8")
    anfrage = urllib.request.Request(adresse, data=daten, headers=kopfzeilen,
                                     method="GET" if koerper is None else "POST")
    try:
        with urllib.request.urlopen(anfrage, timeout=HOLEN_ZEIT) as antwort:
            return json.loads(antwort.read().decode("utf-8"))
    except Exception:
        return None


def info_adresse(cfg):
    return (HL_API_TEST if cfg.get("testnet") is True else HL_API) + "/info"


def ist_hyperliquid(cfg):
    return _text(cfg.get("boerse")).lower() in ("", "hyperliquid")


def _kerze(zeile):
    try:
        if isinstance(zeile, dict):
            werte = [zeile.get(f) for f in ("t", "o", "h", "l", "c")]
        else:
            werte = list(zeile[:5])
        t = int(zahl(werte[0]))
        preise = [zahl(w) for w in werte[1:]]
    except (TypeError, ValueError, IndexError, KeyError):
        return None
    if any(p is None for p in preise) or len(preise) != 4:
        return None
    return [t] + preise


def kerzen_holen(cfg, zeitrahmen, von, bis):
    """Closed candles [open ms, o, h, l, c] from `von` to `bis`: Binance pages,
    else one Hyperliquid request; the still open candle dropped."""
    intervall, sekunden = INTERVALLE[zeitrahmen]
    laenge = sekunden * 1000
    signal = _text(cfg.get("signal_symbol")).upper()
    symbol = _text(cfg.get("symbol"))
    kerzen = []
    if signal and ":" not in symbol:
        ab = von
        while ab <= bis:
            abfrage = urllib.parse.urlencode({"symbol": signal, "interval": intervall, "startTime": ab,
                                              "endTime": bis, "limit": KLINES_SEITE})
            zeilen = json_holen(BINANCE_API + "/fapi/v1/klines?" + abfrage)
            if not isinstance(zeilen, list) or not zeilen:
                break
            seite = [k for k in (_kerze(z) for z in zeilen) if k is not None]
            if not seite:
                break
            kerzen += seite
            ab = seite[-1][0] + laenge
            if len(zeilen) < KLINES_SEITE:
                break
    if not kerzen:
        zeilen = json_holen(info_adresse(cfg), {"type": "candleSnapshot", "req": {
            "coin": symbol, "interval": intervall, "startTime": von, "endTime": bis}})
        if isinstance(zeilen, list):
            kerzen = [k for k in (_kerze(z) for z in zeilen) if k is not None]
    offen_ab = bis - bis % laenge
    return [k for k in kerzen if k[0] < offen_ab]


def _zeit_von(eintrag):
    wert = zahl(eintrag.get("time")) if isinstance(eintrag, dict) else None
    return None if wert is None else int(wert)


def naechstes_fenster(seite, fenster, groesse):
    """The window of the next request after `seite`, or None when it was the
    last. The service promises no order: a full page whose times fall from
    first to last came newest first and moves endTime to its oldest time;
    any other moves startTime to its newest time. The boundary millisecond is
    asked again; its entries are kept once by their key."""
    if len(seite) < groesse:
        return None
    zeiten = [z for z in (_zeit_von(e) for e in seite) if z is not None]
    if not zeiten:
        return None
    weiter = dict(fenster)
    if zeiten[0] > zeiten[-1]:
        weiter["endTime"] = min(zeiten)
    else:
        weiter["startTime"] = max(zeiten)
    return weiter


def seiten_holen(adresse, anfrage, von, groesse, schluessel):
    """Every entry from `von` on, page by page; None when a page fails."""
    alle = []
    gesehen = set()
    fenster = {"startTime": von}
    for _ in range(MAX_SEITEN):
        seite = json_holen(adresse, dict(anfrage, **fenster))
        if not isinstance(seite, list):
            return None
        neu = 0
        for eintrag in seite:
            if not isinstance(eintrag, dict):
                continue
            k = schluessel(eintrag)
            if k in gesehen:
                continue
            gesehen.add(k)
            alle.append(eintrag)
            neu += 1
        fenster = naechstes_fenster(seite, fenster, groesse) if neu else None
        if fenster is None:
            break
    return alle


def _fill_schluessel(f):
    return (str(f.get("tid")), str(f.get("hash")), str(f.get("oid")), str(f.get("time")))


def _funding_schluessel(f):
    delta = f.get("delta") if isinstance(f.get("delta"), dict) else {}
    return (str(f.get("time")), str(f.get("hash")), str(delta.get("coin")))


def buchungen_bilden(fills, funding, coin=None, ab=None):
    """(time, pnl, start position or None, signed size) of fills and funding."""
    buchungen = []
    for f in fills:
        zeit = zahl(f.get("time"))
        if zeit is None or (coin is not None and f.get("coin") != coin) or (ab is not None and zeit < ab):
            continue
        pnl = (zahl(f.get("closedPnl")) or 0.0) - (zahl(f.get("fee")) or 0.0)
        menge = zahl(f.get("sz")) or 0.0
        buchungen.append((int(zeit), pnl, zahl(f.get("startPosition")) or 0.0,
                          menge if f.get("side") == "B" else -menge))
    for f in funding:
        delta = f.get("delta") if isinstance(f.get("delta"), dict) else {}
        zeit = zahl(f.get("time"))
        if zeit is None or (coin is not None and delta.get("coin") != coin):
            continue
        buchungen.append((int(zeit), zahl(delta.get("usdc")) or 0.0, None, 0.0))
    return buchungen


def offenes_ergebnis(kennung):
    status = lies_json(os.path.join(WURZEL, kennung, "status.json"))
    if status.get("position") in ("LONG", "SHORT"):
        return zahl(status.get("pnl_usdt")) or 0.0
    return 0.0


def kontobuch_fluesse(eintraege, adresse):
    fluesse = []
    for e in eintraege:
        if not isinstance(e, dict) or not isinstance(e.get("delta"), dict) or zahl(e.get("time")) is None:
            continue
        delta = e["delta"]
        betrag = zahl(delta.get("usdc"))
        if betrag is None:
            betrag = zahl(delta.get("amount"))
        if betrag is None:
            continue
        art = delta.get("type")
        if art in ("send", "subAccountTransfer"):
            zeichen = 1 if _text(delta.get("destination")).lower() == adresse else -1
        elif art == "deposit":
            zeichen = 1
        elif art == "withdraw":
            zeichen = -1
        else:
            continue
        fluesse.append((int(zahl(e["time"])), zeichen * abs(betrag)))
    return fluesse


def startwert_aus_portfolio(portfolio, fluesse, start):
    punkt = (0, 0.0)
    for eintrag in portfolio:
        if isinstance(eintrag, list) and len(eintrag) == 2 and eintrag[0] == "allTime" \
                and isinstance(eintrag[1], dict):
            for p in eintrag[1].get("accountValueHistory") or []:
                try:
                    t, wert = zahl(p[0]), zahl(p[1])
                except (TypeError, IndexError, KeyError):
                    continue
                if t is not None and wert is not None and t <= start and t >= punkt[0]:
                    punkt = (int(t), wert)
    return punkt[1] + sum(b for t, b in fluesse if punkt[0] < t < start)


def konto_lesen(kennung, cfg, start):
    """The real result of a Hyperliquid sub-account since the start, or None."""
    adresse = _text(cfg.get("account_address")).lower()
    coin = _text(cfg.get("symbol"))
    if not adresse or not coin:
        return None
    info = info_adresse(cfg)
    fills = seiten_holen(info, {"type": "userFillsByTime", "user": adresse}, start, FILLS_SEITE,
                         _fill_schluessel)
    funding = seiten_holen(info, {"type": "userFunding", "user": adresse}, start, FUNDING_SEITE,
                           _funding_schluessel)
    if fills is None or funding is None:
        return None
    kontobuch = json_holen(info, {"type": "userNonFundingLedgerUpdates", "user": adresse,
                                  "startTime": start - KONTOBUCH_VORLAUF_TAGE * TAG_MS})
    portfolio = json_holen(info, {"type": "portfolio", "user": adresse})
    if not isinstance(kontobuch, list) or not isinstance(portfolio, list):
        return None
    buchungen = buchungen_bilden(fills, funding, coin=coin, ab=start)
    offen = offenes_ergebnis(kennung)
    alle_fluesse = kontobuch_fluesse(kontobuch, adresse)
    startwert = startwert_aus_portfolio(portfolio, alle_fluesse, start)
    fluesse = [(t, b) for t, b in alle_fluesse if t >= start]
    return _konto(buchungen, fluesse, offen, startwert)


def _konto(buchungen, fluesse, offen, startwert):
    return {"ergebnis": sum(b[1] for b in buchungen) + offen,
            "rendite": echte_rendite(startwert, buchungen, fluesse, offen),
            "startwert": startwert, "fluesse": fluesse}


class UebersetzerUnsicher(Exception):
    """The translator file could be changed by someone other than this process's user."""


def _umgebung_anhaengen():
    # The exchange library lives in the bots' shared environment.
    muster = os.path.join(WURZEL, "venv", "lib", "python3*", "site-packages")
    for ordner in sorted(glob.glob(muster)):
        if ordner in sys.path:
            continue
        stelle = next((i for i, p in enumerate(sys.path) if p.endswith("-packages")), len(sys.path))
        sys.path.insert(stelle, ordner)


def uebersetzer_modul():
    """boerse.py from the root-owned copy beside this script, never from a bot folder:
    the bots' user owns their folders, and this runs as root."""
    pfad = os.path.join(WURZEL, "boerse.py")
    with open(pfad, "rb") as datei:
        st = os.fstat(datei.fileno())
        if st.st_uid != os.geteuid() or st.st_mode & 0o022:
            raise UebersetzerUnsicher(pfad)
        quelle = datei.read()
    _umgebung_anhaengen()
    modul = types.ModuleType("boerse")
    modul.__file__ = pfad
    exec(compile(quelle, pfad, "exec"), modul.__dict__)
    return modul


def uebersetzer(cfg):
    return uebersetzer_modul().Boerse(cfg)


def konto_lesen_andere(kennung, cfg, start):
    try:
        boerse = uebersetzer(cfg)
        fills = boerse.ausfuehrungen(start)
        funding = boerse.finanzierung(start)
        guthaben = zahl(boerse.guthaben()) or 0.0
    except Exception as fehler:
        fehler_zeile("Konto nicht lesbar: " + type(fehler).__name__)
        return None
    fluesse = []
    if hasattr(boerse, "ein_und_auszahlungen"):
        try:
            paare = [(zahl(t), zahl(b)) for t, b in boerse.ein_und_auszahlungen(start) or []]
            fluesse = [(int(t), b) for t, b in paare if t is not None and b is not None and t >= start]
        except Exception as fehler:
            fehler_zeile("Kontobuch nicht lesbar: " + type(fehler).__name__)
            fluesse = []
    buchungen = buchungen_bilden(fills or [], funding or [])
    offen = offenes_ergebnis(kennung)
    ergebnis = sum(b[1] for b in buchungen) + offen
    startwert = max(0.0, guthaben - (ergebnis - offen) - sum(b for _, b in fluesse))
    return _konto(buchungen, fluesse, offen, startwert)


def erster_fill(kennung, cfg, jetzt_ms):
    von = jetzt_ms - GESCHICHTE_TAGE * TAG_MS
    coin = _text(cfg.get("symbol"))
    if ist_hyperliquid(cfg):
        adresse = _text(cfg.get("account_address")).lower()
        if not adresse:
            return None
        fills = seiten_holen(info_adresse(cfg), {"type": "userFillsByTime", "user": adresse}, von, FILLS_SEITE,
                             _fill_schluessel)
        if fills is None:
            return None
        fills = [f for f in fills if f.get("coin") == coin]
    else:
        try:
            fills = uebersetzer(cfg).ausfuehrungen(von) or []
        except Exception as fehler:
            fehler_zeile("Konto nicht lesbar: " + type(fehler).__name__)
            return None
    zeiten = [int(zahl(f.get("time"))) for f in fills if zahl(f.get("time")) is not None]
    return min(zeiten) if zeiten else None


def seit_wann(kennung, cfg, werte, jetzt_ms):
    """Start of the check: kept while the values stay; changed values start anew."""
    pfad = os.path.join(WURZEL, kennung, "einstellung_seit.json")
    gespeichert = lies_json(pfad)
    seit = zahl(gespeichert.get("seit_ms"))
    if gespeichert.get("werte") == werte and seit is not None:
        return int(seit)
    if gespeichert:
        start = jetzt_ms
    else:
        erster = erster_fill(kennung, cfg, jetzt_ms)
        start = jetzt_ms if erster is None else erster
    schreibe_json_bot(pfad, {"werte": werte, "seit_ms": start})
    return start


def scan_zugang():
    try:
        with open(os.path.join(WURZEL, "scan_zugang"), encoding="utf-8") as datei:
            return datei.read().strip()
    except OSError:
        return ""


class ZeitrahmenNichtGerechnet(Exception):
    pass


class OhneSignalSymbol(Exception):
    pass


class ScanNichtErreichbar(Exception):
    pass


class ScanAbgelehnt(Exception):
    pass


class ScanAntwortUnbrauchbar(Exception):
    pass


def nachrechnen(cfg, zeitrahmen, eingaben, kerzen):
    """The setting's trades from the scan service: (list of (exit text, result %, mae %), open or None)."""
    if zeitrahmen not in ZEITRAHMEN_DIENST:
        raise ZeitrahmenNichtGerechnet(zeitrahmen)
    signal = _text(cfg.get("signal_symbol")).upper()
    if not signal:
        raise OhneSignalSymbol()
    laenge = INTERVALLE[zeitrahmen][1] * 1000
    kopf = {}
    zugang = scan_zugang()
    if zugang:
        kopf["Authorization"] = "Bearer " + zugang
    antwort = json_holen(SCAN_API + "/scan/v1/nachrechnen", {
        "symbol": signal, "zeitrahmen": ZEITRAHMEN_DIENST[zeitrahmen], "eingaben": eingaben,
        "ab_ms": kerzen[0][0], "bis_ms": kerzen[-1][0] + laenge}, kopf)
    if antwort is None:
        raise ScanNichtErreichbar()
    if not isinstance(antwort, dict) or antwort.get("ok") is not True:
        raise ScanAbgelehnt()
    roh = antwort.get("trades")
    if not isinstance(roh, list):
        raise ScanAntwortUnbrauchbar()
    trades = []
    for t in roh:
        if not isinstance(t, list) or len(t) < 3 or not isinstance(t[0], str) \
                or zahl(t[1]) is None or zahl(t[2]) is None:
            raise ScanAntwortUnbrauchbar()
        trades.append((t[0], zahl(t[1]), zahl(t[2])))
    offen = antwort.get("offen")
    if offen is not None:
        if not isinstance(offen, dict) or not all(zahl(offen.get(f)) is not None
                                                  for f in ("richtung", "ergebnis", "mae")):
            raise ScanAntwortUnbrauchbar()
    return trades, offen


# --- weekly check -------------------------------------------------------------------

def werte_lesen(kennung, cfg):
    """(inputs, time frame) of the bot's strategy, or None when not known yet."""
    strategie = lies_json(os.path.join(WURZEL, kennung, "strategie.json"))
    eingaben = strategie.get("eingaben")
    zeitrahmen = strategie.get("zeitrahmen")
    if zeitrahmen is None or _text(zeitrahmen) == "":
        zeitrahmen = cfg.get("expected_timeframe")
    zeitrahmen = _text(zeitrahmen)
    if not isinstance(eingaben, list) or len(eingaben) != len(PARAMETER) \
            or any(zahl(w) is None for w in eingaben) or zeitrahmen not in INTERVALLE:
        return None
    return eingaben, zeitrahmen


def bot_pruefen(kennung, cfg, stand, jetzt_ms):
    bot = name(kennung, cfg)
    sprache = texte.sprache_von(cfg)
    werte = werte_lesen(kennung, cfg)
    flagge = kennung + "_ohne"
    if werte is None:
        if not stand.get(flagge):
            telegram(cfg, T(cfg, "w_pruef_ohne_werte", bot=bot))
        stand[flagge] = True
        return
    stand.pop(flagge, None)
    eingaben, zeitrahmen = werte
    start = seit_wann(kennung, cfg, [eingaben, zeitrahmen], jetzt_ms)

    laenge = INTERVALLE[zeitrahmen][1] * 1000
    von = start - (GESCHICHTE_TAGE * TAG_MS + VORLAUF_KERZEN * laenge)
    kerzen = kerzen_holen(cfg, zeitrahmen, von, jetzt_ms)
    konto = konto_lesen(kennung, cfg, start) if ist_hyperliquid(cfg) else konto_lesen_andere(kennung, cfg, start)
    if len(kerzen) < MIN_KERZEN or konto is None:
        telegram(cfg, T(cfg, "w_pruef_keine_daten", bot=bot))
        return

    try:
        alle, offen = nachrechnen(cfg, zeitrahmen, eingaben, kerzen)
    except Exception as fehler:
        fehler_zeile(bot + ": Rechnung gescheitert: " + type(fehler).__name__)
        return

    grenze = utc_text(start)
    seit_start = [alle[i] for i in range(1, len(alle)) if alle[i - 1][0] >= grenze]
    ab_geschichte = utc_text(start - GESCHICHTE_TAGE * TAG_MS)
    geschichte = [t for t in alle if ab_geschichte <= t[0] < grenze]

    hebel = zahl(cfg.get("leverage")) or 1.0
    anteil = 1 - (zahl(cfg.get("reserve_pct")) or 0.0) / 100
    stufe, schlechter = urteil(seit_start[-MAX_STRECKE:], geschichte, hebel, anteil)

    ab_mae = utc_text(jetzt_ms - PRUEF_TAGE * TAG_MS)
    maes = [t[2] for t in alle if t[0] >= ab_mae]
    mae = min(maes) if maes else 0.0
    riskant = -mae * hebel >= RISIKO_GRENZE

    offen_zeile = None
    offen_feld = None
    if offen is not None and str(offen.get("seit")) >= grenze:
        o_mae = zahl(offen.get("mae"))
        o_ergebnis = zahl(offen.get("ergebnis"))
        liquidiert = o_mae * hebel <= -100
        if liquidiert:
            o_ergebnis = -100 / hebel
        seit_start.append((utc_text(jetzt_ms), o_ergebnis, o_mae))
        mae = min(mae, o_mae)
        fast = -o_mae * hebel >= RISIKO_GRENZE
        riskant = riskant or fast
        offen_zeile = T(cfg, "w_pruef_offen", richtung="LONG" if zahl(offen.get("richtung")) > 0 else "SHORT",
                        seit=seit_text(sprache, zeit_ms(offen.get("seit"))),
                        ergebnis=prozent_text(o_ergebnis * hebel), mae=prozent_text(o_mae * hebel))
        if liquidiert:
            offen_zeile += "\n" + T(cfg, "w_pruef_offen_liq")
        elif fast:
            offen_zeile += "\n" + T(cfg, "w_pruef_offen_fast")
        offen_feld = {"seit": offen.get("seit"), "richtung": offen.get("richtung"),
                      "ergebnis_hebel": round(o_ergebnis * hebel, 1), "mae_hebel": round(o_mae * hebel, 1)}
    if riskant:
        stufe = "risiko"

    faktor = anteil * hebel
    allein = allein_rechnen(seit_start, start, konto["startwert"], konto["fluesse"], faktor)
    allein_pct = verlauf(seit_start, faktor)
    echt = konto["ergebnis"]
    echt_pct = konto["rendite"]

    nachricht = T(cfg, "w_pruef_kopf", bot=bot, zeitrahmen=zeitrahmen_text(zeitrahmen), hebel=hebel_text(hebel),
                  seit=seit_text(sprache, start), allein=dollar(allein, allein_pct), real=dollar(echt, echt_pct),
                  eingriffe=dollar(echt - allein, echt_pct - allein_pct))
    if offen_zeile:
        nachricht += "\n\n" + offen_zeile
    nachricht += "\n\n" + T(cfg, "w_pruef_" + stufe)
    telegram(cfg, nachricht)
    schreibe_json_bot(os.path.join(WURZEL, kennung, "pruefung.json"), {
        "stufe": stufe,
        "seit": grenze,
        "trades": len(seit_start),
        "allein": round(allein, 2),
        "tatsaechlich": round(echt, 2),
        "eingriffe": round(echt - allein, 2),
        "allein_pct": round(allein_pct, 1),
        "tatsaechlich_pct": round(echt_pct, 1),
        "eingriffe_pct": round(echt_pct - allein_pct, 1),
        "schlechter_pct": schlechter,
        "mae": round(mae, 1),
        "mae_hebel": round(mae * hebel, 1),
        "geprueft": utc_text(jetzt_ms),
        "offen": offen_feld,
    })


def woche_pruefen():
    pfad = os.path.join(WURZEL, "woche_stand.json")
    stand = lies_json(pfad)
    jetzt_ms = int(jetzt() * 1000)
    for kennung, cfg in bots():
        try:
            bot_pruefen(kennung, cfg, stand, jetzt_ms)
        except Exception as fehler:  # one bot never stops the others
            fehler_zeile(name(kennung, cfg) + ": Rechnung gescheitert: " + type(fehler).__name__)
    schreibe_json(pfad, stand)


def main(argv):
    argumente = list(argv)
    if not argumente:
        minute()
        return 0
    if argumente == ["woche"]:
        woche_pruefen()
        return 0
    fehler_zeile("Aufruf: waechter.py [woche]")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
