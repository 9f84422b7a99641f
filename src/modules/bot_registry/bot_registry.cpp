/*
 * Keeps the list of bots in `bot_instances` and reads their log from `bot_events`. Functions that
 * take the AppState lock the database themselves and hold it until they return, while list_bots
 * works on a connection whose lock the caller already holds. Adding a bot asks the bot itself over
 * the network first and only then locks and writes. Statements come from the connection's cache
 * and outlive the call, so reads go through `reading`, which resets one that failed midway. SQLite
 * failures, and an unknown id when renaming, toggling or removing, come back as the error text of
 * the std::expected.
 */
#include "modules/bot_registry/bot_registry.hpp"

#include <SQLiteCpp/Exception.h>

#include <algorithm>

#include "db/activity_log.hpp"
#include "db/columns.hpp"
#include "modules/vps_client/bot_requests.hpp"
#include "modules/vps_client/bot_status.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_registry {
namespace {

// read_bot takes the columns by position, 0 for id up to 8 for signal_timeframe, so a column added
// or moved here must change in kListActive and read_bot as well. The id settles ties, since two
// bots can share a sort_order.
constexpr std::string_view kListAll =
    "SELECT id, name, base_url, symbol, sort_order, active, account_id,\n"
    "                signal_symbol, signal_timeframe\n"
    "           FROM bot_instances ORDER BY sort_order, id";
constexpr std::string_view kListActive =
    "SELECT id, name, base_url, symbol, sort_order, active, account_id,\n"
    "                signal_symbol, signal_timeframe\n"
    "           FROM bot_instances WHERE active = 1 ORDER BY sort_order, id";
// A new bot goes to the end: with the orders 0, 1 and 4 it gets 5. On an empty table MAX is NULL
// and so is NULL + 1, which COALESCE turns into 0.
constexpr std::string_view kInsert =
    "INSERT INTO bot_instances (name, base_url, symbol, sort_order)\n"
    "         VALUES (?1, ?2, ?3, (SELECT COALESCE(MAX(sort_order) + 1, 0) FROM bot_instances))";
constexpr std::string_view kSortOrderOf = "SELECT sort_order FROM bot_instances WHERE id = ?1";
constexpr std::string_view kRename = "UPDATE bot_instances SET name = ?2 WHERE id = ?1";
constexpr std::string_view kSetActive = "UPDATE bot_instances SET active = ?2 WHERE id = ?1";
constexpr std::string_view kReorder = "UPDATE bot_instances SET sort_order = ?2 WHERE id = ?1";
constexpr std::string_view kNameOf = "SELECT name FROM bot_instances WHERE id = ?1";
constexpr std::string_view kDeleteEvents = "DELETE FROM bot_events WHERE bot_id = ?1";
constexpr std::string_view kDeleteBot = "DELETE FROM bot_instances WHERE id = ?1";
// Columns are read by position in read_event. The descending id gives the newest first without
// relying on created_at.
constexpr std::string_view kEvents =
    "SELECT id, bot_id, event_type, details, created_at\n"
    "               FROM bot_events\n"
    "              WHERE bot_id = ?1\n"
    "              ORDER BY id DESC\n"
    "              LIMIT ?2";

constexpr std::string_view kBotRow = "Bot-Eintrag";
constexpr std::string_view kEventRow = "Bot-Ereignis";
constexpr std::uint32_t kDefaultEventLimit = 10;
constexpr std::uint32_t kMaxEventLimit = 200;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// An empty optional becomes JSON null instead of a missing key, so each object has the same keys
// whatever the row holds.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

// The statement must stand on a row of kListAll or kListActive.
BotInstance read_bot(SQLite::Statement& query) {
  BotInstance bot;
  bot.id = db::integer_column(query, 0, kBotRow);
  bot.name = db::text_column(query, 1, kBotRow);
  bot.base_url = db::text_column(query, 2, kBotRow);
  bot.symbol = db::optional_text_column(query, 3, kBotRow);
  bot.sort_order = db::integer_column(query, 4, kBotRow);
  // Exactly 1 counts as active, the same test as in kListActive; a stored 2 would be inactive in
  // both places.
  bot.active = db::integer_column(query, 5, kBotRow) == 1;
  bot.account_id = db::optional_text_column(query, 6, kBotRow);
  bot.signal_symbol = db::optional_text_column(query, 7, kBotRow);
  bot.signal_timeframe = db::optional_text_column(query, 8, kBotRow);
  return bot;
}

BotEvent read_event(SQLite::Statement& query) {
  BotEvent event;
  event.id = db::integer_column(query, 0, kEventRow);
  event.bot_id = db::text_column(query, 1, kEventRow);
  event.event_type = db::text_column(query, 2, kEventRow);
  event.details = db::optional_text_column(query, 3, kEventRow);
  event.created_at = db::text_column(query, 4, kEventRow);
  return event;
}

// A query left mid-way keeps its read snapshot; end it after a failed row.
template <class Work>
auto reading(SQLite::Statement*& query, Work&& work) {
  // The work sets `query` through the reference once it has its statement. If fetching the
  // statement fails, the pointer is still null and there is nothing to reset.
  auto result = db::catch_sqlite(std::forward<Work>(work));
  // Resetting after a failed step can report that step's error once more. This second result is
  // dropped, and the caller gets the first.
  if (!result && query) db::catch_sqlite([&] { query->reset(); });
  return result;
}

// The stored name: the argument trimmed, else the reply's symbol, else the
// address's last path segment in upper case.
std::string stored_name(std::string_view name, const std::optional<std::string>& symbol, std::string_view base) {
  const std::string_view trimmed = platform::trim_white_space(name);
  if (!trimmed.empty()) return std::string(trimmed);
  if (symbol) return *symbol;
  // The base has already lost its trailing slashes, so text follows the last one: an address
  // ending in "/btc" gives "BTC". With no path, the last slash is the one before the host, and the
  // name is the host in upper case.
  const auto slash = base.rfind('/');
  return platform::to_upper_case(slash == std::string_view::npos ? base : base.substr(slash + 1));
}

}  // namespace

