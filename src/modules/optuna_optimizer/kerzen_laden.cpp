/*
 * Sends a normalised symbol with its timeframes to the scan service and turns the reply into
 * status rows for the page. The JSON is read leniently: a member of the wrong kind falls back to a
 * default instead of failing the load. Only an invalid symbol or a failed request is an error, and
 * neither leaves an activity entry.
 */
#include "modules/optuna_optimizer/kerzen_laden.hpp"

#include <chrono>
#include <limits>
#include <type_traits>

#include "app/app_state.hpp"
#include "app/json_members.hpp"
#include "app/utc_time.hpp"
#include "db/activity_log.hpp"
#include "modules/engine/zeitrahmen.hpp"
#include "modules/scan_dienst/scan_dienst.hpp"
#include "modules/symbol/symbol_normalisieren.hpp"

namespace korvex::optuna_optimizer {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::chrono::seconds kZeitlimit{120};
constexpr double kSekundenJeTag = 86'400.0;

const Json& member(const Json& object, std::string_view key) {
  // Static, so the returned reference stays valid after the call. A found member is a reference
  // into `object`, which must outlive its use.
  static const Json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// Whole numbers only: a fraction, or a value outside the range, is "another kind".
template <class T>
T ganzzahl_oder_null(const Json& value) {
  // Must come before the signed case: the library reports unsigned values as integers too, and one
  // above the signed range would turn negative there. A value that does not fit becomes 0, not the
  // maximum: 4294967296 read as 32-bit gives 0.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()) ? static_cast<T>(n) : T{0};
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return T{0};
    // Compiled out for a signed 64-bit target, which holds every value that reaches this point.
    if constexpr (sizeof(T) < sizeof(std::int64_t) || std::is_unsigned_v<T>) {
      if (n > static_cast<std::int64_t>(std::numeric_limits<T>::max())) return T{0};
    }
    return static_cast<T>(n);
  }
  return T{0};
}

}  // namespace

void to_json(Json& out, const CandleStatus& row) {
  JsonMembers(out, 10)
      .add("timeframe", row.timeframe)
      .add("mtf", row.mtf)
      .add("symbol", row.symbol)
      .add("candles", row.candles)
      .add("days", row.days)
      .add("first_time", row.first_time)
      .add("last_time", row.last_time)
      .add("end_of_history", row.end_of_history)
      .add("enough", row.enough)
      .add("stored_at", row.stored_at);
}

CandleStatus candle_status_aus(const Json& entry, std::string_view kanonisch, bool use_mtf, std::uint32_t tage) {
  CandleStatus row;
  if (const auto& tf = member(entry, "timeframe"); tf.is_string()) row.timeframe = tf.get<std::string>();
  row.mtf = kKeinMtf;
  // Derived from the row's own timeframe, so that has to be filled in first; the dash stays when
  // no higher one exists.
  if (use_mtf) {
    if (auto hoeher = engine::naechst_hoeherer_zeitrahmen(row.timeframe)) row.mtf = *hoeher;
  }
  row.symbol = "BINANCE:" + std::string(kanonisch) + ".P";
  row.candles = ganzzahl_oder_null<std::uint32_t>(member(entry, "candles"));
  const auto erste = ganzzahl_oder_null<std::int64_t>(member(entry, "first_time"));
  const auto letzte = ganzzahl_oder_null<std::int64_t>(member(entry, "last_time"));
  // The difference of two 64-bit counts need not fit in 64 bits; then as floats.
  std::int64_t spanne = 0;
  const double sekunden = __builtin_sub_overflow(letzte, erste, &spanne)
                              ? static_cast<double>(letzte) - static_cast<double>(erste)
                              : static_cast<double>(spanne);
  row.days = sekunden / kSekundenJeTag;
  row.first_time = iso_utc_sekunden(erste);
  row.last_time = iso_utc_sekunden(letzte);
  if (const auto& ende = member(entry, "end_of_history"); ende.is_boolean()) row.end_of_history = ende.get<bool>();
  // Measured by the time between first and last candle, not by their count. A span of 31,536,000 s
  // is exactly 365 days and enough for 365; one hour less gives about 364.96 and is not.
  row.enough = row.days >= static_cast<double>(tage);
  return row;
}

std::expected<std::vector<CandleStatus>, std::string> load_candles_from_binance(
    AppState& state, std::string_view scan_basis, std::string_view symbol, const std::vector<std::string>& timeframes,
    std::optional<std::uint32_t> days, std::optional<bool> use_mtf) {
  const auto kanonisch = symbol::symbol_normalisieren(symbol);
  if (!kanonisch) return std::unexpected(std::string(kKeinSymbol));
  // The default applies only to an absent value; an explicit 0 is sent as 0.
  const std::uint32_t tage = days.value_or(kStandardTage);
  const bool mtf = use_mtf.value_or(false);

  Json body = Json::object();
  body["symbol"] = *kanonisch;
  body["timeframes"] = timeframes;
  body["days"] = tage;
  auto reply = scan_dienst::scan_dienst_anfrage(scan_basis, "/kerzen", std::move(body), kZeitlimit);
  if (!reply) return std::unexpected(std::move(reply.error()));

  std::vector<CandleStatus> rows;
  // A reply without a usable list gives an empty result, not an error.
  if (const auto& kerzen = member(*reply, "kerzen"); kerzen.is_array()) {
    rows.reserve(kerzen.size());
    for (const auto& entry : kerzen) rows.push_back(candle_status_aus(entry, *kanonisch, mtf, tage));
  }

  // Locked only after the reply is in, so a request that may take up to 120 seconds does not hold
  // up other users of the database.
  if (auto db = state.db.lock()) {
    Json parameter = Json::object();
    parameter["symbol"] = *kanonisch;
    parameter["count"] = rows.size();
    db::log_activity(**db, "analysis", "binance_candles", parameter);
  }
  return rows;
}

}  // namespace korvex::optuna_optimizer
