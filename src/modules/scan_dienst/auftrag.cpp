/*
 * Reads the settings of a search run, checks them against fixed limits and builds the JSON order
 * for the scan service. OptunaConfig::read settles only the types; the limits are checked by
 * optuna_config_pruefen, which also answers the timeframes with the default list filled in. That
 * list fits start_body, and its length fits erwartete_gesamtzahl. The functions share no state,
 * and the current time is passed in, so the same input gives the same result.
 */
#include "modules/scan_dienst/auftrag.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>

#include "app/argument_reader.hpp"
#include "app/strict_json.hpp"
#include "modules/engine/zeitrahmen.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::scan_dienst {
namespace {

using namespace argument_detail;

constexpr std::string_view kRecord = "struct OptunaConfig";

std::expected<std::vector<std::string>, std::string> read_texts(const nlohmann::json& v) {
  return strict_json::read_list(v, read_text);
}

std::expected<std::optional<std::string>, std::string> read_optional_text(const nlohmann::json& v) {
  return read_json_value<std::optional<std::string>>(v);
}

std::expected<std::optional<nlohmann::json>, std::string> read_any(const nlohmann::json& v) {
  // Null counts as absent; any other value is copied without looking at its form.
  if (v.is_null()) return std::optional<nlohmann::json>{};
  return std::optional<nlohmann::json>{v};
}

// Digits only, at least `least` and at most `most` of them.
std::optional<int> zahl(std::string_view text, std::size_t least, std::size_t most) {
  // The callers ask for at least one digit, so text[0] below exists, and for at most four, so the
  // value fits an int.
  if (text.size() < least || text.size() > most) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts a leading minus, which the digit check refuses; the end check refuses
  // trailing characters, so "3x" and "-3" both give nothing.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isdigit(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  return value;
}

// "%Y-%m-%d" as a calendar day, nothing before or after it.
std::optional<std::chrono::sys_days> tag_lesen(std::string_view text) {
  // The search starts at the second character, so a leading minus is not taken for a separator; it
  // stays in the year part, where zahl refuses it.
  const auto first = text.find('-', 1);
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto jahr = zahl(text.substr(0, first), 1, 4);
  auto monat = zahl(text.substr(first + 1, second - first - 1), 1, 2);
  auto tag = zahl(text.substr(second + 1), 1, 2);
  if (!jahr || !monat || !tag) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(*jahr), std::chrono::month(static_cast<unsigned>(*monat)),
                                        std::chrono::day(static_cast<unsigned>(*tag))};
  // Three numbers need not form a real day: "2025-02-30" is refused here, while "2025-3-7" passes
  // without leading zeros.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd);
}

}  // namespace

