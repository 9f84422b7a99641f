/*
 * Picks single values out of loosely shaped reply JSON without throwing on missing or wrongly
 * typed members. Lookups go through member, which yields a pointer or null, and numbers through
 * number_value, which takes JSON numbers and numeric texts alike. The two parsers build their
 * structs on these helpers and keep a field's default when its member is unusable. Shortening an
 * address is separate and works on plain text.
 */
#include "modules/hyperliquid/replies.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/utf8_text.hpp"

namespace korvex::hyperliquid {

namespace {

constexpr double kNoPosition = 0.000000001;

// A whole text read as a floating-point number.
std::optional<double> parse_number_text(std::string_view text) {
  // from_chars accepts a minus sign but no plus, so "+1.5" is read as "1.5".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Requiring the end to be reached refuses "12abc", which from_chars alone would read as 12. A
  // value out of range is refused too.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> number_value(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return parse_number_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

// The pointer leads into `object` and is valid only while that lives unchanged. A key holding JSON
// null gives a non-null pointer, so callers still check the type.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

double reply_number(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return 0;
  return number_value(*value).value_or(0);
}

std::optional<UniverseEntry> parse_universe(const Json& meta, std::string_view coin) {
  const Json* universe = member(meta, "universe");
  if (!universe || !universe->is_array()) return std::nullopt;
  const std::string_view wanted = platform::trim_white_space(coin);
  for (const Json& entry : *universe) {
    const Json* name = member(entry, "name");
    if (!name || !name->is_string() || name->get_ref<const std::string&>() != wanted) continue;
    UniverseEntry found;
    found.name = name->get<std::string>();
    // is_number_integer holds for signed and unsigned values, but not for 20.0, which leaves the
    // leverage at 0.
    if (const Json* lev = member(entry, "maxLeverage"); lev && lev->is_number_integer()) {
      // A negative or oversized value is no valid leverage.
      if (lev->is_number_unsigned() && lev->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
        found.max_leverage = static_cast<std::uint32_t>(lev->get<std::uint64_t>());
    }
    if (const Json* delisted = member(entry, "isDelisted"); delisted && delisted->is_boolean())
      found.delisted = delisted->get<bool>();
    const Json* only_isolated = member(entry, "onlyIsolated");
    const Json* margin_mode = member(entry, "marginMode");
    // A true onlyIsolated decides alone; when it is false, missing or no boolean, marginMode is
    // asked.
    if (only_isolated && only_isolated->is_boolean() && only_isolated->get<bool>()) {
      found.isolated_only = true;
    } else if (margin_mode && margin_mode->is_string()) {
      const auto& mode = margin_mode->get_ref<const std::string&>();
      found.isolated_only = mode == "noCross" || mode == "strictIsolated";
    }
    return found;
  }
  return std::nullopt;
}

std::optional<AssetPosition> parse_asset_positions(const Json& element) {
  const Json* position = member(element, "position");
  if (!position || !position->is_object()) return std::nullopt;
  const double signed_size = reply_number(*position, "szi");
  // A missing or unreadable szi arrives as 0 and ends here too, which also keeps the division for
  // the mark price away from zero.
  if (std::abs(signed_size) < kNoPosition) return std::nullopt;

  AssetPosition p;
  const Json* coin = member(*position, "coin");
  p.coin = coin && coin->is_string() ? coin->get<std::string>() : "?";
  // The sign carries the side: szi "-2.5" becomes "Short" with size 2.5.
  p.side = signed_size > 0 ? "Long" : "Short";
  p.size = std::abs(signed_size);
  p.entry_price = reply_number(*position, "entryPx");
  p.position_value = reply_number(*position, "positionValue");
  // Derived from the value: 5000 over a size of 2.5 gives 2000.
  p.mark_price = p.position_value / p.size;
  p.unrealized_pnl = reply_number(*position, "unrealizedPnl");
  if (const Json* leverage = member(*position, "leverage")) p.leverage = reply_number(*leverage, "value");
  p.margin_used = reply_number(*position, "marginUsed");
  // Read with number_value rather than reply_number, so a null price stays empty instead of
  // turning into 0.
  if (const Json* liquidation = member(*position, "liquidationPx")) p.liquidation_price = number_value(*liquidation);
  // The reply holds a fraction: 0.125 becomes 12.5 percent.
  p.return_on_equity_pct = reply_number(*position, "returnOnEquity") * 100;
  return p;
}

std::string short_address(std::string_view address) {
  // Counted in characters, so a multi-byte character is never cut.
  std::size_t characters = platform::character_count(address);
  if (characters <= 11) return std::string(address);
  const std::string_view head = platform::utf8_prefix(address, 6);
  // The loop drops one character per turn until four remain: with 42 characters it runs 38 times.
  std::string_view tail = address;
  while (characters-- > 4) tail = tail.substr(platform::utf8_prefix(tail, 1).size());
  return std::string(head) + "\u2026" + std::string(tail);
}

}  // namespace korvex::hyperliquid
