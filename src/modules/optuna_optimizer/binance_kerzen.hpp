#pragma once
// Closed Binance USD-M futures candles of one symbol and timeframe from a
// load start up to now, page by page (1500 candles each), with the pauses
// between pages and between tries on timers of the runtime.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/runtime.hpp"
#include "app/spaete_antwort.hpp"
#include "modules/optuna_optimizer/kerzen_seite.hpp"

namespace korvex::optuna_optimizer {

inline constexpr std::int64_t kKerzenJeSeite = 1500;
inline constexpr int kVersuche = 3;
inline constexpr std::string_view kKlinesPfad = "/fapi/v1/klines";
inline constexpr std::string_view kZugangVerweigert = "Binance verweigert den Zugang von diesem Standort aus.";

struct BinanceKerzen {
  std::vector<Kerze> kerzen;
  bool anfang_der_historie = false;  // the symbol's history begins inside the loaded range
};

// `weiter` after `dauer`, without a worker waiting meanwhile.
using Pausieren = std::function<void(std::chrono::milliseconds dauer, std::function<void()> weiter)>;

struct KerzenEinstellungen {
  std::string basis;  // Binance's base address
  std::chrono::milliseconds limit{30'000};
  std::chrono::milliseconds seitenpause{150};
  std::chrono::milliseconds versuchspause{800};  // times the tries made so far
  std::function<std::int64_t()> jetzt_ms;        // milliseconds since the epoch
  Pausieren pausieren;

  // This process's Binance address and system clock, pauses on `runtime`.
  static KerzenEinstellungen of_process(Runtime& runtime);
};

// The interval of "30m" or "1h" (exact text) in milliseconds.
std::optional<std::int64_t> intervall_ms(std::string_view timeframe);

// "/fapi/v1/klines?symbol=…&interval=…&startTime=…&limit=1500".
std::string klines_ziel(std::string_view symbol, std::string_view timeframe, std::int64_t start_ms);

// The candles of `symbol` (canonical) on `timeframe` from `ladebeginn_ms`,
// or the first German error text. The first request is sent on the calling
// thread; later pages follow on the worker pool after their pauses. Paging
// stops at a page of fewer than 1500 rows, at a cursor that does not move on,
// and after as many pages as the range can fill plus two.
SpaeteAntwort<BinanceKerzen> binance_kerzen_laden(const KerzenEinstellungen& einstellungen, std::string symbol,
                                                  std::string timeframe, std::int64_t ladebeginn_ms);

}  // namespace korvex::optuna_optimizer
