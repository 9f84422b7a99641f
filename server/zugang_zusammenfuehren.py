"""Carries an account's new exchange access into the config.json of each
listed bot. Run by root with the server's own python3 (standard library only)
while the carrier file lies beside the bot folders.

Prints "OK slug" for every bot whose config.json took the new values and
"FEHLT slug" for a bot without one; a config.json that is not JSON ends the
run, the bots before it keep their update.

A bot's folder belongs to the bot's user, and root writes there: nothing in
it is followed as a link. A config.json that is a link counts as missing, and
the new text goes to a fresh file made beside it, which is then renamed over
config.json."""
import json
import os
import stat
import sys
import tempfile

BASIS = "/opt/korvex-bots"
TRAEGER = os.path.join(BASIS, ".zugang-neu.json")


def traeger_lesen(pfad):
    with open(pfad, "r", encoding="utf-8") as datei:
        traeger = json.load(datei)
    return traeger["kennungen"], traeger["felder"]


def konfig_oeffnen(pfad):
    """The open config.json as (descriptor, stat), or None when the path is
    not a regular file (missing, a link, a folder)."""
    try:
        fd = os.open(pfad, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return None
    st = os.fstat(fd)
    if not stat.S_ISREG(st.st_mode):
        os.close(fd)
        return None
    return fd, st


def bot_zusammenfuehren(ordner, felder):
    """True when the bot's config.json took the fields; False when it has none."""
    pfad = os.path.join(ordner, "config.json")
    geoeffnet = konfig_oeffnen(pfad)
    if geoeffnet is None:
        return False
    fd, st = geoeffnet
    with os.fdopen(fd, "r", encoding="utf-8") as datei:
        konfig = json.load(datei)
    if not isinstance(konfig, dict):
        raise ValueError(pfad + ": kein JSON-Objekt")
    # Present keys keep their place, new ones come last.
    konfig.update(felder)
    text = json.dumps(konfig, indent=2, ensure_ascii=True)

    neu_fd, neu_pfad = tempfile.mkstemp(dir=ordner, prefix=".config.json.", suffix=".neu")
    try:
        os.fchmod(neu_fd, 0o600)
        os.fchown(neu_fd, st.st_uid, st.st_gid)
        with os.fdopen(neu_fd, "w", encoding="utf-8") as neu:
            neu_fd = None
            neu.write(text)
            neu.flush()
            os.fsync(neu.fileno())
        os.rename(neu_pfad, pfad)
    except BaseException:
        if neu_fd is not None:
            os.close(neu_fd)
        try:
            os.unlink(neu_pfad)
        except OSError:
            pass
        raise
    return True


def zusammenfuehren(traeger_pfad, basis, ausgabe):
    kennungen, felder = traeger_lesen(traeger_pfad)
    for kennung in kennungen:
        ordner = os.path.join(basis, kennung)
        if bot_zusammenfuehren(ordner, felder):
            ausgabe.write("OK " + kennung + "\n")
        else:
            ausgabe.write("FEHLT " + kennung + "\n")
        ausgabe.flush()


if __name__ == "__main__":
    zusammenfuehren(TRAEGER, BASIS, sys.stdout)
