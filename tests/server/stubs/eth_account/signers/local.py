import hashlib


def _adresse(schluessel):
    return "0x" + hashlib.sha256(b"stand-in address|" + schluessel).hexdigest()[:40]


class LocalAccount(object):
    """An account with its key; `address` as a 0x-prefixed hex text."""

    def __init__(self, key):
        self._key = bytes(key)
        self.address = _adresse(self._key)

    @property
    def key(self):
        return self._key

    def __repr__(self):  # never shows the key
        return "LocalAccount(%s)" % self.address
