#pragma once
// The one canonical form of a market symbol: the base asset in capitals and
// "USDT" (the USDT-margined perpetual on Binance), whatever way the trader or
// a chart platform wrote it.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::symbol {

// A canonical symbol and the other names of the same market.
struct SymbolAlias {
  std::string_view symbol;
  std::array<std::string_view, 6> aliases;  // unused slots empty
};

// Consulted in this order; an alias occurs in one row only.
inline constexpr std::array<SymbolAlias, 10> kSymbolAliases = {{
    {"XAUUSDT", {"GOLD", "XAU", "XAUUSD", "GC", "GC1"}},
    {"XAGUSDT", {"SILVER", "XAG", "XAGUSD", "SI", "SI1"}},
    {"XPTUSDT", {"PLATINUM", "XPT", "XPTUSD", "PL1"}},
    {"XPDUSDT", {"PALLADIUM", "XPD", "XPDUSD", "PA1"}},
    {"COPPERUSDT", {"COPPER", "XCUUSD", "HG1"}},
    {"CLUSDT", {"CL", "USOIL", "WTI", "WTIUSD", "CL1"}},
    {"BZUSDT", {"BRENTOIL", "UKOIL", "BRENT", "BCOUSD", "BRN1", "BZ"}},
    {"NATGASUSDT", {"NATGAS", "XNGUSD", "NG1"}},
    {"SPYUSDT", {"SP500", "SPX500", "US500", "ES1", "SPY"}},
    {"QQQUSDT", {"XYZ100", "NDX", "NAS100", "US100", "NQ1", "QQQ"}},
}};

// The canonical symbol of `text` (always ending in "USDT"), or nothing when
// it names no market: trimmed, upper-cased, an exchange prefix before the last
// colon dropped, then ".P" and "!" endings; what is left must be ASCII letters
// and digits. Pure.
std::optional<std::string> symbol_normalisieren(std::string_view text);

}  // namespace korvex::symbol
