/*
 * Judges one archived analysis by three figures from its stored report. The row is copied out of
 * the database, its package parsed, the figures handed to the report module for the verdicts, and
 * the result logged and assembled into the answer. Lookups yield null instead of failing, so only
 * the three figures are mandatory; other gaps in the report appear as null in the answer.
 */
#include "modules/propfirm/prop_pruefung.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <utility>

#include "app/app_state.hpp"
#include "app/strict_json.hpp"
#include "db/activity_log.hpp"
#include "db/columns.hpp"
#include "modules/report/kennzahlen.hpp"
#include "modules/scan_archiv/scan_archiv.hpp"

namespace korvex::propfirm {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kZeile = "SELECT name, paket FROM scan_archiv WHERE id = ?1";

// Owned copies of the row's texts, so the lock can be released before the package is parsed.
struct Analyse {
  std::string name;
  std::string paket;
};

// A failed lock answers its own error; an SQL error, a missing row and a column that is no text
// all end in the same `kNichtMehrDa`.
std::expected<Analyse, std::string> analyse_lesen(AppState& state, std::int64_t id) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  auto gelesen = db::catch_sqlite([&]() -> std::optional<Analyse> {
    auto& query = connection.cached(kZeile);
    // The result's strings are built before `reset` leaves scope, so nothing still points into the
    // cached statement's row afterwards.
    db::ResetAfter reset(query);
    query.bind(1, id);
    if (!query.executeStep() || !query.getColumn(0).isText() || !query.getColumn(1).isText()) return std::nullopt;
    return Analyse{query.getColumn(0).getString(), query.getColumn(1).getString()};
  });
  if (!gelesen || !*gelesen) return std::unexpected(std::string(scan_archiv::kNichtMehrDa));
  return std::move(**gelesen);
}

// The member `key`, or null when it is absent or `value` is no object.
const nlohmann::json& nachschlagen(const nlohmann::json& value, std::string_view key) {
  // Static because a reference to it is returned. This lets lookups be chained: without "bericht"
  // the next lookup gets null and answers null again.
  static const nlohmann::json kNull;
  if (!value.is_object()) return kNull;
  auto it = value.find(key);
  return it == value.end() ? kNull : *it;
}

// The reader's text with its place at the end, as every other refusal of a
// package reads: "unexpected '}' … at line 2 column 18".
std::string ort_am_ende(std::string text) {
  static const std::regex kVorne(R"(^parse error at line (\d+), column (\d+): )");
  std::smatch ort;
  if (!std::regex_search(text, ort, kVorne)) return text;
  return ort.suffix().str() + " at line " + ort[1].str() + " column " + ort[2].str();
}

// An empty result keeps a missing figure apart from a stored 0; a number written as text counts as
// missing.
std::optional<double> zahl(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

}  // namespace

std::uint32_t ganze_handelstage(double wert) {
  const double ganz = std::trunc(wert);
  // Negated so that NaN also ends here, as each comparison with it is false.
  if (!(ganz > 0.0)) return 0;
  // Capped before the cast, since converting a double outside the target's range is undefined:
  // 12.9 gives 12, 5000000000 gives 4294967295.
  if (ganz >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(ganz);
}

std::expected<Json, std::string> prop_pruefung_analyse(AppState& state, std::int64_t id,
                                                       const std::optional<std::filesystem::path>& resource_folder) {
  auto analyse = analyse_lesen(state, id);
  if (!analyse) return std::unexpected(std::move(analyse.error()));

  auto paket = strict_json::parse_located(analyse->paket);
  if (!paket) return std::unexpected(ort_am_ende(std::move(paket.error())));
  const auto& bericht = nachschlagen(*paket, "bericht");
  const auto& kennzahlen = nachschlagen(bericht, "kennzahlen");
  const auto schlechtester_tag = zahl(nachschlagen(kennzahlen, "schlechtester_tag"));
  const auto equity_drawdown = zahl(nachschlagen(kennzahlen, "equity_drawdown"));
  const auto handelstage = zahl(nachschlagen(kennzahlen, "handelstage"));
  if (!schlechtester_tag || !equity_drawdown || !handelstage) return std::unexpected(std::string(kOhneBericht));
  // The days are cut to whole ones before judging, and the answer repeats these same figures: a
  // stored 12.7 is judged and shown as 12.
  const PropKennzahlen figures{*schlechtester_tag, *equity_drawdown, ganze_handelstage(*handelstage)};

  auto verdicts = report::prop_firm_verdicts(figures, resource_folder);
  if (!verdicts) return std::unexpected(std::move(verdicts.error()));
  auto& [firmen, stand] = *verdicts;

  // Reached only with verdicts in hand, so a refused check leaves no entry. A firm counts once
  // towards "passed", by its `irgendein_tarif` flag.
  if (auto db = state.db.lock()) {
    const auto bestanden = std::count_if(firmen.begin(), firmen.end(), [](const FirmUrteil& f) { return f.irgendein_tarif; });
    Json parameter = Json::object();
    parameter["name"] = analyse->name;
    parameter["passed"] = bestanden;
    parameter["firms"] = firmen.size();
    db::log_activity(**db, "analysis", "prop_checked", parameter);
  }

  // `ordered_json` keeps the order of insertion, so the order of these assignments is the order of
  // the answer's members.
  Json antwort = Json::object();
  antwort["name"] = analyse->name;
  antwort["symbol"] = nachschlagen(bericht, "symbol");
  antwort["timeframe"] = nachschlagen(bericht, "timeframe");
  Json zahlen = Json::object();
  zahlen["trades"] = nachschlagen(kennzahlen, "trades");
  zahlen["equity_drawdown"] = figures.equity_drawdown;
  zahlen["schlechtester_tag"] = figures.schlechtester_tag;
  zahlen["handelstage"] = figures.handelstage;
  antwort["kennzahlen"] = std::move(zahlen);
  Json ohne_hebel = Json::object();
  ohne_hebel["rendite"] = nachschlagen(nachschlagen(bericht, "ohne_hebel"), "rendite");
  antwort["ohne_hebel"] = std::move(ohne_hebel);
  antwort["prop_firmen"] = firmen;
  antwort["prop_stand"] = std::move(stand);
  return antwort;
}

}  // namespace korvex::propfirm
