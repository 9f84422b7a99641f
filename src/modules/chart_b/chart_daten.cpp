/*
 * Moves the chart's record between two JSON forms: the trade list's reply is filtered into
 * `ChartDaten`, and the finished record is appended piece by piece to a single string. Candle
 * numbers go straight into the text, while trades and the open trade remain JSON values that are
 * written out unchanged. The caller has to take over the trades before it asks for the text.
 */
#include "modules/chart_b/chart_daten.hpp"

#include <limits>

#include "app/json_text.hpp"

namespace korvex::chart_b {
namespace {

// The unsigned test must come first, because nlohmann also reports unsigned numbers as integers.
// An unsigned value above the signed maximum gives 0 instead of wrapping to a negative time;
// fractions and texts give 0 too.
std::int64_t eingestiegen(const scan_dienst::Json& trade) {
  if (!trade.is_object()) return 0;
  const auto it = trade.find("eingestiegen");
  if (it == trade.end()) return 0;
  if (it->is_number_unsigned())
    return it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(it->get<std::uint64_t>())
               : 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

}  // namespace

std::string chart_daten_text(const ChartDaten& daten) {
  std::string out;
  // A row is at most five numbers of some twenty bytes each.
  out.reserve(128 + daten.kerzen.size() * 96);
  out += "{\"symbol\":";
  json_text::string(out, daten.symbol);
  out += ",\"timeframe\":";
  json_text::string(out, daten.timeframe);
  out += ",\"kerzen\":[";
  bool erste = true;
  for (const auto& k : daten.kerzen) {
    if (!erste) out += ',';
    erste = false;
    out += '[';
    json_text::integer(out, k.zeit_s);
    for (double preis : {k.open, k.high, k.low, k.close}) {
      out += ',';
      json_text::number(out, preis);
    }
    out += ']';
  }
  out += "],\"trades\":[";
  erste = true;
  for (const auto& trade : daten.trades) {
    if (!erste) out += ',';
    erste = false;
    json_text::value(out, trade);
  }
  out += "],\"offen\":";
  json_text::value(out, daten.offen);
  out += ",\"anfang_der_historie\":";
  out += daten.anfang_der_historie ? "true" : "false";
  out += '}';
  return out;
}

// Appends to `daten.trades` without clearing it, and leaves `offen` as it was when the reply has
// none, so the caller passes a fresh record.
void trades_uebernehmen(const scan_dienst::Json& liste, std::int64_t beginn_ms, ChartDaten& daten) {
  if (liste.is_object()) {
    if (const auto it = liste.find("trades"); it != liste.end() && it->is_array())
      for (const auto& trade : *it)
        if (eingestiegen(trade) >= beginn_ms) daten.trades.push_back(trade);
    if (const auto it = liste.find("offen"); it != liste.end()) daten.offen = *it;
  }
}

}  // namespace korvex::chart_b
