// Which network an account lives on, read from a real database file.
#include <gtest/gtest.h>

#include <string>

#include "modules/hyperliquid/account_network.hpp"
#include "support/test_app.hpp"

namespace korvex::hyperliquid {
namespace {

// Inserts accounts with testnet values 1, 2 and 0 and looks each up: a non-zero value counts as
// testnet, while an unknown id or one in another case gives false.
TEST(IsTestnetAccount, Table) {
  test::TestApp t;
  auto& state = *t.app.state();
  {
    auto db = state.db.lock();
    (*db)->raw().exec(
        "INSERT INTO hl_accounts (id, name, testnet) VALUES ('test', 'T', 1), ('zwei', 'Z', 2), ('haupt', 'H', 0)");
  }
  const std::vector<std::pair<std::string, bool>> cases = {
      {"test", true}, {"zwei", true}, {"haupt", false}, {"main", false}, {"fehlt", false}, {"TEST", false}, {"", false},
  };
  for (const auto& [id, testnet] : cases) EXPECT_EQ(is_testnet_account(state, id), testnet) << id;

  // Comes last because the lookups above need a working lock; "test" gave true before.
  test::poison_db_lock(state);
  EXPECT_FALSE(is_testnet_account(state, "test"));
}

}  // namespace
}  // namespace korvex::hyperliquid
