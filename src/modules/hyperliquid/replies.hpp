#pragma once
// Readers of two kinds of Hyperliquid info reply, and the short form of an
// address. None of them fails: malformed replies give nothing, 0 or the
// documented defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "modules/hyperliquid/info_request.hpp"

namespace korvex::hyperliquid {

// One coin of a "meta" reply's `universe`.
struct UniverseEntry {
  std::string name;
  std::uint32_t max_leverage = 0;
  bool delisted = false;
  bool isolated_only = false;
};

// One open position of a "clearinghouseState" reply's `assetPositions`.
struct AssetPosition {
  std::string coin;
  std::string side;  // "Long" or "Short"
  double size = 0;
  double entry_price = 0;
  double mark_price = 0;
  double unrealized_pnl = 0;
  double leverage = 0;
  double margin_used = 0;
  std::optional<double> liquidation_price;
  double return_on_equity_pct = 0;
  double position_value = 0;
};

// The first `universe` entry whose `name` equals `coin` without its
// surrounding white space; nothing when there is none or no list.
std::optional<UniverseEntry> parse_universe(const Json& meta, std::string_view coin);

// The position of one `assetPositions` element; nothing without a `position`
// object or when the size is below 1e-9 (no open position).
std::optional<AssetPosition> parse_asset_positions(const Json& element);

// A number of a reply: JSON numbers as they are, texts parsed as floating
// point; anything else, an unparsable text or a missing key gives 0.
double reply_number(const Json& object, std::string_view key);

// More than 11 characters: the first 6, "…" and the last 4; else unchanged.
// The trade import stores this form, so it must not change.
std::string short_address(std::string_view address);

}  // namespace korvex::hyperliquid