// nlohmann finds this overload by argument-dependent lookup, so it must stay in the namespace of
// BotInstance. An ordered_json keeps the keys in the order they are set here.
void to_json(nlohmann::ordered_json& out, const BotInstance& bot) {
  out = nlohmann::ordered_json::object();
  out["id"] = bot.id;
  out["name"] = bot.name;
  out["base_url"] = bot.base_url;
  out["symbol"] = text_or_null(bot.symbol);
  out["sort_order"] = bot.sort_order;
  out["active"] = bot.active;
  out["account_id"] = text_or_null(bot.account_id);
  out["signal_symbol"] = text_or_null(bot.signal_symbol);
  out["signal_timeframe"] = text_or_null(bot.signal_timeframe);
}

void to_json(nlohmann::ordered_json& out, const BotEvent& event) {
  out = nlohmann::ordered_json::object();
  out["id"] = event.id;
  out["bot_id"] = event.bot_id;
  out["event_type"] = event.event_type;
  out["details"] = text_or_null(event.details);
  out["created_at"] = event.created_at;
}

std::expected<std::vector<BotInstance>, std::string> list_bots(db::Connection& connection, bool only_active) {
  SQLite::Statement* query = nullptr;
  return reading(query, [&] {
    query = &connection.cached(only_active ? kListActive : kListAll);
    std::vector<BotInstance> bots;
    while (query->executeStep()) bots.push_back(read_bot(*query));
    // Stepping past the last row ends the read by itself, so the successful path needs no reset.
    return bots;
  });
}

// " host/btc// " becomes "host/btc", so an address typed with or without the ending slash is
// stored alike. A text of slashes alone becomes empty, which add_bot answers with kKeineAdresse.
std::string trim_trailing_slashes(std::string_view text) {
  std::string_view trimmed = platform::trim_white_space(text);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  return std::string(trimmed);
}

// Any failure up to and including the insert leaves the table as it was. A bot that does not
// answer the probe is not added, and the caller gets the probe's error.
std::expected<BotInstance, std::string> add_bot(AppState& state, std::string_view name, std::string_view base_url,
                                                vps_client::PinnedOptions options) {
  std::string base = trim_trailing_slashes(base_url);
  if (base.empty()) return fail(kKeineAdresse);
  if (!vps_client::is_allowed_bot_url(base)) return fail(vps_client::kNurHttps);

  // The probe runs without the database lock: a slow bot must not hold up
  // every other command.
  auto reply = vps_client::fetch_bot_status(base, vps_client::kStatusLimit, std::move(options));
  if (!reply) return std::unexpected(reply.error());

  BotInstance bot;
  bot.symbol = reply->symbol;
  // Must come before `base` is moved from, since the name may be taken from the address.
  bot.name = stored_name(name, bot.symbol, base);
  bot.base_url = std::move(base);
  // The INSERT does not name this column, so the stored value is the table's default; this line
  // sets only the returned copy, and the two have to agree.
  bot.active = true;

  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  auto inserted = db::catch_sqlite([&] {
    auto& insert = connection.cached(kInsert);
    insert.bind(1, bot.name);
    insert.bind(2, bot.base_url);
    // NULL is bound outright because a reset alone keeps a statement's old bindings, and the
    // symbol of an earlier bot could otherwise be stored.
    if (bot.symbol) insert.bind(3, *bot.symbol);
    else insert.bind(3);
    insert.exec();
    // The row id is the connection's latest insert, so it has to be read under the same lock,
    // before anything else inserts.
    return connection.raw().getLastInsertRowid();
  });
  if (!inserted) {
    // The error arrives as text only, so the kind is told by the word SQLite puts into the message
    // of a violated unique constraint.
    if (inserted.error().find("UNIQUE") != std::string::npos) return fail(kBereitsEingetragen);
    return std::unexpected(inserted.error());
  }
  bot.id = *inserted;
  db::log_activity(connection, "bot", "bot_added", {{"name", bot.name}});

  // The INSERT worked out the sort_order in SQL, so it is read back here for the returned bot.
  SQLite::Statement* query = nullptr;
  auto sort_order = reading(query, [&] {
    query = &connection.cached(kSortOrderOf);
    query->bind(1, bot.id);
    query->executeStep();
    const auto value = db::integer_column(*query, 0, kBotRow);
    // A single step stops on the row, not behind it, and the read would stay open without this
    // reset. The value is taken first because the columns are gone afterwards.
    query->reset();
    return value;
  });
  if (!sort_order) return std::unexpected(sort_order.error());
  bot.sort_order = *sort_order;
  return bot;
}

