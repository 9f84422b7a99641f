import binascii
import os

from .signers.local import LocalAccount


def _schluessel_bytes(private_key):
    if isinstance(private_key, (bytes, bytearray)):
        roh = bytes(private_key)
    elif isinstance(private_key, str):
        text = private_key[2:] if private_key[:2] in ("0x", "0X") else private_key
        try:
            roh = binascii.unhexlify(text)
        except (binascii.Error, ValueError):
            raise binascii.Error("Non-hexadecimal digit found")
    else:
        raise TypeError("Unexpected type of private key: %s" % type(private_key).__name__)
    if len(roh) != 32:
        raise ValueError("The private key must be exactly 32 bytes long, instead of %d bytes."
                         % len(roh))
    if roh == b"\x00" * 32:
        raise ValueError("Invalid private key")
    return roh


class Account(object):
    @classmethod
    def from_key(cls, private_key):
        return LocalAccount(_schluessel_bytes(private_key))

    @classmethod
    def create(cls, extra_entropy=""):
        return LocalAccount(os.urandom(32))
