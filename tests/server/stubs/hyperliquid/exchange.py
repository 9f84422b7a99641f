import hashlib
import json
import threading
import time

from .api import API
from .info import Info, SPOT_BASIS

_nonce_sperre = threading.Lock()
_letzte_nonce = [0]


def _nonce():
    with _nonce_sperre:
        jetzt = max(int(time.time() * 1000), _letzte_nonce[0] + 1)
        _letzte_nonce[0] = jetzt
        return jetzt


def _draht(zahl):
    """A number as the exchange takes it: at most 8 decimals, no trailing zeros.
    A number that these 8 decimals would change is refused, as the SDK does."""
    text = "%.8f" % float(zahl)
    if abs(float(text) - float(zahl)) >= 1e-12:
        raise ValueError("float_to_wire causes rounding", zahl)
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def _usd_ganzzahl(betrag):
    """An amount in whole micro-units, as the SDK's float_to_usd_int: an amount
    that is not whole micro-units is refused."""
    mal = float(betrag) * 10 ** 6
    if abs(round(mal) - mal) >= 1e-3:
        raise ValueError("float_to_int causes rounding", betrag)
    return round(mal)


def _auftragsart(art):
    if "limit" in art:
        return {"limit": dict(art["limit"])}
    if "trigger" in art:
        t = art["trigger"]
        return {"trigger": {"isMarket": t["isMarket"], "triggerPx": _draht(t["triggerPx"]),
                            "tpsl": t["tpsl"]}}
    raise ValueError("Invalid order type", art)


class Exchange(API):
    DEFAULT_SLIPPAGE = 0.05

    def __init__(self, wallet, base_url=None, meta=None, vault_address=None,
                 account_address=None, spot_meta=None, perp_dexs=None, timeout=None):
        super().__init__(base_url, timeout)
        self.wallet = wallet
        self.vault_address = vault_address
        self.account_address = account_address
        self.info = Info(base_url, True, meta, spot_meta, perp_dexs, timeout)
        self.expires_after = None

    # Stand-in signature: a digest over key, action and nonce, and the signer's
    # address in "s" so the fake service knows who sent it.
    def _unterschrift(self, aktion, nonce):
        inhalt = json.dumps(aktion, sort_keys=True).encode("utf-8") + str(nonce).encode("ascii")
        r = hashlib.sha256(self.wallet.key + inhalt).hexdigest()
        return {"r": "0x" + r, "s": "0x" + "0" * 24 + self.wallet.address[2:].lower(), "v": 27}

    def _post_action(self, aktion):
        nonce = _nonce()
        return self.post("/exchange", {
            "action": aktion,
            "nonce": nonce,
            "signature": self._unterschrift(aktion, nonce),
            "vaultAddress": self.vault_address,
            "expiresAfter": self.expires_after,
        })

    def _slippage_price(self, name, is_buy, slippage, px=None):
        coin = self.info.name_to_coin[name]
        if not px:
            dex = coin.split(":", 1)[0] if ":" in coin else ""
            px = float(self.info.all_mids(dex)[coin])
        asset = self.info.coin_to_asset[coin]
        # As the SDK does: every asset number from 10000 on counts as spot,
        # builder-dex perpetuals (110000 and up) included.
        spot = asset >= SPOT_BASIS
        px = px * (1 + slippage) if is_buy else px * (1 - slippage)
        return round(float("%.5g" % px), (8 if spot else 6) - self.info.asset_to_sz_decimals[asset])

    def order(self, name, is_buy, sz, limit_px, order_type, reduce_only=False, cloid=None,
              builder=None):
        auftrag = {
            "a": self.info.name_to_asset(name),
            "b": bool(is_buy),
            "p": _draht(limit_px),
            "s": _draht(sz),
            "r": bool(reduce_only),
            "t": _auftragsart(order_type),
        }
        if cloid is not None:
            auftrag["c"] = str(cloid)
        aktion = {"type": "order", "orders": [auftrag], "grouping": "na"}
        if builder:
            aktion["builder"] = builder
        return self._post_action(aktion)

    def market_open(self, name, is_buy, sz, px=None, slippage=DEFAULT_SLIPPAGE, cloid=None,
                    builder=None):
        preis = self._slippage_price(name, is_buy, slippage, px)
        return self.order(name, is_buy, sz, preis, {"limit": {"tif": "Ioc"}}, reduce_only=False,
                          cloid=cloid, builder=builder)

    def market_close(self, coin, sz=None, px=None, slippage=DEFAULT_SLIPPAGE, cloid=None,
                     builder=None):
        adresse = self.wallet.address
        if self.account_address:
            adresse = self.account_address
        if self.vault_address:
            adresse = self.vault_address
        dex = coin.split(":", 1)[0] if ":" in coin else ""
        for eintrag in self.info.user_state(adresse, dex)["assetPositions"]:
            position = eintrag["position"]
            if position["coin"] != coin:
                continue
            szi = float(position["szi"])
            if not sz:
                sz = abs(szi)
            kaufen = szi < 0
            preis = self._slippage_price(coin, kaufen, slippage, px)
            return self.order(coin, kaufen, sz, preis, {"limit": {"tif": "Ioc"}}, reduce_only=True,
                              cloid=cloid, builder=builder)
        return None

    def update_leverage(self, leverage, name, is_cross=True):
        return self._post_action({"type": "updateLeverage", "asset": self.info.name_to_asset(name),
                                  "isCross": is_cross, "leverage": leverage})

    def update_isolated_margin(self, amount, name):
        return self._post_action({"type": "updateIsolatedMargin",
                                  "asset": self.info.name_to_asset(name), "isBuy": True,
                                  "ntli": _usd_ganzzahl(amount)})
