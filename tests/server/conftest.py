"""Server-side Python under test: the server/ folder, and the stand-in modules
for libraries a test machine cannot install (tests/server/stubs)."""
import os
import sys

_HIER = os.path.dirname(os.path.abspath(__file__))
for _pfad in (os.path.join(_HIER, "stubs"), os.path.join(_HIER, "..", "..", "server")):
    _pfad = os.path.normpath(_pfad)
    if _pfad not in sys.path:
        sys.path.insert(0, _pfad)
