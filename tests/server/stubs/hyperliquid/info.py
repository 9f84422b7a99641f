from .api import API

# Asset numbers: perpetuals of the main exchange count from 0, spot pairs from
# 10000, the perpetuals of the n-th additional exchange from 110000 + n * 10000.
SPOT_BASIS = 10000
DEX_BASIS = 110000
DEX_SCHRITT = 10000


class Info(API):
    def __init__(self, base_url=None, skip_ws=False, meta=None, spot_meta=None,
                 perp_dexs=None, timeout=None):
        super().__init__(base_url, timeout)
        # No web socket in the stand-in: the flag is only kept for the tests.
        self.skip_ws = skip_ws
        self.coin_to_asset = {}
        self.name_to_coin = {}
        self.asset_to_sz_decimals = {}
        if spot_meta is None:
            spot_meta = self.spot_meta()
        for paar in spot_meta.get("universe", []):
            asset = SPOT_BASIS + paar["index"]
            self.coin_to_asset[paar["name"]] = asset
            self.name_to_coin[paar["name"]] = paar["name"]
            self.asset_to_sz_decimals[asset] = 0
        versatz = {"": 0}
        if perp_dexs is None:
            perp_dexs = [""]
        else:
            for nummer, dex in enumerate(self.perp_dexs()[1:]):
                versatz[dex["name"]] = DEX_BASIS + nummer * DEX_SCHRITT
        self.perp_dex_liste = list(perp_dexs)
        for dex in perp_dexs:
            daten = meta if (dex == "" and meta is not None) else self.meta(dex=dex)
            for stelle, eintrag in enumerate(daten["universe"]):
                asset = versatz[dex] + stelle
                self.coin_to_asset[eintrag["name"]] = asset
                self.name_to_coin[eintrag["name"]] = eintrag["name"]
                self.asset_to_sz_decimals[asset] = eintrag["szDecimals"]

    def user_state(self, address, dex=""):
        return self.post("/info", {"type": "clearinghouseState", "user": address, "dex": dex})

    def spot_user_state(self, address):
        return self.post("/info", {"type": "spotClearinghouseState", "user": address})

    def all_mids(self, dex=""):
        return self.post("/info", {"type": "allMids", "dex": dex})

    def meta(self, dex=""):
        return self.post("/info", {"type": "meta", "dex": dex})

    def spot_meta(self):
        return self.post("/info", {"type": "spotMeta"})

    def perp_dexs(self):
        return self.post("/info", {"type": "perpDexs"})

    def name_to_asset(self, name):
        return self.coin_to_asset[self.name_to_coin[name]]
