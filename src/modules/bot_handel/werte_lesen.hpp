#pragma once
// JSON values of the exchange's fill and funding entries read as column
// values. Amounts stay the exchange's own text.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::bot_handel {

using Json = nlohmann::ordered_json;  // `roh` keeps the members in their arrival order

// A signed 64-bit integer: an integer number that fits, or a trimmed text of
// decimal digits with at most one leading sign that fits. Floating-point
// numbers and everything else give nothing.
std::optional<std::int64_t> ganzzahl_lesen(const Json& value);

// An amount text: a number as its JSON text (shortest round-trip form for
// non-integers), or a trimmed text that reads as a floating-point number
// (inf and nan included, kept as written). Everything else gives nothing.
std::optional<std::string> betrag_lesen(const Json& value);

// The member `key` of an object when it is a JSON text, trimmed.
std::optional<std::string> text_lesen(const Json& entry, std::string_view key);

// The member `key` of an object, or nullptr when absent (or not an object).
const Json* member(const Json& entry, std::string_view key);

}  // namespace korvex::bot_handel
