/*
 * Keeps saved analyses in one SQLite table and offers listing, loading, deleting and saving. Each
 * command takes the database lock first and runs its cached statements inside catch_sqlite, which
 * turns a failed statement into an error value. Saving replaces rows of the same name in one
 * transaction, and deleting reads the name before the row is gone. Both write their activity entry
 * only after the change has succeeded, still under the lock.
 */
#include "modules/scan_archiv/scan_archiv.hpp"

#include <SQLiteCpp/Statement.h>

#include "app/app_state.hpp"
#include "app/json_members.hpp"
#include "db/activity_log.hpp"
#include "db/columns.hpp"
#include "db/transaktion.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::scan_archiv {
namespace {

using Json = nlohmann::ordered_json;

// scan_archiv_liste reads these columns by position, 0 for id up to 12 for gespeichert_am, so a
// change of order here must be made there too. The package is left out, which keeps the list
// small.
constexpr const char* kListe =
    "SELECT id, name, symbol, timeframe, von, bis, rendite, profit_factor,\n"
    "trades, exkursion, max_hebel, endkapital, gespeichert_am\n"
    "FROM scan_archiv\n"
    "ORDER BY id DESC";
constexpr const char* kPaket = "SELECT paket FROM scan_archiv WHERE id = ?1";
constexpr const char* kName = "SELECT name FROM scan_archiv WHERE id = ?1";
constexpr const char* kLoeschen = "DELETE FROM scan_archiv WHERE id = ?1";
constexpr const char* kGleicherName = "DELETE FROM scan_archiv WHERE name = ?1";
// Neither id nor gespeichert_am is supplied, so both are left to the table. The twelve
// placeholders match the bind indexes 1 to 12 in scan_archiv_speichern.
constexpr const char* kEinfuegen =
    "INSERT INTO scan_archiv\n"
    "(name, symbol, timeframe, von, bis, rendite, profit_factor,\n"
    "trades, exkursion, max_hebel, endkapital, paket)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

constexpr std::string_view kZeile = "Archivzeile";

std::optional<double> optional_real(SQLite::Statement& query, int index) {
  // Null is answered before the conversion, which keeps a missing figure apart from a stored 0.
  if (query.getColumn(index).isNull()) return std::nullopt;
  return db::real_column(query, index, kZeile);
}

std::optional<std::int64_t> optional_integer(SQLite::Statement& query, int index) {
  if (query.getColumn(index).isNull()) return std::nullopt;
  return db::integer_column(query, index, kZeile);
}

template <class T>
void bind_optional(SQLite::Statement& statement, int index, const std::optional<T>& value) {
  // An absent value is bound as NULL explicitly. SQLite keeps bindings across a reset, so an index
  // skipped in a cached statement could still carry the value of an earlier save.
  if (value) statement.bind(index, *value);
  else statement.bind(index);
}

}  // namespace

void to_json(Json& out, const ArchivZeile& z) {
  // Both branches are wrapped in Json because the conditional needs one common type; the generic
  // parameter lets the same helper serve texts, reals and integers.
  auto or_null = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
  // The 13 matches the number of members added below and changes with them.
  JsonMembers(out, 13)
      .add("id", z.id)
      .add("name", z.name)
      .add("symbol", or_null(z.symbol))
      .add("timeframe", or_null(z.timeframe))
      .add("von", or_null(z.von))
      .add("bis", or_null(z.bis))
      .add("rendite", or_null(z.rendite))
      .add("profit_factor", or_null(z.profit_factor))
      .add("trades", or_null(z.trades))
      .add("exkursion", or_null(z.exkursion))
      .add("max_hebel", or_null(z.max_hebel))
      .add("endkapital", or_null(z.endkapital))
      .add("gespeichert_am", z.gespeichert_am);
}

std::expected<std::vector<ArchivZeile>, std::string> scan_archiv_liste(AppState& state) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  return db::catch_sqlite([&] {
    auto& query = connection.cached(kListe);
    // The cached statement outlives this call, so the guard resets it on every way out, including
    // an exception from a column conversion. Otherwise the read would stay open and the next call
    // would not start at the first row.
    db::ResetAfter reset(query);
    std::vector<ArchivZeile> zeilen;
    // A conversion that throws leaves the lambda and discards the rows gathered so far, so the
    // caller gets the full list or an error. An empty table gives an empty list.
    while (query.executeStep()) {
      ArchivZeile z;
      z.id = db::integer_column(query, 0, kZeile);
      z.name = db::text_column(query, 1, kZeile);
      z.symbol = db::optional_text_column(query, 2, kZeile);
      z.timeframe = db::optional_text_column(query, 3, kZeile);
      z.von = db::optional_text_column(query, 4, kZeile);
      z.bis = db::optional_text_column(query, 5, kZeile);
      z.rendite = optional_real(query, 6);
      z.profit_factor = optional_real(query, 7);
      z.trades = optional_integer(query, 8);
      z.exkursion = optional_real(query, 9);
      z.max_hebel = optional_real(query, 10);
      z.endkapital = optional_real(query, 11);
      z.gespeichert_am = db::text_column(query, 12, kZeile);
      zeilen.push_back(std::move(z));
    }
    return zeilen;
  });
}

