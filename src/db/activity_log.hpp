#pragma once
// The activity log: the trader's record of what the application did. Entries
// carry a message key and parameters; the page turns them into a sentence in
// the trader's language.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"

namespace korvex {
struct AppState;
}

namespace korvex::db {

// One row of `activity_log`; `message` is "t:" followed by {"k":…,"p":…}.
struct ActivityEntry {
  std::int64_t id = 0;
  std::string created_at;
  std::string category;
  std::string message;
};

// {"id", "created_at", "category", "message"}, in this order.
void to_json(nlohmann::ordered_json& json, const ActivityEntry& entry);

// Writes one entry on a connection the caller has already locked. A failure
// is only logged ("Aktivitätslog: …"), never reported to the caller.
void log_activity(Connection& connection, std::string_view category, std::string_view key,
                  const nlohmann::ordered_json& parameters = nlohmann::ordered_json::object());

// The newest entries first. No limit: 50; 0 counts as 1; at most 500.
std::expected<std::vector<ActivityEntry>, std::string> get_recent_activity(AppState& state,
                                                                           std::optional<std::uint32_t> limit);

// Deletes every entry and answers how many there were.
std::expected<std::int64_t, std::string> clear_activity_log(AppState& state);

}  // namespace korvex::db
