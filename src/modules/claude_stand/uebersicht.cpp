// The overview's record, the set-up checklist and the registration refresh.
#include "modules/claude_stand/uebersicht.hpp"

#include <algorithm>
#include <chrono>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "config/setup_flags.hpp"
#include "db/columns.hpp"
#include "modules/vps_client/bot_status.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::claude_stand {
namespace {

constexpr std::string_view kRecord = "bot_instances";
constexpr std::uint64_t kAbstandSekunden = 60;

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// One row of kUebersichtBots; the fields stand in the order of its columns, which read_bot_rows
// addresses by index 0 to 4.
struct BotZeile {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> symbol;
  std::optional<std::string> signal_symbol;
  std::optional<std::string> signal_timeframe;
};

std::vector<BotZeile> read_bot_rows(db::Connection& connection) {
  std::vector<BotZeile> rows;
  // Two layers of error handling: the inner catch covers the column reads of one row, while a
  // failing prepare or step leaves the loop and ends up in the result of catch_sqlite.
  auto read = db::catch_sqlite([&] {
    auto& query = connection.cached(kUebersichtBots);
    // The statement is cached on the connection and outlives this call, so it has to be reset on
    // every way out, an exception included.
    db::ResetAfter reset(query);
    while (query.executeStep()) {
      try {
        BotZeile row;
        row.id = db::integer_column(query, 0, kRecord);
        row.name = db::text_column(query, 1, kRecord);
        row.symbol = db::optional_text_column(query, 2, kRecord);
        row.signal_symbol = db::optional_text_column(query, 3, kRecord);
        row.signal_timeframe = db::optional_text_column(query, 4, kRecord);
        rows.push_back(std::move(row));
      } catch (const std::exception&) {
        // a row that does not read is left out
      }
    }
  });
  // Rows gathered before the failure are dropped, so the caller gets an empty list rather than a
  // partial one.
  if (!read) return {};
  return rows;
}

// The view points into the optional's own string and is valid only as long as that string lives
// unchanged.
std::string_view trimmed(const std::optional<std::string>& text) {
  return text ? platform::trim_white_space(*text) : std::string_view();
}

// Blank texts count as absent. The coin comes from the traded symbol, else from the signal symbol,
// else it is the bot's name, which is taken as it stands and not cut by coin_of_symbol.
UebersichtBot uebersicht_bot(db::Connection& connection, const BotZeile& row) {
  UebersichtBot bot;
  bot.id = row.id;
  bot.name = row.name;
  if (!trimmed(row.symbol).empty()) bot.coin = coin_of_symbol(*row.symbol);
  else if (!trimmed(row.signal_symbol).empty()) bot.coin = coin_of_symbol(*row.signal_symbol);
  else bot.coin = row.name;
  if (const auto signal = trimmed(row.signal_symbol); !signal.empty())
    bot.signal = asset_label(signal, row.signal_timeframe.value_or(""));
  bot.gestartet = config::read_setting_value(connection, config::bot_gestartet_key(row.id)) == Tristand::ja;
  // Both directions must be stored as yes; an unset flag, or one direction alone, gives false.
  bot.alarme = config::read_setting_value(connection, config::alarm_key(row.id, "LONG")) == Tristand::ja &&
               config::read_setting_value(connection, config::alarm_key(row.id, "SHORT")) == Tristand::ja;
  // This key carries no bot id, so one setting decides the value for the whole list.
  bot.ueberwacht = config::read_setting_value(connection, config::kWaechterAktiv) == Tristand::ja;
  return bot;
}

// A step is done exactly when nothing is missing. The test must come before fehlt is moved into
// the step.
Schritt plan_schritt(std::uint8_t nr, std::string_view id, std::optional<std::string> fehlt) {
  const bool erledigt = !fehlt;
  return Schritt{.nr = nr, .id = std::string(id), .erledigt = erledigt, .fehlt = std::move(fehlt),
                 .empfohlen = false, .teil = "bot", .ruhend = false};
}

WegStand weg_stand(const AppStand& stand, std::vector<Schritt> schritte) {
  return WegStand{.schritte = std::move(schritte), .lage = stand.weg.lage, .asset = stand.weg.asset,
                  .quelle = stand.weg.quelle};
}

// Builds the plan from one of two sources: while the route leads to a first or further bot, its
// own "bot" steps are copied; otherwise a fresh list of steps 7 to 12 is made.
NaechsterBot naechster_bot(const AppStand& stand, const std::vector<Schritt>& schritte,
                           const std::optional<LetzterBericht>& bericht) {
  NaechsterBot naechster;
  if (stand.weg.lage == "erster" || stand.weg.lage == "weiterer") {
    for (const auto& s : schritte)
      if (s.teil == "bot") naechster.schritte.push_back(s);
    // The coin is cut from the report's raw asset, while asset below is the route's finished
    // label, which may carry a timeframe.
    if (bericht) naechster.coin = coin_of_symbol(bericht->asset);
    naechster.asset = stand.weg.asset;
    naechster.quelle = stand.weg.quelle;
    // A route towards a new bot has an asset only once a report exists, so its presence marks the
    // plan as begun.
    naechster.begonnen = stand.weg.asset.has_value();
    return naechster;
  }
  // The route is about an existing bot: the plan is for one more.
  naechster.schritte = {plan_schritt(7, "strategie", "bericht"),
                        plan_schritt(8, "konto", konto_hindernis(stand.konto_lage)),
                        plan_schritt(9, "bot", "bot"),
                        plan_schritt(10, "start", "start"),
                        plan_schritt(11, "waechter", "bot"),
                        plan_schritt(12, "alarm", "alarm")};
  // Coin, asset, source and begonnen keep their defaults here. In this list only the "konto" step
  // can already be done, namely when konto_hindernis finds a free, complete account.
  return naechster;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const WegStand& weg) {
  json = nlohmann::ordered_json::object();
  json["schritte"] = weg.schritte;
  json["lage"] = weg.lage;
  json["asset"] = text_or_null(weg.asset);
  json["quelle"] = weg.quelle;
}

void to_json(nlohmann::ordered_json& json, const UebersichtBot& bot) {
  json = nlohmann::ordered_json::object();
  json["id"] = bot.id;
  json["name"] = bot.name;
  json["coin"] = bot.coin;
  json["signal"] = text_or_null(bot.signal);
  json["gestartet"] = bot.gestartet;
  json["alarme"] = bot.alarme;
  json["ueberwacht"] = bot.ueberwacht;
}

void to_json(nlohmann::ordered_json& json, const NaechsterBot& naechster) {
  json = nlohmann::ordered_json::object();
  json["schritte"] = naechster.schritte;
  json["coin"] = text_or_null(naechster.coin);
  json["asset"] = text_or_null(naechster.asset);
  json["quelle"] = naechster.quelle;
  json["begonnen"] = naechster.begonnen;
}

void to_json(nlohmann::ordered_json& json, const UebersichtStand& stand) {
  json = nlohmann::ordered_json::object();
  json["weg"] = stand.weg;
  json["bots"] = stand.bots;
  json["naechster"] = stand.naechster;
}

std::int64_t AlarmAbgleich::system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// With a last refresh at 1000, a call at 1059 is refused and one at 1060 is due and stores 1060.
// The stored time starts at 0, so the first call on a real clock is due.
bool AlarmAbgleich::faellig() {
  const auto gelesen = uhr_();
  // A zero or negative reading becomes 0; a negative one would otherwise turn into a huge unsigned
  // number.
  const std::uint64_t jetzt = gelesen > 0 ? static_cast<std::uint64_t>(gelesen) : 0;
  const auto zuletzt = zuletzt_.load(std::memory_order_relaxed);
  // Without the comparison the unsigned subtraction would wrap and make the refresh due at once.
  const std::uint64_t vergangen = jetzt >= zuletzt ? jetzt - zuletzt : 0;  // a clock that went back counts 0
  if (vergangen < kAbstandSekunden) return false;
  zuletzt_.store(jetzt, std::memory_order_relaxed);
  return true;
}

AlarmAbgleich& alarm_abgleich() {
  // Both entry points use this object by default, so the overview and the checklist share one
  // interval instead of polling separately.
  static AlarmAbgleich abgleich;
  return abgleich;
}

void sync_alarm_flags(App& app, AlarmAbgleich& abgleich) {
  // The interval is claimed before anything else is tried, so a pass that ends early below still
  // uses it up.
  if (!abgleich.faellig()) return;
  auto state = app.state();
  if (!state) return;

  // Ids and addresses are copied out so that the database lock can end with the block below,
  // before the network calls begin.
  std::vector<std::pair<std::int64_t, std::string>> bots;
  {
    auto db = state->db.lock();
    if (!db) return;
    auto read = db::catch_sqlite([&] {
      auto& query = (*db)->cached(kAbgleichBots);
      db::ResetAfter reset(query);
      while (query.executeStep()) {
        try {
          auto id = db::integer_column(query, 0, kRecord);
          bots.emplace_back(id, db::text_column(query, 1, kRecord));
        } catch (const std::exception&) {
          // a row that does not read is left out
        }
      }
    });
    // A failed query ends the pass before a bot is asked, and the stored flags stay as they were.
    if (!read) return;
  }

  // One bot after the other, no lock held while a bot is asked.
  std::vector<std::pair<std::int64_t, bool>> angemeldet;
  for (const auto& [id, base_url] : bots) {
    auto status = vps_client::fetch_bot_status(base_url, vps_client::kStatusLimit, abgleich.options());
    // A bot that does not answer, or answers without this part, is not recorded and keeps its
    // stored flags.
    if (status && status->zirpel) angemeldet.emplace_back(id, status->zirpel->angemeldet);
  }
  if (angemeldet.empty()) return;

  // The lock is taken afresh, and only when there is something to write.
  auto db = state->db.lock();
  if (!db) return;
  for (const auto& [id, ja] : angemeldet) {
    // The bot reports a single registration value, so both directions receive the same flag.
    config::write_setting_flag(**db, config::alarm_key(id, "LONG"), ja);
    config::write_setting_flag(**db, config::alarm_key(id, "SHORT"), ja);
  }
}

// Works on a shrinking view: "BINANCE:BTCUSDT.P" becomes "BTCUSDT.P", then "BTCUSDT", then "BTC".
// A text without a known ending comes back trimmed but otherwise whole.
std::string coin_of_symbol(std::string_view symbol) {
  auto text = platform::trim_white_space(symbol);
  if (auto colon = text.find(':'); colon != std::string_view::npos)
    text = platform::trim_white_space(text.substr(colon + 1));
  while (text.ends_with(".P")) text.remove_suffix(2);
  while (text.ends_with(".p")) text.remove_suffix(2);
  // Text with non-ASCII bytes keeps its ending from here on. The cast is needed because char may
  // be signed, and such bytes would then compare as negative.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::string(text);
  // The upper-case copy serves only the comparison. It has the same length as the view, so the cut
  // fits and the original case stays: "btcusdt" gives "btc".
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  const std::string_view u(upper);
  // The size checks keep at least one character, so "USDT" and "USD" alone stay whole. Only one
  // ending is cut: "BTCUSDPERP" gives "BTCUSD".
  if (u.size() > 4 && (u.ends_with("USDT") || u.ends_with("USDC") || u.ends_with("PERP")))
    text.remove_suffix(4);
  else if (u.size() >= 4 && u.ends_with("USD"))
    text.remove_suffix(3);
  return std::string(text);
}

UebersichtStand uebersicht_stand(App& app, AlarmAbgleich& abgleich) {
  // Must run before the reads below, so that the alarm flags they see are the refreshed ones.
  sync_alarm_flags(app, abgleich);
  const auto stand = collect_stand(app);

  std::vector<UebersichtBot> bots;
  std::optional<LetzterBericht> bericht;
  // Without a state or a lock the bot list stays empty and no report is known, but the route and
  // its steps are still answered.
  if (auto state = app.state()) {
    if (auto db = state->db.lock()) {
      for (const auto& row : read_bot_rows(**db)) bots.push_back(uebersicht_bot(**db, row));
      bericht = read_last_report(**db);
    }
  }

  auto schritte = build_schritte(stand);
  UebersichtStand antwort;
  // Needs the steps intact, so it has to come before the next line moves them into the route.
  antwort.naechster = naechster_bot(stand, schritte, bericht);
  antwort.weg = weg_stand(stand, std::move(schritte));
  antwort.bots = std::move(bots);
  return antwort;
}

WegStand einrichtung_stand(App& app, AlarmAbgleich& abgleich) {
  sync_alarm_flags(app, abgleich);
  const auto stand = collect_stand(app);
  return weg_stand(stand, build_schritte(stand));
}

}  // namespace korvex::claude_stand
