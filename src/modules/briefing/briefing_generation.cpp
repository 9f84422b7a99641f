/*
 * Produces one morning briefing from start to finish: it picks the markets, collects their data,
 * has Claude summarise it and stores the result as a row. generate_morning_briefing runs the steps
 * in order. The database lock is taken briefly for the bot symbols and again for the insert, and
 * is not held during the network calls between them. What is stored, what Claude reads and what
 * the caller gets back all come from the same merged data.
 */
#include "modules/briefing/briefing_generation.hpp"

#include <algorithm>
#include <utility>

#include "api/claude/claude_auth.hpp"
#include "api/claude/claude_messages.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "db/activity_log.hpp"
#include "db/columns.hpp"
#include "modules/briefing/briefing_fetches.hpp"
#include "modules/briefing/briefing_keys.hpp"
#include "modules/briefing/briefing_texts.hpp"
#include "modules/briefing/market_config.hpp"

namespace korvex::briefing {

namespace {

constexpr const char* kBotSymbols =
    "SELECT DISTINCT symbol FROM bot_instances\n"
    "WHERE account_id IS NOT NULL AND account_id != '' AND symbol IS NOT NULL";

// store_briefing binds by these numbers, so a change of column order here must be followed there.
constexpr const char* kInsertBriefing = "INSERT INTO briefings (created_at, raw_data, summary) VALUES (?1, ?2, ?3)";

// With the coins BTC and ETH the description ends in "BTC, ETH"; without coins it stays unchanged.
std::string markets_text(const MarketConfig& config, const std::vector<std::string>& coins) {
  std::string text = markets_description(config);
  if (coins.empty()) return text;
  text += kBotsAufHyperliquid;
  for (std::size_t i = 0; i < coins.size(); ++i) {
    if (i > 0) text += ", ";
    text += coins[i];
  }
  return text;
}

// Inserts the row and writes its activity entry under one hold of the lock,
// so the id answered is the row's own.
std::expected<std::int64_t, std::string> store_briefing(AppState& state, const std::string& created_at,
                                                        const std::string& raw_data, const std::string& summary) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  auto id = db::catch_sqlite([&] {
    auto& insert = connection.cached(kInsertBriefing);
    // The statement is cached and used again, so it has to be reset on leaving, also when exec
    // throws.
    db::ResetAfter reset(insert);
    insert.bind(1, created_at);
    insert.bind(2, raw_data);
    insert.bind(3, summary);
    insert.exec();
    // SQLite keeps this id per connection and overwrites it with the next insert, so it is read
    // before log_activity runs.
    return connection.raw().getLastInsertRowid();
  });
  if (!id) return id;
  db::log_activity(connection, "briefing", "briefing_created");
  return id;
}

}  // namespace

std::vector<std::string> bot_symbols_with_account(AppState& state) {
  std::vector<std::string> coins;
  auto db = state.db.lock();
  // A lock or query failure gives an empty list, so the briefing goes on without Hyperliquid
  // coins.
  if (!db) return coins;
  auto& connection = **db;
  auto read = db::catch_sqlite([&] {
    auto& query = connection.cached(kBotSymbols);
    db::ResetAfter reset(query);
    while (query.executeStep()) {
      const auto column = query.getColumn(0);
      // SQLite does not bind a column to one type, so values that are not text are passed over.
      if (!column.isText()) continue;
      if (auto coin = bot_coin_name(column.getString())) coins.push_back(std::move(*coin));
    }
    return true;
  });
  if (!read) return {};
  // DISTINCT compares the raw symbols, and two of them may yield the same coin name. Sorting comes
  // first because unique removes only neighbouring duplicates.
  std::sort(coins.begin(), coins.end());
  coins.erase(std::unique(coins.begin(), coins.end()), coins.end());
  return coins;
}

void merge_hyperliquid_quotes(Section<Quote>& quotes, std::vector<Quote> hyperliquid) {
  if (hyperliquid.empty()) return;
  if (quotes.status == "ok") {
    quotes.items.insert(quotes.items.end(), std::make_move_iterator(hyperliquid.begin()),
                        std::make_move_iterator(hyperliquid.end()));
    return;
  }
  // Any other status gives way to "ok" and its message is dropped: if Yahoo fails but Hyperliquid
  // delivers, the section shows just the Hyperliquid quotes.
  quotes = {"ok", std::nullopt, std::move(hyperliquid)};
}

std::expected<StoredBriefing, std::string> generate_morning_briefing(App& app,
                                                                     const std::optional<std::string>& language,
                                                                     const BriefingSeams& seams) {
  const std::string code = language.value_or("de");
  const std::string date = today_utc_date(seams.clock);
  const MarketConfig config = load_market_config(app);
  const auto symbols = enabled_symbols(config);
  // Stops before any key is loaded, any request is sent or any row is written.
  if (symbols.empty()) return std::unexpected(std::string(kNoMarketsSelected));

  const BriefingKeys keys{load_briefing_key("fmp"), load_briefing_key("fred"), load_briefing_key("databento")};
  auto state = app.state();
  const auto coins = bot_symbols_with_account(*state);

  auto collected = fetch_briefing_data(symbols, coins, keys, date, seams.endpoints);
  BriefingData data = std::move(collected.sections);
  merge_hyperliquid_quotes(data.quotes, std::move(collected.hyperliquid_quotes));

  auto access = api::load_claude_auth(app);
  // Failing to load the access ends the run with nothing stored. Having no access is not a
  // failure: the summary stays empty and the data is stored all the same.
  if (!access) return std::unexpected(std::move(access.error()));
  std::string summary;
  if (*access) {
    const std::vector<api::ChatTurn> turns{{"user", briefing_data_text(data)}};
    const auto system = briefing_system_prompt(code, markets_text(config, coins));
    auto answer = api::ask_claude(*access, app, system, turns, seams.claude);
    // A failed answer does not lose the collected data; its reason in square brackets is stored as
    // the summary.
    summary = answer ? std::move(*answer) : "[" + answer.error() + "]";
  }

  // Must come before the return, which moves data and summary out.
  const std::string raw_data = write_briefing_data(data);
  const std::string created_at = briefing_timestamp(seams.clock);
  auto id = store_briefing(*state, created_at, raw_data, summary);
  if (!id) return std::unexpected(std::move(id.error()));
  return StoredBriefing{*id, std::move(summary), std::move(data), created_at};
}

}  // namespace korvex::briefing
