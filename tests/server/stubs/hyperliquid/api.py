"""Stand-in for Hyperliquid's Python SDK (`hyperliquid.info.Info`,
`hyperliquid.exchange.Exchange`, `hyperliquid.utils.constants`): the SDK's
constructor keywords, method names, signatures and answer shapes, over HTTP.

Tests only; a real server installs the SDK. Whatever base URL the caller
chooses is kept (and sent along as a header), but every request goes to the
fake service named by FAKEROOT_HYPERLIQUID_URL; without it nothing is sent.
Requests go through a `requests` session with the caller's time limit, as the
SDK sends them, so a time-out raises what the SDK raises."""
import json
import os

import requests

from .utils import constants
from .utils.error import ClientError, ServerError

UMGEBUNG = "FAKEROOT_HYPERLIQUID_URL"


class API(object):
    def __init__(self, base_url=None, timeout=None):
        self.base_url = base_url or constants.MAINNET_API_URL
        self.session = requests.Session()
        self.session.headers.update({"Content-Type": "application/json"})
        self.timeout = timeout

    def post(self, url_path, payload=None):
        ziel = os.environ.get(UMGEBUNG, "").strip()
        if not ziel:
            raise RuntimeError("hyperliquid stand-in: %s is not set, nothing is sent" % UMGEBUNG)
        antwort = self.session.post(ziel.rstrip("/") + url_path, json=payload or {},
                                    headers={"X-Hyperliquid-Base": self.base_url},
                                    timeout=self.timeout)
        self._handle_exception(antwort)
        try:
            return antwort.json()
        except ValueError:
            return {"error": "Could not parse JSON: %s" % antwort.text}

    def _handle_exception(self, antwort):
        # As the SDK's releases in our range: a 4xx JSON object must carry
        # "code" and "msg", otherwise the look-up itself raises KeyError.
        status = antwort.status_code
        if status < 400:
            return
        if status < 500:
            try:
                inhalt = json.loads(antwort.text)
            except ValueError:
                raise ClientError(status, None, antwort.text, None, antwort.headers)
            if inhalt is None:
                raise ClientError(status, None, antwort.text, None, antwort.headers)
            daten = inhalt.get("data")
            raise ClientError(status, inhalt["code"], inhalt["msg"], antwort.headers, daten)
        raise ServerError(status, antwort.text)
