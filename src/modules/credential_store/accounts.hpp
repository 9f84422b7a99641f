#pragma once
// Trading accounts: rows of `hl_accounts` (id slug, display name, order,
// API-wallet expiry, test-net flag) whose keys and addresses live in the
// credential store under per-account keys, and the bots' tie to them.
//
// Lock order: the routines that take a connection expect the caller to hold
// the `db` lock; they call the credential store under it (the store takes no
// lock of its own).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "modules/credential_store/api_wallet_expiry.hpp"
#include "modules/credential_store/credential_store.hpp"

namespace korvex {
struct AppState;
}

namespace korvex::credential_store {

// One account as the page lists it; members in the page's order.
struct AccountItem {
  std::string id;
  std::string name;
  bool has_private_key = false;
  bool has_master_address = false;
  bool has_account_address = false;
  std::int64_t sort_order = 0;
  std::optional<std::string> api_valid_until;  // as stored
  std::optional<ApiWalletExpiry> api_ablauf;
  bool testnet = false;
  std::string boerse = "hyperliquid";
  bool has_api_key = false;
  bool has_api_secret = false;
  bool has_api_passphrase = false;
};
void to_json(nlohmann::ordered_json& json, const AccountItem& item);

// The id made from a display name: lower-case ASCII letters, digits and "_",
// umlauts and ß spelt out, at most 40 characters, "konto" when nothing is left.
std::string account_slug(std::string_view name);

// Whether a row with this id exists, or the database error text.
std::expected<bool, std::string> account_exists(db::Connection& connection, std::string_view id);

// Every account in list order with its seven per-account entries looked up.
std::expected<std::vector<AccountItem>, std::string> list_accounts(db::Connection& connection, Date today);
std::expected<std::vector<AccountItem>, std::string> list_accounts(db::Connection& connection);

// Whether the stored credentials suffice for the account's exchange.
bool account_complete(const AccountItem& item);

// The row's test-net flag; false when there is no row or the query fails.
bool select_account_testnet(db::Connection& connection, std::string_view id);

// The page's commands. Each but `hl_account_credential_status` holds the
// `db` lock from its first statement to its end.
std::expected<std::vector<AccountItem>, std::string> hl_account_list(AppState& state, Date today);
std::expected<std::string, std::string> hl_account_add(AppState& state, std::string_view name);
std::expected<void, std::string> hl_account_rename(AppState& state, std::string_view id, std::string_view name);
std::expected<void, std::string> hl_account_remove(AppState& state, std::string_view id);
std::expected<void, std::string> hl_account_set_testnet(AppState& state, std::string_view id, bool testnet);
std::expected<void, std::string> hl_account_set_valid_until(AppState& state, std::string_view id,
                                                            const std::optional<std::string>& date);
// Three pairs [key, present] for the account's Hyperliquid entries; no lock,
// the account itself is not looked up.
nlohmann::ordered_json hl_account_credential_status(std::string_view id);
std::expected<void, std::string> set_bot_account(AppState& state, std::int64_t bot_id,
                                                 const std::optional<std::string>& account_id);

}  // namespace korvex::credential_store
