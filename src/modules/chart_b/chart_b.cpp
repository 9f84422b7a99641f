/*
 * Builds the chart page's data as JSON text from Binance candles and the matching trade list. It
 * first fixes the start of the period, then loads candles from an earlier point so that a warm-up
 * lies before it. The rest runs as a continuation once the candles are in: fetch the trades, drop
 * the warm-up candles, merge the trades and write the text. A failure at any step becomes the
 * error of the late answer.
 */
#include "modules/chart_b/chart_b.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "modules/chart_b/chart_daten.hpp"
#include "modules/report/scan_trades.hpp"
#include "modules/symbol/symbol_normalisieren.hpp"

namespace korvex::chart_b {
namespace {

constexpr std::int64_t kSekundenJeTag = 86'400;

}  // namespace

ChartEinstellungen ChartEinstellungen::of_process(Runtime& runtime) {
  return ChartEinstellungen{.kerzen = optuna_optimizer::KerzenEinstellungen::of_process(runtime),
                            .scan_basis = scan_dienst::scan_basis()};
}

// The warm-up is one page of candles. Every timeframe other than "30m" is counted in hours, so
// "30m" reaches back half as far as "1h".
std::int64_t vorlauf_ms(std::string_view timeframe) {
  const std::int64_t kerze_ms = timeframe == "30m" ? 1'800'000 : 3'600'000;
  return optuna_optimizer::kKerzenJeSeite * kerze_ms;
}

std::int64_t zeitraum_beginn_ms(std::int64_t jetzt_s, std::optional<std::uint32_t> tage) {
  // A given number of days is forced into the allowed range, while an absent one takes its own
  // default. With 10 days, if within the limits, and a clock at 1000000 s, the start is (1000000 -
  // 864000) * 1000 = 136000000 ms.
  const std::int64_t tage_ =
      tage ? std::clamp<std::int64_t>(*tage, kTageMindestens, kTageHoechstens) : std::int64_t(kTageOhneAngabe);
  return (jetzt_s - tage_ * kSekundenJeTag) * 1000;
}

SpaeteAntwort<JsonText> chart_b_daten(const ChartEinstellungen& einstellungen, const std::string& symbol,
                                      const std::string& timeframe, const NumberMap& parameter,
                                      std::optional<std::uint32_t> tage) {
  // The normalised form serves the candle request only; the trade list and the page data get the
  // symbol as the caller wrote it.
  auto kanonisch = symbol::symbol_normalisieren(symbol);
  if (!kanonisch) return SpaeteAntwort<JsonText>::sofort(std::unexpected(std::string(kKeinSymbol)));
  const std::int64_t vorlauf = vorlauf_ms(timeframe);
  // Cut to whole seconds, so the start in milliseconds is a multiple of 1000 and converts back to
  // seconds below without loss.
  const std::int64_t jetzt_s = std::max<std::int64_t>(0, einstellungen.kerzen.jetzt_ms()) / 1000;
  const std::int64_t beginn_ms = zeitraum_beginn_ms(jetzt_s, tage);

  auto kerzen = optuna_optimizer::binance_kerzen_laden(einstellungen.kerzen, *kanonisch, timeframe,
                                                       beginn_ms - vorlauf);
  // Runs on a worker once the candles are in: the trade list is asked only
  // then, and only when they came.
  return kerzen.danach([einstellungen, symbol = *kanonisch, timeframe, parameter,
                        beginn_ms](const std::expected<optuna_optimizer::BinanceKerzen, std::string>& geladen)
                           -> std::expected<JsonText, std::string> {
    // By now the calling function may have returned, which is why its arguments were captured by
    // copy.
    if (!geladen) return std::unexpected(geladen.error());
    // An exception from the trade list or the JSON writing is turned into an error text here, so
    // it does not leave the continuation.
    try {
      // Asks from the start of the period, not of the warm-up, so the trades match the candles
      // that are kept.
      auto liste = report::scan_trades_holen(einstellungen.scan_basis, beginn_ms, std::nullopt, symbol, timeframe,
                                             parameter, einstellungen.trades_limit);
      if (!liste) return std::unexpected(std::move(liste.error()));
      ChartDaten daten{.symbol = symbol,
                       .timeframe = timeframe,
                       .kerzen = {},
                       .trades = {},
                       .offen = nullptr,
                       .anfang_der_historie = geladen->anfang_der_historie};
      // The warm-up candles stay behind: the page starts at the period.
      const std::int64_t beginn_s = beginn_ms / 1000;
      const auto& alle = geladen->kerzen;
      const auto ab = std::find_if(alle.begin(), alle.end(), [&](const auto& k) { return k.zeit_s >= beginn_s; });
      daten.kerzen.reserve(std::size_t(alle.end() - ab));
      // The filter is applied again to each candle after the first match, so none from before the
      // period gets through even if the list were out of order. The reserved size is therefore an
      // upper bound.
      std::copy_if(ab, alle.end(), std::back_inserter(daten.kerzen),
                   [&](const auto& k) { return k.zeit_s >= beginn_s; });
      trades_uebernehmen(*liste, beginn_ms, daten);
      return JsonText{chart_daten_text(daten)};
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  });
}

}  // namespace korvex::chart_b
