#include "db/schema.hpp"

namespace korvex::db {

std::expected<void, std::string> init_schema(Connection&) {
  return {};
}

}  // namespace korvex::db
