"""Stand-in for eth-account: `Account.from_key` and `Account.create`. Tests
only; a real server installs the library. The address is derived from the key
deterministically (not by elliptic-curve maths), which is all the bots and the
fake exchange need: the same key always gives the same address."""
from .account import Account  # noqa: F401

__all__ = ["Account"]
