#pragma once
// Which exchanges the reachability check asks: those of the accounts that
// bots use, else those of every account.
#include <expected>
#include <string>
#include <vector>

#include "db/connection.hpp"

namespace korvex::hyperliquid {

struct AccountExchange {
  std::string id;
  std::string boerse;
};

// For each distinct non-empty `account_id` of `bot_instances`, in the
// database's order, the `boerse` of the first account with that id; ids
// without an account add nothing. A failing statement is not reported: the
// rows read so far count. When nothing is found, every account's exchange in
// the accounts' order. Unsorted, possibly with repeats.
std::vector<std::string> exchanges_to_probe(db::Connection& connection, const std::vector<AccountExchange>& accounts);

// The same over the account list of the database; its error text when the
// list cannot be read. The caller holds the lock.
std::expected<std::vector<std::string>, std::string> exchanges_of_bot_accounts(db::Connection& connection);

}  // namespace korvex::hyperliquid
