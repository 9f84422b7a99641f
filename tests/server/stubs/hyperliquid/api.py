import json
import os
import urllib.error
import urllib.request

from .utils import constants
from .utils.error import ClientError, ServerError

UMGEBUNG = "FAKEROOT_HYPERLIQUID_URL"


class API(object):
    def __init__(self, base_url=None, timeout=None):
        self.base_url = base_url or constants.MAINNET_API_URL
        self.timeout = timeout

    def post(self, url_path, payload=None):
        ziel = os.environ.get(UMGEBUNG, "").strip()
        if not ziel:
            raise RuntimeError("hyperliquid stand-in: %s is not set, nothing is sent" % UMGEBUNG)
        anfrage = urllib.request.Request(
            ziel.rstrip("/") + url_path,
            data=json.dumps(payload or {}).encode("utf-8"),
            headers={"Content-Type": "application/json", "X-Hyperliquid-Base": self.base_url},
            method="POST")
        try:
            with urllib.request.urlopen(anfrage, timeout=self.timeout) as antwort:
                text = antwort.read().decode("utf-8", "replace")
        except urllib.error.HTTPError as fehler:
            text = fehler.read().decode("utf-8", "replace")
            if 400 <= fehler.code < 500:
                try:
                    inhalt = json.loads(text)
                except ValueError:
                    raise ClientError(fehler.code, None, text, None, dict(fehler.headers))
                if not isinstance(inhalt, dict):
                    raise ClientError(fehler.code, None, text, None, dict(fehler.headers))
                raise ClientError(fehler.code, inhalt.get("code"), inhalt.get("msg"),
                                  dict(fehler.headers), inhalt.get("data"))
            raise ServerError(fehler.code, text)
        try:
            return json.loads(text)
        except ValueError:
            return {"error": "Could not parse JSON: %s" % text}
