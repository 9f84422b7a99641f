/*
 * Looks up trading accounts in two places: ids, display names and bot addresses come from SQLite,
 * exchange and wallet address from the credential store. The database lookups run cached
 * statements inside `db::catch_sqlite`, so a failing query becomes an error value that the caller
 * either passes on or replaces with a fallback. `accounts_with_bots` first collects the ids and
 * then has `konto_anzeigename` name each one on the same connection.
 */
#include "modules/bot_handel/handel_konten.hpp"

#include <sqlite3.h>

#include "modules/credential_store/credential_store.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_handel {
namespace {

// DISTINCT lists an account shared by several bots once. TRIM only filters out blank ids; the id
// itself is returned untrimmed.
constexpr const char* kKontenMitBots =
    "SELECT DISTINCT account_id FROM bot_instances\n"
    "WHERE account_id IS NOT NULL AND TRIM(account_id) <> ''\n"
    "ORDER BY account_id";
constexpr const char* kBotNamen = "SELECT name FROM bot_instances WHERE account_id = ?1 ORDER BY sort_order, id";
constexpr const char* kKontoName = "SELECT name FROM hl_accounts WHERE id = ?1";
constexpr const char* kErsterBot = "SELECT base_url FROM bot_instances WHERE account_id = ?1 ORDER BY id LIMIT 1";

// SQLite types each value, not the column, so NULL, numbers and blobs are skipped here instead of
// being converted to text.
bool ist_text(const SQLite::Column& column) { return column.getType() == SQLITE_TEXT; }

}  // namespace

std::expected<std::vector<BotKonto>, std::string> accounts_with_bots(db::Connection& connection) {
  auto ids = db::catch_sqlite([&] {
    std::vector<std::string> found;
    auto& query = connection.cached(kKontenMitBots);
    while (query.executeStep()) {
      const auto column = query.getColumn(0);
      if (ist_text(column)) found.push_back(column.getString());
    }
    query.reset();
    return found;
  });
  if (!ids) return std::unexpected(ids.error());
  std::vector<BotKonto> konten;
  konten.reserve(ids->size());
  for (auto& id : *ids) {
    // The name must be built before the id is moved into the entry.
    std::string name = konto_anzeigename(connection, id);
    konten.push_back({std::move(id), std::move(name)});
  }
  return konten;
}

std::string konto_anzeigename(db::Connection& connection, std::string_view konto) {
  auto bots = db::catch_sqlite([&] {
    std::string joined;
    auto& query = connection.cached(kBotNamen);
    query.bind(1, std::string(konto));
    while (query.executeStep()) {
      const auto column = query.getColumn(0);
      if (!ist_text(column)) continue;
      // The separator depends on the text so far, not the row count: NULL, "Alpha", "Beta" gives
      // "Alpha / Beta".
      if (!joined.empty()) joined += " / ";
      joined += column.getString();
    }
    query.reset();
    return joined;
  });
  // A failed statement counts as no bots.
  if (bots && !bots->empty()) return std::move(*bots);

  auto eigener = db::catch_sqlite([&] {
    std::optional<std::string> name;
    auto& query = connection.cached(kKontoName);
    query.bind(1, std::string(konto));
    if (query.executeStep() && ist_text(query.getColumn(0))) name = query.getColumn(0).getString();
    query.reset();
    return name;
  });
  // A failed query, a missing row and a name that is not text all fall through to the id.
  if (eigener && *eigener) return std::move(**eigener);
  return std::string(konto);
}

std::expected<std::optional<std::string>, std::string> erster_bot_des_kontos(db::Connection& connection,
                                                                            std::string_view konto) {
  return db::catch_sqlite([&] {
    std::optional<std::string> url;
    auto& query = connection.cached(kErsterBot);
    query.bind(1, std::string(konto));
    if (query.executeStep()) url = query.getColumn(0).getString();
    // At most one row is stepped, so the reset ends the read; SQLite refuses to bind a statement
    // still in progress.
    query.reset();
    return url;
  });
}

std::optional<std::string> konto_boerse(std::string_view konto) {
  auto stored = credential_store::read_credential(credential_store::account_key("bx_boerse", konto));
  if (!stored || !*stored) return std::nullopt;
  std::string boerse = platform::to_lower_case(platform::trim_white_space(**stored));
  // " HyperLiquid " is already "hyperliquid" here and so yields nothing.
  if (boerse.empty() || boerse == "hyperliquid") return std::nullopt;
  return boerse;
}

std::expected<std::string, std::string> konto_adresse(std::string_view konto) {
  auto stored = credential_store::read_credential(credential_store::account_key("hl_account_address", konto));
  // A blank entry gets the same refusal as a missing one, before the address check sees it.
  if (!stored || !*stored || platform::trim_white_space(**stored).empty())
    return std::unexpected(std::string(kKeineAdresse));
  auto adresse = credential_store::normalize_hl_address(**stored);
  if (!adresse) return std::unexpected("Account Address: " + adresse.error());
  return adresse;
}

}  // namespace korvex::bot_handel
