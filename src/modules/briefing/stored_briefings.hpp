#pragma once
// The listing of stored briefings: the five newest rows of `briefings`, each
// with its data read back, or a substitute when that data is unreadable.
#include <SQLiteCpp/Statement.h>

#include <expected>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "modules/briefing/briefing_data.hpp"

namespace korvex::briefing {

inline constexpr int kListedBriefings = 5;

// Shown in place of stored data that no longer reads.
BriefingData unreadable_substitute();

// One row of the listing query (id, created_at, raw_data, summary). A column
// of another type (a NULL summary) fails the row; unreadable data does not.
std::expected<StoredBriefing, std::string> read_stored_briefing(SQLite::Statement& row);

// Newest first; fails as a whole on a poisoned lock, a query error or the
// first row that cannot be read.
std::expected<std::vector<StoredBriefing>, std::string> get_briefings(AppState& state);

}  // namespace korvex::briefing