std::expected<std::string, std::string> scan_archiv_laden(AppState& state, std::int64_t id) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  // The return type is spelled out because the lambda answers either nullopt or a string. The
  // string is copied out of the column before the guard resets the statement.
  auto paket = db::catch_sqlite([&]() -> std::optional<std::string> {
    auto& query = connection.cached(kPaket);
    db::ResetAfter reset(query);
    query.bind(1, id);
    if (!query.executeStep() || !query.getColumn(0).isText()) return std::nullopt;
    return query.getColumn(0).getString();
  });
  // The outer layer is empty after a database error, the inner one when there is no such row or
  // its package is not text; both end in the same message. Only a failed lock, above, answers with
  // its own text.
  if (!paket || !*paket) return std::unexpected(std::string(kNichtMehrDa));
  return std::move(**paket);
}

std::expected<void, std::string> scan_archiv_loeschen(AppState& state, std::int64_t id) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  // The name is needed for the activity entry and can only be read while the row still exists.
  auto name = db::catch_sqlite([&]() -> std::optional<std::string> {
    auto& query = connection.cached(kName);
    db::ResetAfter reset(query);
    query.bind(1, id);
    if (!query.executeStep() || !query.getColumn(0).isText()) return std::nullopt;
    return query.getColumn(0).getString();
  });
  // A failed lookup does not stop the deletion; the entry then carries "?" as the name.
  const std::string genannt = name && *name ? std::move(**name) : std::string("?");
  // Deleting an id that matches no row succeeds with no change, and the activity entry is still
  // written.
  auto geloescht = db::catch_sqlite([&] {
    auto& statement = connection.cached(kLoeschen);
    statement.bind(1, id);
    statement.exec();
  });
  if (!geloescht) return std::unexpected(std::move(geloescht.error()));
  db::log_activity(connection, "scan", "scan_removed", Json{{"name", genannt}});
  return {};
}

std::expected<std::int64_t, std::string> scan_archiv_speichern(AppState& state, const ArchivEingang& eingang) {
  // The trimmed name is used for both the replacement and the new row, so " Test " replaces an
  // earlier "Test". The package is trimmed only for the emptiness check and stored unchanged. Both
  // checks run before the lock is taken.
  const std::string name(platform::trim_white_space(eingang.name));
  if (name.empty()) return std::unexpected(std::string(kOhneName));
  if (platform::trim_white_space(eingang.paket).empty()) return std::unexpected(std::string(kOhnePaket));

  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto& connection = **db;
  auto id = db::catch_sqlite([&] {
    // The earlier analyses of this name go only together with the new one coming in.
    db::Transaktion transaktion(connection);
    // The deletion must come before the insert: the new row bears the same name and would
    // otherwise be removed with the old ones.
    auto& loeschen = connection.cached(kGleicherName);
    loeschen.bind(1, name);
    loeschen.exec();
    auto& einfuegen = connection.cached(kEinfuegen);
    einfuegen.bind(1, name);
    bind_optional(einfuegen, 2, eingang.symbol);
    bind_optional(einfuegen, 3, eingang.timeframe);
    bind_optional(einfuegen, 4, eingang.von);
    bind_optional(einfuegen, 5, eingang.bis);
    bind_optional(einfuegen, 6, eingang.rendite);
    bind_optional(einfuegen, 7, eingang.profit_factor);
    bind_optional(einfuegen, 8, eingang.trades);
    bind_optional(einfuegen, 9, eingang.exkursion);
    bind_optional(einfuegen, 10, eingang.max_hebel);
    bind_optional(einfuegen, 11, eingang.endkapital);
    einfuegen.bind(12, eingang.paket);
    einfuegen.exec();
    // Read before the activity entry, whose own insert moves it.
    const std::int64_t neu = connection.raw().getLastInsertRowid();
    transaktion.commit();
    return neu;
  });
  // When the transaction fails, the function ends here and no activity entry claims a save.
  if (!id) return std::unexpected(std::move(id.error()));
  db::log_activity(connection, "scan", "scan_saved", Json{{"name", name}});
  return *id;
}

}  // namespace korvex::scan_archiv
