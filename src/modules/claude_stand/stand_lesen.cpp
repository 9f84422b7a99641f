// Gathering the status record: credential entries and the AI access before
// the database lock, then every statement in one hold.
#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>

#include "api/claude/claude_auth.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "config/settings.hpp"
#include "db/columns.hpp"
#include "modules/claude_stand/app_stand.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::claude_stand {
namespace {

constexpr std::string_view kRecord = "bot_instances";

// An absent entry and a store error both count as not present.
bool credential_present(std::string_view key) {
  auto value = credential_store::read_credential(key);
  return value && value->has_value();
}

// The first of the pointers that holds a text that is not blank, trimmed.
std::optional<std::string> first_text(const nlohmann::json& report, std::initializer_list<const char*> pointers) {
  // The order of the pointers is the order of preference; a missing, non-text or blank value falls
  // through to the next one. `contains` comes first because `at` throws on a path that does not
  // exist.
  for (const char* pointer : pointers) {
    const nlohmann::json::json_pointer at(pointer);
    if (!report.contains(at)) continue;
    const auto& value = report.at(at);
    if (!value.is_string()) continue;
    const auto trimmed = platform::trim_white_space(value.get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// "X:btcusdt.P" becomes "BTCUSDT": what stands before the last colon goes, then each ".P" at the
// end, then the rest is upper-cased. The suffix is matched before that, so a lower-case ".p"
// stays.
std::string report_asset(std::string_view text) {
  if (auto colon = text.rfind(':'); colon != std::string_view::npos) text = text.substr(colon + 1);
  while (text.ends_with(".P")) text.remove_suffix(2);
  return platform::to_upper_case(text);
}

// "15m" → "15", "4h" → "240", "1d" → "1D", "1w" → "1W"; anything else as it is.
std::string report_timeframe(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return text;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Checked after each digit, so the value going into the next multiplication is at most
    // 4294967295 and the 64-bit arithmetic cannot overflow, including the later times 60. A longer
    // number returns the text as it came.
    if (value > 0xFFFF'FFFFull) return text;
  }
  const auto unit = platform::to_lower_case(platform::trim_white_space(std::string_view(text).substr(digits)));
  if (unit.empty() || unit == "m") return std::to_string(value);
  if (unit == "h") return std::to_string(value * 60);
  if (unit == "d") return std::to_string(value) + "D";
  if (unit == "w") return std::to_string(value) + "W";
  return text;
}

// A failing query is not reported: the ids read so far are returned, and an account missing from
// the set is later counted as free.
std::set<std::string> used_accounts(db::Connection& connection) {
  std::set<std::string> used;
  (void)db::catch_sqlite([&] {
    auto& query = connection.cached(kBenutzteKonten);
    db::ResetAfter reset(query);
    while (query.executeStep()) {
      if (query.getColumn(0).isText()) used.insert(query.getColumn(0).getString());
    }
  });
  return used;
}

// Two levels of failure: a row that does not read costs only itself, while a failing statement
// drops the whole list, so that the route is not computed from part of the bots.
std::vector<BotFortschritt> bot_progress(db::Connection& connection) {
  std::vector<BotFortschritt> bots;
  auto read = db::catch_sqlite([&] {
    auto& query = connection.cached(kBotFortschritt);
    db::ResetAfter reset(query);
    while (query.executeStep()) {
      try {
        BotFortschritt bot;
        bot.id = db::integer_column(query, 0, kRecord);
        bot.signal_symbol = db::optional_text_column(query, 1, kRecord);
        bot.signal_timeframe = db::optional_text_column(query, 2, kRecord);
        // Added only after all three columns were read, so no half-filled bot enters the list.
        bots.push_back(std::move(bot));
      } catch (const std::exception&) {
        // a row that does not read is left out
      }
    }
  });
  if (!read) return {};
  // The flags are read after the block above has ended and the cached statement is no longer being
  // stepped.
  for (auto& bot : bots) {
    bot.gestartet = config::read_setting_value(connection, config::bot_gestartet_key(bot.id)) == Tristand::ja;
    // Both directions must be on; an unknown flag counts as off, as it does for `gestartet`.
    bot.alarme = config::read_setting_value(connection, config::alarm_key(bot.id, "LONG")) == Tristand::ja &&
                 config::read_setting_value(connection, config::alarm_key(bot.id, "SHORT")) == Tristand::ja;
  }
  return bots;
}

}  // namespace

std::uint64_t count_rows(db::Connection& connection, std::string_view sql) {
  auto counted = db::catch_sqlite([&]() -> std::int64_t {
    auto& query = connection.cached(sql);
    db::ResetAfter reset(query);
    if (!query.executeStep()) return 0;
    return db::integer_column(query, 0, "count");
  });
  // The sign is tested before the cast, which would turn a negative number into a huge count.
  return counted && *counted > 0 ? static_cast<std::uint64_t>(*counted) : 0;
}

// An empty exchange name is treated as Hyperliquid, which needs a key and two addresses. Three
// named exchanges need a passphrase besides key and secret; for any other name those two are
// enough.
bool credentials_present(const credential_store::AccountItem& account) {
  const auto& boerse = account.boerse;
  if (boerse.empty() || boerse == "hyperliquid")
    return account.has_private_key && account.has_master_address && account.has_account_address;
  if (boerse == "okx" || boerse == "bitget" || boerse == "kucoin")
    return account.has_api_key && account.has_api_secret && account.has_api_passphrase;
  return account.has_api_key && account.has_api_secret;
}

std::optional<LetzterBericht> read_last_report(db::Connection& connection) {
  auto stored = config::read_setting(connection, kLetzterBerichtKey);
  if (!stored || !stored->has_value()) return std::nullopt;
  // With exceptions switched off, broken JSON comes back as a discarded value; the `try` below
  // covers what reading the parsed report may throw.
  const auto report = nlohmann::json::parse(**stored, nullptr, false);
  if (report.is_discarded()) return std::nullopt;
  try {
    auto asset = first_text(report, {"/bericht/symbol", "/results/summary/asset"});
    if (!asset) return std::nullopt;
    // Looked up on its own, so asset and timeframe may come from different parts of the report.
    // Without a timeframe the report still counts, with an empty text.
    auto timeframe = first_text(report, {"/bericht/timeframe", "/results/summary/timeframe"});
    return LetzterBericht{report_asset(*asset), timeframe ? report_timeframe(*timeframe) : std::string()};
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Telegram needs both of its entries, whereas either address is enough for `server_adresse`. An
// error while loading the AI access counts as no access, so nothing here fails.
GeheimnisStand read_geheimnis_stand(const App& app) {
  GeheimnisStand g;
  g.telegram = credential_present("telegram_token") && credential_present("telegram_chat_id");
  g.server_adresse = credential_present("server_host") || credential_present("vps_base_url");
  g.vps_adresse = credential_present("vps_base_url");
  g.steuer_passwort = credential_present("vps_control_secret");
  auto access = api::load_claude_auth(app);
  g.claude = access && access->has_value();
  return g;
}

AppStand fallback_stand(const GeheimnisStand& geheimnisse) {
  AppStand stand;
  stand.sprache.clear();
  stand.weg = Weg{};
  // With no account counted this is the matching obstacle; left empty, step 8 would show as done.
  stand.weg.konto = "kein_konto";
  stand.claude = geheimnisse.claude;
  stand.telegram = geheimnisse.telegram;
  stand.server_adresse = geheimnisse.server_adresse;
  stand.vps_adresse = geheimnisse.vps_adresse;
  stand.steuer_passwort = geheimnisse.steuer_passwort;
  return stand;
}

// The account counters are only ever increased here, so `stand` must arrive with them at 0, as
// `fallback_stand` delivers it. Each part copes with its own failure: if the account list cannot
// be read, its counts stay 0 and the rest is still filled in.
void read_database_stand(db::Connection& connection, AppStand& stand, credential_store::Date today) {
  auto sprache = config::read_setting(connection, "language");
  // German applies when the setting is missing or cannot be read; an empty stored text is kept as
  // it is.
  stand.sprache = sprache && sprache->has_value() ? **sprache : std::string("de");

  const auto used = used_accounts(connection);
  if (auto accounts = credential_store::list_accounts(connection, today)) {
    stand.konten = accounts->size();
    stand.konto_lage.gesamt = accounts->size();
    for (const auto& account : *accounts) {
      const bool zugang = credentials_present(account);
      // Accounts in use count towards the total but towards none of the free groups. A free one
      // lands in exactly one of three: credentials missing, `account_complete` satisfied, or
      // credentials there without that.
      if (!used.contains(account.id)) {
        if (!zugang) ++stand.konto_lage.frei_unvollstaendig;
        else if (credential_store::account_complete(account)) ++stand.konto_lage.frei_vollstaendig;
        else ++stand.konto_lage.frei_ohne_datum;
      }
      if (zugang) ++stand.konten_zugang;
      if (account.api_ablauf) {
        ++stand.konten_ablauf;
        // 30 days left is counted and 31 is not, in line with "30 Tagen oder weniger" in
        // `stand_text`.
        if (account.api_ablauf->days_remaining < 31) ++stand.konten_ablauf_bald;
      }
    }
  }

  stand.server_verbunden = config::read_setting_value(connection, config::kServerVerbunden);
  stand.server_vorbereitet = config::read_setting_value(connection, config::kServerVorbereitet);
  stand.server_ipv4 = config::read_setting_value(connection, config::kServerIpv4);
  stand.waechter_aktiv = config::read_setting_value(connection, config::kWaechterAktiv);
  stand.engine_bereit = config::read_setting_value(connection, config::kEngineBereit);
  // Only this flag is reduced to yes or no; the five above keep "unknown" because the steps and
  // the status text treat it separately.
  stand.web_panel = config::read_setting_value(connection, config::kWebPanelEingerichtet) == Tristand::ja;

  stand.bots = count_rows(connection, kAnzahlBots);
  stand.bots_mit_signal = count_rows(connection, kAnzahlBotsMitSignal);
  stand.bots_mit_konto = count_rows(connection, kAnzahlBotsMitKonto);
  stand.analysen = count_rows(connection, kAnzahlAnalysen);

  const auto bots = bot_progress(connection);
  const auto bericht = read_last_report(connection);
  // Comes last because it needs the account groups counted above as well as the bots and the
  // report.
  stand.weg = compute_weg(bericht, bots, stand.konto_lage);
}

AppStand collect_stand(App& app) {
  auto state = app.state();
  if (!state) throw std::logic_error("state() called before manage()");
  const auto geheimnisse = read_geheimnis_stand(app);
  // Serves twice: as the answer when the lock cannot be had, and as the zeroed record that the
  // database part fills in.
  AppStand stand = fallback_stand(geheimnisse);
  const auto today = credential_store::local_today();
  auto db = state->db.lock();
  if (!db) return stand;
  read_database_stand(**db, stand, today);
  return stand;
}

}  // namespace korvex::claude_stand
