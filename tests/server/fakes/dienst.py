"""A small HTTP service on 127.0.0.1 (port chosen by the system) in a thread."""
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class _Server(ThreadingHTTPServer):
    daemon_threads = True


class Dienst(object):
    """Calls `behandeln(pfad, koerper_bytes, kopfzeilen)` for every POST, which
    answers (status, body) with body a JSON-able value or bytes, or None to drop
    the connection without an answer."""

    def __init__(self, behandeln):


        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                laenge = int(self.headers.get("Content-Length") or 0)
                koerper = self.rfile.read(laenge)
                antwort = behandeln(self.path, koerper, self.headers)
                if antwort is None:
                    self.close_connection = True
                    return
                status, inhalt = antwort
                if not isinstance(inhalt, bytes):
                    inhalt = json.dumps(inhalt).encode("utf-8")
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(inhalt)))
                self.end_headers()
                self.wfile.write(inhalt)

        self._server = _Server(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self._server.server_address[1]
        self._faden = threading.Thread(target=self._server.serve_forever,
                                       kwargs={"poll_interval": 0.02}, daemon=True)
        self._faden.start()

    def stoppen(self):
        self._server.shutdown()
        self._server.server_close()
