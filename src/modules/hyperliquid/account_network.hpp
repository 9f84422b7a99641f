#pragma once
// Which Hyperliquid network an account lives on.
#include <string>

#include "app/app_state.hpp"

namespace korvex::hyperliquid {

// True only when the account's row exists and its `testnet` value is
// non-zero. A missing row, a failed statement and a poisoned lock all answer
// false, unreported.
bool is_testnet_account(AppState& state, const std::string& account_id);

}  // namespace korvex::hyperliquid
