"""A fake signal relay as a process of its own (for the throw-away server root):
writes its public key, then its address; serves the candle of the candle file
(a JSON object with kerzenschluss_ms and richtung) once that file exists.

    /usr/bin/python3 zirpel_dienst.py URL_FILE KEY_FILE CANDLE_FILE"""
import json
import os
import sys
import time

HIER = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.dirname(HIER), os.path.join(os.path.dirname(HIER), "stubs")]

from fakes.zirpel_fake import ZirpelFake  # noqa: E402


def schreiben(pfad, text):
    with open(pfad + ".neu", "w") as datei:
        datei.write(text)
    os.replace(pfad + ".neu", pfad)


url_datei, schluessel_datei, kerzen_datei = sys.argv[1:4]
fake = ZirpelFake()
schreiben(schluessel_datei, fake.oeffentlich)
schreiben(url_datei, fake.url)
while True:
    if os.path.exists(kerzen_datei):
        with open(kerzen_datei) as datei:
            kerze = json.load(datei)
        with fake.lock:
            fake.kerze = kerze
    time.sleep(0.1)