std::expected<OptunaConfig, std::string> OptunaConfig::read(const nlohmann::json& value) {
  OptunaConfig c;
  auto fields = strict_json::RecordReader::open(value, kRecord, strict_json::Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  // The chain is in the order of the array form. Only symbol is required; a defaulted member that
  // is missing keeps the value the struct starts with. Errors surface at finish.
  fields->required("symbol", c.symbol, read_text)
      .defaulted("timeframes", c.timeframes, read_texts)
      .defaulted("train_pct", c.train_pct, read_f64)
      .defaulted("trials", c.trials, read_u32)
      .defaulted("min_trades", c.min_trades, read_u32)
      .defaulted("seed", c.seed, read_u64)
      .defaulted("date_from", c.date_from, read_optional_text)
      .defaulted("date_to", c.date_to, read_optional_text)
      .defaulted("search_space", c.search_space, read_any)
      .defaulted("use_mtf", c.use_mtf, read_bool)
      .defaulted("min_win_rate", c.min_win_rate, read_f64)
      .defaulted("seed_count", c.seed_count, read_u32)
      .defaulted("candidates", c.candidates, read_u32);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return c;
}

// The checks run in a fixed order and the first one that fails gives the message, so a caller sees
// one problem at a time.
std::expected<std::vector<std::string>, std::string> optuna_config_pruefen(const OptunaConfig& c) {
  if (platform::trim_white_space(c.symbol).empty()) return std::unexpected(std::string("Kein Asset angegeben."));
  // The condition is written as a negated range so that NaN, for which both comparisons are false,
  // is refused as well. Both limits are allowed.
  if (!(c.train_pct >= 0.6 && c.train_pct <= 0.7))
    return std::unexpected(fmt::format(
        "Die Aufteilung muss zwischen 60 und 70 % Training liegen (Vorgabe), eingestellt sind {:.0f} %.",
        c.train_pct * 100));
  if (c.min_trades < 60)
    return std::unexpected(fmt::format(
        "Weniger als 60 Trades sind statistisch nicht belastbar (Vorgabe); eingestellt sind {}.", c.min_trades));
  if (c.trials < 10 || c.trials > 2000)
    return std::unexpected(std::string("Die Zahl der Versuche muss zwischen 10 und 2000 liegen."));
  std::vector<std::string> liste = c.timeframes;
  // An empty selection means every timeframe the engine lists; those names then pass through the
  // same lookup as chosen ones.
  if (liste.empty())
    for (const auto& z : engine::ZEITRAHMEN) liste.emplace_back(z.name);
  for (const auto& name : liste)
    if (!engine::naechst_hoeherer_zeitrahmen(name))
      return std::unexpected(fmt::format("Unbekannter Zeitrahmen „{}“.", name));
  return liste;
}

// Counts the days from date_from to now_s, which is in seconds. A missing, unreadable or future
// date falls back to 365 days, as does one that equals now_s.
std::uint32_t tage_zurueck(const std::optional<std::string>& date_from, std::int64_t now_s) {
  constexpr std::uint32_t kOhneDatum = 365;
  if (!date_from) return kOhneDatum;
  const auto tag = tag_lesen(*date_from);
  if (!tag) return kOhneDatum;
  const std::int64_t beginn = std::chrono::duration_cast<std::chrono::seconds>(tag->time_since_epoch()).count();
  if (beginn >= now_s) return kOhneDatum;
  // The division drops a started day. The clamp is applied before the two extra days, so results
  // lie between 30 and 2400: 10 days give 30, 100 give 102 and 3000 give 2400.
  const std::int64_t tage = (now_s - beginn) / 86400;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(tage, 28, 2398) + 2);
}

// A seed count of 0 counts as one run. With 3 seeds, 100 trials and 2 timeframes the total is 600.
std::uint32_t erwartete_gesamtzahl(const OptunaConfig& c, std::size_t timeframe_count) {
  const std::uint32_t seeds = c.seed_count == 0 ? 1 : c.seed_count;
  return seeds * c.trials * static_cast<std::uint32_t>(timeframe_count);
}

// The timeframes come from the parameter and not from the config, whose own list may be empty to
// mean the default. The symbol is trimmed here because the check trims only for its test and
// leaves the config unchanged.
nlohmann::ordered_json start_body(const OptunaConfig& c, const std::vector<std::string>& timeframes,
                                  std::uint32_t days) {
  nlohmann::ordered_json auftrag = nlohmann::ordered_json::object();
  auftrag["symbol"] = std::string(platform::trim_white_space(c.symbol));
  auftrag["timeframes"] = timeframes;
  auftrag["days"] = days;
  auftrag["train_pct"] = c.train_pct;
  auftrag["trials"] = c.trials;
  auftrag["min_trades"] = c.min_trades;
  auftrag["min_win_rate"] = c.min_win_rate;
  auftrag["seed"] = c.seed;
  // A missing date is sent as an explicit null, so both date members are present in every order.
  auftrag["date_from"] = c.date_from ? nlohmann::ordered_json(*c.date_from) : nullptr;
  auftrag["date_to"] = c.date_to ? nlohmann::ordered_json(*c.date_to) : nullptr;
  return {{"auftrag", std::move(auftrag)}};
}

}  // namespace korvex::scan_dienst
