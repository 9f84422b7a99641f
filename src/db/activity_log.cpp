/*
 * Stores entries in `activity_log`, reads the newest back and empties the table. Writing expects a
 * connection the caller has already locked and turns a failed insert into a warning; reading and
 * clearing take the `db` lock of `AppState` themselves and hand errors back as texts. The SQL runs
 * on the connection's cached statements inside catch_sqlite, so SQLite's exceptions become texts
 * here.
 */
#include "db/activity_log.hpp"

#include <SQLiteCpp/Exception.h>

#include <algorithm>

#include "app/app_state.hpp"
#include "app/logging.hpp"
#include "db/columns.hpp"

namespace korvex::db {
namespace {

constexpr const char* kInsertActivity =
    "INSERT INTO activity_log (created_at, category, message)\n"
    "         VALUES (datetime('now'), ?1, ?2)";
// Sorted by id, not by created_at: datetime('now') counts whole seconds, so entries of the same
// second would have no fixed order.
constexpr const char* kRecentActivity =
    "SELECT id, created_at, category, message\n"
    "               FROM activity_log\n"
    "              ORDER BY id DESC\n"
    "              LIMIT ?1";
constexpr const char* kClearActivity = "DELETE FROM activity_log";

constexpr std::uint32_t kDefaultLimit = 50;
constexpr std::uint32_t kMaxLimit = 500;

std::expected<void, std::string> insert_activity(Connection& connection, std::string_view category,
                                                 const std::string& message) {
  return catch_sqlite([&] {
    auto& insert = connection.cached(kInsertActivity);
    insert.bind(1, std::string(category));
    insert.bind(2, message);
    insert.exec();
  });
}

std::uint32_t effective_limit(std::optional<std::uint32_t> limit) {
  if (!limit) return kDefaultLimit;
  // The cap also bounds the reserve in get_recent_activity, which is made before the first row is
  // read.
  return std::clamp<std::uint32_t>(*limit, 1, kMaxLimit);
}

// Names the record in read errors: a NULL message gives "Aktivitätseintrag nicht lesbar: Spalte
// message ist kein Text".
constexpr std::string_view kEntry = "Aktivitätseintrag";

}  // namespace

void to_json(nlohmann::ordered_json& json, const ActivityEntry& entry) {
  json = nlohmann::ordered_json::object();
  json["id"] = entry.id;
  json["created_at"] = entry.created_at;
  json["category"] = entry.category;
  json["message"] = entry.message;
}

void log_activity(Connection& connection, std::string_view category, std::string_view key,
                  const nlohmann::ordered_json& parameters) {
  nlohmann::ordered_json entry;
  entry["k"] = key;
  entry["p"] = parameters;
  // Invalid UTF-8 is replaced because a throwing dump would reach the caller: this line runs
  // outside catch_sqlite. Key "x" without parameters gives t:{"k":"x","p":{}}.
  const std::string message = "t:" + entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (auto inserted = insert_activity(connection, category, message); !inserted)
    log::get(log::kDb)->warn("Aktivitätslog: {}", inserted.error());
}

std::expected<std::vector<ActivityEntry>, std::string> get_recent_activity(AppState& state,
                                                                           std::optional<std::uint32_t> limit) {
  const auto rows = effective_limit(limit);
  // The guard lives until the return, so stepping, copying the texts and the reset below happen
  // under the lock that protects the shared cached statement.
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  SQLite::Statement* query = nullptr;
  auto entries = catch_sqlite([&] {
    query = &connection.cached(kRecentActivity);
    query->bind(1, static_cast<std::int64_t>(rows));
    std::vector<ActivityEntry> read;
    read.reserve(rows);
    while (query->executeStep()) {
      read.push_back({query->getColumn(0).getInt64(), text_column(*query, 1, kEntry), text_column(*query, 2, kEntry),
                      text_column(*query, 3, kEntry)});
    }
    return read;
  });
  // An unreadable row leaves the query mid-way; end it so its snapshot goes.
  if (!entries && query) catch_sqlite([&] { query->reset(); });
  return entries;
}

std::expected<std::int64_t, std::string> clear_activity_log(AppState& state) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  // exec answers the number of deleted rows; 0 for an empty log is a success.
  return catch_sqlite([&] { return static_cast<std::int64_t>(connection.cached(kClearActivity).exec()); });
}

}  // namespace korvex::db
