#pragma once
// The activity log's one writer. Entries carry a message key and parameters;
// the page turns them into a sentence in the trader's language.
#include <nlohmann/json.hpp>

#include <string_view>

#include "db/connection.hpp"

namespace korvex::db {

// Writes one entry on a connection the caller has already locked. A failure
// is only logged ("Aktivitätslog: …"), never reported to the caller.
void log_activity(Connection& connection, std::string_view category, std::string_view key,
                  const nlohmann::ordered_json& parameters = nlohmann::ordered_json::object());

}  // namespace korvex::db