std::expected<void, std::string> rename_bot(AppState& state, std::int64_t id, std::string_view name) {
  const std::string_view trimmed = platform::trim_white_space(name);
  if (trimmed.empty()) return fail(kNameFehlt);
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  auto changed = db::catch_sqlite([&] {
    auto& update = connection.cached(kRename);
    update.bind(1, id);
    update.bind(2, std::string(trimmed));
    return update.exec();
  });
  if (!changed) return std::unexpected(changed.error());
  // SQLite counts the rows matched, even when the new value equals the old one. Giving a bot the
  // name it already has therefore succeeds, and 0 means that no row has this id.
  if (*changed == 0) return fail(kBotNichtGefunden);
  return {};
}

std::expected<void, std::string> toggle_bot(AppState& state, std::int64_t id, bool active) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  auto changed = db::catch_sqlite([&] {
    auto& update = connection.cached(kSetActive);
    update.bind(1, id);
    update.bind(2, active ? 1 : 0);
    return update.exec();
  });
  if (!changed) return std::unexpected(changed.error());
  // As in rename_bot, setting the state a bot already has still matches its row and succeeds.
  if (*changed == 0) return fail(kBotNichtGefunden);
  return {};
}

// Writes each id's index as its sort_order: {7, 3, 9} gives bot 7 the order 0, bot 3 the order 1
// and bot 9 the order 2. An unknown id changes nothing but uses up its position, and an id listed
// twice keeps the later one. Bots left out keep their old order and may then tie with a listed
// one.
std::expected<void, std::string> reorder_bots(AppState& state, const std::vector<std::int64_t>& ids) {
  // One lock for the whole pass, so nobody sees half a reorder.
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  return db::catch_sqlite([&] {
    std::int64_t position = 0;
    for (const std::int64_t id : ids) {
      auto& update = connection.cached(kReorder);
      update.bind(1, id);
      update.bind(2, position++);
      update.exec();
    }
  });
}

// The name is read first because it is gone with the row. When deleting the events fails, the
// bot's row is still there and the removal can be repeated.
std::expected<void, std::string> remove_bot(AppState& state, std::int64_t id) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  SQLite::Statement* query = nullptr;
  // Without a readable name the activity entry names the bot by its id.
  auto name = reading(query, [&]() -> std::optional<std::string> {
    query = &connection.cached(kNameOf);
    query->bind(1, id);
    std::optional<std::string> found;
    if (query->executeStep()) found = db::text_column(*query, 0, kBotRow);
    query->reset();
    return found;
  });
  // bot_events holds the id as decimal text and bot_instances as an integer, so bot 42 is bound as
  // "42" for the first delete and as 42 for the second.
  const std::string id_text = std::to_string(id);
  auto events = db::catch_sqlite([&] {
    auto& remove = connection.cached(kDeleteEvents);
    remove.bind(1, id_text);
    remove.exec();
  });
  if (!events) return std::unexpected(events.error());
  auto removed = db::catch_sqlite([&] {
    auto& remove = connection.cached(kDeleteBot);
    remove.bind(1, id);
    return remove.exec();
  });
  if (!removed) return std::unexpected(removed.error());
  if (*removed == 0) return fail(kBotNichtGefunden);
  // `name` is an expected around an optional, so it is dereferenced twice only after both layers
  // are known to hold a value.
  db::log_activity(connection, "bot", "bot_removed",
                   {{"name", name && *name ? **name : id_text}});
  return {};
}

// Lists inactive bots too, unlike get_all_bot_statuses.
std::expected<std::vector<BotInstance>, std::string> get_bot_configs(AppState& state) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  return list_bots(**db, false);
}

std::uint32_t effective_event_limit(std::optional<std::uint32_t> limit) {
  if (!limit) return kDefaultEventLimit;
  // The type is spelled out because the literal 1 is an int, and clamp could not deduce one common
  // type.
  return std::clamp<std::uint32_t>(*limit, 1, kMaxEventLimit);
}

// An id without events gives an empty list, not an error; whether the bot exists is not checked.
std::expected<std::vector<BotEvent>, std::string> get_bot_events(AppState& state, const std::string& bot_id,
                                                                 std::optional<std::uint32_t> limit) {
  const std::uint32_t rows = effective_event_limit(limit);
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  SQLite::Statement* query = nullptr;
  return reading(query, [&] {
    query = &connection.cached(kEvents);
    query->bind(1, bot_id);
    query->bind(2, static_cast<std::int64_t>(rows));
    std::vector<BotEvent> events;
    while (query->executeStep()) events.push_back(read_event(*query));
    return events;
  });
}

}  // namespace korvex::bot_registry
