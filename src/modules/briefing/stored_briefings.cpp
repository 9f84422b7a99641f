/*
 * Lists the newest briefings from the database. The listing holds the state's lock while it steps
 * through a cached query and hands each row to the row reader. Damage is treated in two ways: raw
 * data that no longer parses is replaced by a substitute and the row stays, while a column that
 * cannot be read fails the whole listing.
 */
#include "modules/briefing/stored_briefings.hpp"

#include <optional>
#include <utility>

#include "db/columns.hpp"

namespace korvex::briefing {
namespace {

// The row reader takes columns by position, so their order here must match its indexes 0 to 3.
// Sorting by id keeps the order definite when two rows share a created_at text.
constexpr const char* kNewestBriefings =
    "SELECT id, created_at, raw_data, summary\n"
    "FROM briefings\n"
    "ORDER BY id DESC\n"
    "LIMIT ?1";

constexpr std::string_view kRecord = "Briefing";

template <class Item>
Section<Item> not_configured() {
  return {"not_configured", std::nullopt, {}};
}

}  // namespace

BriefingData unreadable_substitute() {
  // Only the quotes carry the error, so the message appears once and not in every section.
  return {section_error<Quote>("Rohdaten unlesbar"), not_configured<EarningsItem>(), not_configured<NewsItem>(),
          not_configured<MacroItem>(), not_configured<MacroItem>()};
}

std::expected<StoredBriefing, std::string> read_stored_briefing(SQLite::Statement& row) {
  return db::catch_sqlite([&] {
    const auto raw_data = db::text_column_view(row, 2, kRecord);
    StoredBriefing briefing;
    briefing.id = db::integer_column(row, 0, kRecord);
    briefing.generated_at = db::text_column(row, 1, kRecord);
    briefing.summary = db::text_column(row, 3, kRecord);
    // Parsed while the statement still stands on this row, because SQLite's column text does not
    // outlive the next step or reset.
    auto data = read_briefing_data(raw_data);
    briefing.raw_data = data ? std::move(*data) : unreadable_substitute();
    return briefing;
  });
}

std::expected<std::vector<StoredBriefing>, std::string> get_briefings(AppState& state) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  std::vector<StoredBriefing> briefings;
  // The first row that cannot be read ends the listing with its text.
  auto failed_row = db::catch_sqlite([&]() -> std::optional<std::string> {
    auto& query = connection.cached(kNewestBriefings);
    // Resets the cached statement on every way out, the early return included, so the next call
    // can bind and start afresh.
    db::ResetAfter reset(query);
    query.bind(1, kListedBriefings);
    while (query.executeStep()) {
      auto briefing = read_stored_briefing(query);
      if (!briefing) return std::move(briefing.error());
      briefings.push_back(std::move(*briefing));
    }
    return std::nullopt;
  });
  // Two kinds of failure: the outer one comes from the query itself, the inner text from a row
  // that could not be read. Rows gathered before either are dropped.
  if (!failed_row) return std::unexpected(std::move(failed_row.error()));
  if (*failed_row) return std::unexpected(std::move(**failed_row));
  return briefings;
}

}  // namespace korvex::briefing
