#pragma once
// The database file, its one connection, the checkpoints and the liveness check.
#include <expected>
#include <filesystem>
#include <string>

#include "db/connection.hpp"

namespace korvex {
class App;
struct AppState;
}  // namespace korvex

namespace korvex::db {

inline constexpr std::string_view kDatabaseFileName = "korvex-core.db";

// Resolves and creates the data folder, opens "korvex-core.db" in it with the
// connection settings and applies the schema. Errors come back as texts.
std::expected<Connection, std::string> open_database(const App& app);

// Opens and configures the file at `path` (folder already there) and applies the schema.
std::expected<Connection, std::string> open_database_file(const std::filesystem::path& path);

// Folds the whole write-ahead log into the file; logs the page counts. The caller holds the lock.
void checkpoint_truncate(Connection& connection);

// Moves what it can without waiting for others; logs only failures. The caller holds the lock.
void checkpoint_passive(Connection& connection);

// "ok" when the lock is healthy and "SELECT 1" answers, "error" otherwise.
std::string check_database(AppState& state);

}  // namespace korvex::db
