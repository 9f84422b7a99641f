/*
 * Reads the engine's trade list from JSON into structs, from the inside out: single trades, lists
 * of them, the optional comparison, then the whole answer. Each record reader opens the value,
 * names its members in a chain and learns from finish whether any was refused, so a struct is
 * handed out only after finish has succeeded. The text entry point runs the same reader on the
 * parsed document.
 */
#include "modules/report/trade_liste.hpp"

#include "app/argument_reader.hpp"
#include "app/strict_json.hpp"

namespace korvex::report {
namespace {

using nlohmann::json;
using strict_json::Forms;
using strict_json::RecordReader;
namespace arg = argument_detail;

// A text member where null counts as missing.
std::expected<std::optional<std::string>, std::string> text_or_null(const json& value) {
  // Null is caught before read_text sees it, so null and a missing member both end as an empty
  // optional, while other values must pass as text.
  if (value.is_null()) return std::optional<std::string>();
  auto text = arg::read_text(value);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

std::expected<Trade, std::string> read_trade(const json& value) {
  auto fields = RecordReader::open(value, "struct Trade", Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  Trade trade;
  // The order of this chain is the order of the array form, for example [0.02, 15.0, 0.01, 1000,
  // 2000, "Long"]. Only an object can leave out wert, since required members follow it.
  fields->required("rendite", trade.rendite, arg::read_f64)
      .defaulted("wert", trade.wert, arg::read_f64)
      .required("exkursion", trade.exkursion, arg::read_f64)
      .required("eingestiegen", trade.eingestiegen, arg::read_i64)
      .required("ausgestiegen", trade.ausgestiegen, arg::read_i64)
      .required("richtung", trade.richtung, arg::read_text);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return trade;
}

std::expected<std::vector<Trade>, std::string> read_trades(const json& value) {
  return strict_json::read_list(value, read_trade);
}

std::expected<VergleichRoh, std::string> read_vergleich(const json& value) {
  auto fields = RecordReader::open(value, "struct VergleichRoh", Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  VergleichRoh vergleich;
  // A comparison without trades is valid and keeps an empty list, but it must name its source.
  fields->required("source", vergleich.source, arg::read_text).defaulted("trades", vergleich.trades, read_trades);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return vergleich;
}

std::expected<std::optional<VergleichRoh>, std::string> vergleich_or_null(const json& value) {
  // Null stands for no comparison at all; a comparison that is present but malformed fails the
  // whole answer.
  if (value.is_null()) return std::optional<VergleichRoh>();
  auto vergleich = read_vergleich(value);
  if (!vergleich) return std::unexpected(std::move(vergleich.error()));
  return std::optional<VergleichRoh>(std::move(*vergleich));
}

}  // namespace

std::expected<TradesAntwort, std::string> read_trades_antwort(const json& value) {
  auto fields = RecordReader::open(value, "struct TradesAntwort", Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  TradesAntwort antwort;
  // Every member has a default, so an array may end anywhere.
  fields->defaulted("study", antwort.study, text_or_null)
      .defaulted("source", antwort.source, text_or_null)
      .defaulted("currency", antwort.currency, text_or_null)
      .defaulted("trades", antwort.trades, read_trades)
      .defaulted("vergleich", antwort.vergleich, vergleich_or_null);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return antwort;
}

std::expected<TradesAntwort, std::string> read_trades_antwort_text(std::string_view text) {
  return strict_json::read_document(text, read_trades_antwort);
}

}  // namespace korvex::report
