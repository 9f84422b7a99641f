#include "db/activity_log.hpp"

#include "app/logging.hpp"

namespace korvex::db {
namespace {

constexpr const char* kInsertActivity =
    "INSERT INTO activity_log (created_at, category, message)\n"
    "         VALUES (datetime('now'), ?1, ?2)";

std::expected<void, std::string> insert_activity(Connection& connection, std::string_view category,
                                                 const std::string& message) {
  return catch_sqlite([&] {
    auto& insert = connection.cached(kInsertActivity);
    insert.bind(1, std::string(category));
    insert.bind(2, message);
    insert.exec();
  });
}

}  // namespace

void log_activity(Connection& connection, std::string_view category, std::string_view key,
                  const nlohmann::ordered_json& parameters) {
  nlohmann::ordered_json entry;
  entry["k"] = key;
  entry["p"] = parameters;
  const std::string message = "t:" + entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (auto inserted = insert_activity(connection, category, message); !inserted)
    log::get(log::kDb)->warn("Aktivitätslog: {}", inserted.error());
}

}  // namespace korvex::db
