/*
 * Reads and writes the text settings by key. get_setting and set_setting take the `db` lock and
 * pass the connection to read_setting and write_setting, which do not lock; code already holding
 * the lock calls those two directly. SQLite errors raised inside db::catch_sqlite come back as
 * error texts, and set_setting adds an activity entry for a few preferences.
 */
#include "config/settings.hpp"

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <array>

#include "app/app_state.hpp"
#include "db/activity_log.hpp"

namespace korvex::config {
namespace {

// Preferences the trader sees change in the activity log.
constexpr std::array<std::string_view, 4> kLoggedPreferences = {"theme", "language", "claude_model",
                                                                 "direction_colors"};

bool is_logged_preference(std::string_view key) {
  return std::ranges::find(kLoggedPreferences, key) != kLoggedPreferences.end();
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_setting(db::Connection& connection,
                                                                    std::string_view key) {
  return db::catch_sqlite([&]() -> std::optional<std::string> {
    auto& query = connection.cached(kReadSetting);
    query.bind(1, std::string(key));
    if (!query.executeStep()) return std::nullopt;
    const auto column = query.getColumn(0);
    if (!column.isText()) {
      // The cached statement outlives this call, so it is reset before the throw as well.
      query.reset();
      throw SQLite::Exception("Einstellung „" + std::string(key) + "“ ist kein Text");
    }
    // Copied out first, because the column's text is no longer valid after the reset.
    std::string value = column.getString();
    // A read left mid-row keeps its snapshot open and would hold off checkpoints.
    query.reset();
    return value;
  });
}

std::expected<void, std::string> write_setting(db::Connection& connection, std::string_view key,
                                               std::string_view value) {
  return db::catch_sqlite([&] {
    auto& upsert = connection.cached(kWriteSetting);
    upsert.bind(1, std::string(key));
    upsert.bind(2, std::string(value));
    upsert.exec();
  });
}

std::expected<std::string, std::string> get_setting(AppState& state, std::string_view key) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto value = read_setting(**db, key);
  if (!value) return std::unexpected(value.error());
  // A missing row and a stored empty text look the same to the caller; read_setting tells them
  // apart.
  return value->value_or(std::string());
}

std::expected<std::string, std::string> set_setting(AppState& state, std::string_view key, std::string_view value) {
  // One lock span: the comparison, the write and the activity entry.
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;

  bool changed = false;
  if (is_logged_preference(key)) {
    // Read before the upsert replaces the old value. A failed read ends the call with nothing
    // written.
    auto current = read_setting(connection, key);
    if (!current) return std::unexpected(current.error());
    // A first write counts as a change. Storing "dark" over "dark" does not, yet the row is still
    // written and `updated_at` refreshed.
    changed = !current->has_value() || **current != value;
  }
  if (auto written = write_setting(connection, key, value); !written) return std::unexpected(written.error());
  // Only after the write: a refused value leaves no entry claiming it changed.
  if (changed) {
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    parameters["setting"] = std::string(key);
    parameters["value"] = std::string(value);
    db::log_activity(connection, "setup", "setting_changed", parameters);
  }
  return std::string("ok");
}

}  // namespace korvex::config
