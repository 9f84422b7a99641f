/*
 * Looks up an account's testnet flag under the database lock.
 */
#include "modules/hyperliquid/account_network.hpp"

#include "modules/credential_store/accounts.hpp"

namespace korvex::hyperliquid {

bool is_testnet_account(AppState& state, const std::string& account_id) {
  auto connection = state.db.lock();
  if (!connection) return false;
  // Two dereferences: the expected, then the guard inside it.
  return credential_store::select_account_testnet(**connection, account_id);
}

}  // namespace korvex::hyperliquid
