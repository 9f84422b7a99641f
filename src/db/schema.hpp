#pragma once
#include <expected>
#include <string>

#include "db/connection.hpp"

namespace korvex::db {

// Creates missing tables and indexes, adds later columns to older files and
// seeds the default rows. Runs at every start; safe to repeat.
std::expected<void, std::string> init_schema(Connection& connection);

}  // namespace korvex::db
