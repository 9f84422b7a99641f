#pragma once
// One page of Binance USD-M futures klines turned into candle rows: only
// candles closed at a given moment, with four finite prices.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::optuna_optimizer {

// Open time in whole seconds, then open, high, low and close.
struct Kerze {
  std::int64_t zeit_s = 0;
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
};

// What the paging needs of a page besides its candles.
struct KerzenSeite {
  std::size_t zeilen = 0;           // rows on the page, kept or skipped
  std::int64_t letzte_zeit_ms = 0;  // open time of the last row (0 when it has none as an integer)
};

// Reads `body` (a JSON array of arrays) and appends its closed candles to
// `kerzen`: a row whose open time + `intervall_ms` lies after `jetzt_ms` is
// still open and skipped, so is a row without four finite prices (JSON
// numbers or decimal texts). A body of another shape answers the reader's
// text.
std::expected<KerzenSeite, std::string> kerzen_seite_lesen(std::string_view body, std::int64_t intervall_ms,
                                                           std::int64_t jetzt_ms, std::vector<Kerze>& kerzen);

}  // namespace korvex::optuna_optimizer
