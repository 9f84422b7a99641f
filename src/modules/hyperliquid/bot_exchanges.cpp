/*
 * Collects the exchanges worth probing by matching the account ids used by bots against the
 * account list. exchanges_of_bot_accounts reads that list and passes it on to exchanges_to_probe,
 * which falls back to the whole list when no bot's id matches.
 */
#include "modules/hyperliquid/bot_exchanges.hpp"

#include <SQLiteCpp/Exception.h>

#include <algorithm>

#include "modules/credential_store/accounts.hpp"

namespace korvex::hyperliquid {

std::vector<std::string> exchanges_to_probe(db::Connection& connection, const std::vector<AccountExchange>& accounts) {
  std::vector<std::string> exchanges;
  try {
    auto& query = connection.cached(
        "SELECT DISTINCT account_id FROM bot_instances WHERE account_id IS NOT NULL AND account_id <> ''");
    // The inner try lets a failed step still reach the reset below; the statement is cached and
    // must not stay half-read for its next use. Should the reset throw, the outer catch keeps the
    // rows gathered.
    try {
      while (query.executeStep()) {
        const auto column = query.getColumn(0);
        if (!column.isText()) continue;  // not readable as text: skipped
        const std::string account_id = column.getString();
        auto account = std::find_if(accounts.begin(), accounts.end(),
                                    [&](const AccountExchange& a) { return a.id == account_id; });
        if (account != accounts.end()) exchanges.push_back(account->boerse);
      }
    } catch (const SQLite::Exception&) {
      // a failed step ends the reading with the rows read so far
    }
    query.reset();
  } catch (const SQLite::Exception&) {
    // a failed prepare reads no rows
  }
  // Also reached when bots name only accounts that no longer match an entry in `accounts`.
  if (exchanges.empty()) {
    for (const auto& account : accounts) exchanges.push_back(account.boerse);
  }
  return exchanges;
}

std::expected<std::vector<std::string>, std::string> exchanges_of_bot_accounts(db::Connection& connection) {
  auto listed = credential_store::list_accounts(connection);
  if (!listed) return std::unexpected(listed.error());
  std::vector<AccountExchange> accounts;
  accounts.reserve(listed->size());
  for (auto& item : *listed) accounts.push_back({std::move(item.id), std::move(item.boerse)});
  return exchanges_to_probe(connection, accounts);
}

}  // namespace korvex::hyperliquid
