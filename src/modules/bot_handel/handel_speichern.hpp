#pragma once
// The trade store: fills and funding payments of the bot accounts as the
// exchange reported them, one transaction per page, duplicates ignored by
// the tables' unique keys; and the stored time bounds the import's windows
// start from.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "modules/bot_handel/werte_lesen.hpp"

namespace korvex::bot_handel {

// Log target of this module.
inline constexpr std::string_view kLogTarget = "korvex_core_lib::modules::bot_handel";

// At most this many characters of an unreadable fill reach the log.
inline constexpr std::size_t kUnlesbarZeichen = 160;

struct AusfuehrungenGespeichert {
  std::uint32_t neu = 0;       // rows added
  std::uint32_t unlesbar = 0;  // entries skipped because a required member did not read
};

// Stores a list of fill entries for (`konto`, `adresse`) in one transaction
// on a connection the caller has locked. Any database failure rolls the whole
// list back and answers SQLite's text. A value that is no list counts as empty.
std::expected<AusfuehrungenGespeichert, std::string> ausfuehrungen_speichern(db::Connection& connection,
                                                                             std::string_view konto,
                                                                             std::string_view adresse,
                                                                             const Json& eintraege);

// The same for funding entries; entries that are no funding payment or do not
// read are passed over silently. Answers the number of rows added.
std::expected<std::uint32_t, std::string> finanzierungen_speichern(db::Connection& connection,
                                                                   std::string_view konto, std::string_view adresse,
                                                                   const Json& eintraege);

enum class HandelTabelle { ausfuehrungen, finanzierungen };  // bot_handel, bot_finanzierung
enum class Grenze { aelteste, neueste };

// The oldest or newest stored time of the pair; nothing when it has no row.
std::expected<std::optional<std::int64_t>, std::string> handel_zeitgrenze(db::Connection& connection,
                                                                         HandelTabelle tabelle,
                                                                         std::string_view konto,
                                                                         std::string_view adresse, Grenze grenze);

}  // namespace korvex::bot_handel
