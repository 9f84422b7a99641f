"""Fake Telegram Bot API: records every sendMessage (token and JSON body) and
answers as the service does."""
import json
import re
import threading

from .dienst import Dienst

_PFAD = re.compile(r"^/bot([^/]+)/sendMessage$")


class TelegramFake(object):
    def __init__(self):
        self.lock = threading.Lock()
        self.nachrichten = []   # (token, body)
        self.status = 200       # answer status for every request
        self.beschreibung = "Internal Server Error"  # Telegram's reason with a status other than 200
        self._dienst = Dienst(self._behandeln)
        self.url = self._dienst.url
        self._naechste = 1

    def _behandeln(self, pfad, koerper, kopf):
        treffer = _PFAD.match(pfad)
        if not treffer:
            return 404, {"ok": False, "error_code": 404, "description": "Not Found"}
        try:
            inhalt = json.loads(koerper.decode("utf-8"))
        except ValueError:
            return 400, {"ok": False, "error_code": 400, "description": "Bad Request: can't parse JSON"}
        with self.lock:
            self.nachrichten.append((treffer.group(1), inhalt))
            nummer = self._naechste
            self._naechste += 1
        if self.status != 200:
            return self.status, {"ok": False, "error_code": self.status, "description": self.beschreibung}
        return 200, {"ok": True, "result": {"message_id": nummer, "chat": {"id": inhalt.get("chat_id")},
                                            "date": 0, "text": inhalt.get("text")}}

    def texte(self):
        with self.lock:
            return [n[1].get("text") for n in self.nachrichten]

    def stoppen(self):
        self._dienst.stoppen()
