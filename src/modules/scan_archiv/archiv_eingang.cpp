/*
 * Reads one analysis to be saved from JSON, as an object or as an array, and answers either the
 * filled struct or the reader's error text.
 */
#include "modules/scan_archiv/archiv_eingang.hpp"

#include "app/argument_reader.hpp"
#include "app/strict_json.hpp"

namespace korvex::scan_archiv {

std::expected<ArchivEingang, std::string> ArchivEingang::read(const nlohmann::json& value) {
  using namespace argument_detail;
  ArchivEingang e;
  auto fields = strict_json::RecordReader::open(value, "struct ArchivEingang", strict_json::Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  // The chain follows the declared order, which gives each value its place in the array form. Only
  // name and paket must be present; blank texts pass here and are refused when
  // scan_archiv_speichern trims them.
  fields->required("name", e.name, read_text)
      .optional("symbol", e.symbol, read_text)
      .optional("timeframe", e.timeframe, read_text)
      .optional("von", e.von, read_text)
      .optional("bis", e.bis, read_text)
      .optional("rendite", e.rendite, read_f64)
      .optional("profit_factor", e.profit_factor, read_f64)
      .optional("trades", e.trades, read_i64)
      .optional("exkursion", e.exkursion, read_f64)
      .optional("max_hebel", e.max_hebel, read_f64)
      .optional("endkapital", e.endkapital, read_f64)
      .required("paket", e.paket, read_text);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return e;
}

}  // namespace korvex::scan_archiv
