# The browser control panel's list of bots: /opt/korvex-bots/panel/config.js,
# rebuilt from every bot's config.json. Run by the system's python3 from the
# install, removal and panel set-up scripts. It reads only the five public
# values of each bot, never a password field: the panel asks the trader for
# the control password itself.
import glob
import grp
import json
import os
import sys

WURZEL = "/opt/korvex-bots"


def sprache():
    try:
        with open(os.path.join(WURZEL, "panel-sprache"), encoding="utf-8") as datei:
            return datei.read().strip()
    except Exception:
        return ""


def bot_eintrag(pfad):
    ordner = os.path.basename(os.path.dirname(pfad))
    with open(pfad, encoding="utf-8") as datei:
        werte = json.load(datei)
    boerse = werte.get("boerse")
    return {
        "slug": werte["slug"] if "slug" in werte else ordner,
        "symbol": werte["symbol"] if "symbol" in werte else ordner.upper(),
        "signal_symbol": werte.get("signal_symbol"),
        "timeframe": werte.get("expected_timeframe"),
        "boerse": "hyperliquid" if boerse is None or boerse == "" else str(boerse).lower(),
    }


def main():
    bots = []
    for pfad in sorted(glob.glob(os.path.join(WURZEL, "*", "config.json"))):
        try:
            bots.append(bot_eintrag(pfad))
        except Exception:
            # Unreadable or not a JSON object: this bot stays out of the panel.
            continue
    inhalt = "window.KORVEX_PANEL = " + json.dumps(
        {"bots": bots, "lang": sprache()}, separators=(", ", ": "), ensure_ascii=True) + ";\n"

    ziel = os.path.join(WURZEL, "panel", "config.js")
    neu = ziel + ".neu"
    with open(neu, "w", encoding="ascii") as datei:
        datei.write(inhalt)
    try:
        # Only the web server's group reads the list.
        os.chown(neu, 0, grp.getgrnam("www-data").gr_gid)
        os.chmod(neu, 0o640)
    except Exception:
        os.chmod(neu, 0o644)
    # The web server never serves a half-written file.
    os.replace(neu, ziel)
    print("PANEL_BOTS %d" % len(bots))
    sys.stdout.flush()


main()
