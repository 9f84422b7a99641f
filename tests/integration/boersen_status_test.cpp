// Exchange reachability against a real database file, the real Secret
// Service (the accounts' exchanges live there) and fakes of all ten
// exchanges plus the Hyperliquid test net.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "fakes/exchange_fake.hpp"
#include "fakes/hyperliquid_fake.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/hyperliquid/exchange_reachability.hpp"
#include "support/dispatch_call.hpp"
#include "support/keyring_session.hpp"
#include "support/test_app.hpp"

namespace korvex::hyperliquid {
namespace {

using test::FakeReply;
using test::FakeService;
using test::KeyringSession;
using namespace std::chrono_literals;
using platform::Service;

const std::map<std::string, Service> kServices = {
    {"binance", Service::binance}, {"bingx", Service::bingx},         {"bitget", Service::bitget},
    {"bybit", Service::bybit},     {"cryptocom", Service::cryptocom}, {"gate", Service::gate},
    {"kucoin", Service::kucoin},   {"mexc", Service::mexc},           {"okx", Service::okx},
};

class BoersenStatus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KeyringSession::shared(); }
  void SetUp() override {
    KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    t = std::make_unique<test::TestApp>();
    fakes["hyperliquid"] = std::make_unique<test::FakeHyperliquid>("hyperliquid");
    test_net = std::make_unique<test::FakeHyperliquid>("hyperliquid_test");
    auto urls = platform::ServiceUrls::defaults()
                    .with(Service::hyperliquid, fakes["hyperliquid"]->base_url())
                    .with(Service::hyperliquid_test, test_net->base_url());
    for (const auto& [id, service] : kServices) {
      fakes[id] = std::make_unique<test::FakeExchange>(id);
      urls = urls.with(service, fakes[id]->base_url());
    }
    settings = std::make_unique<ProbeSettings>(ProbeSettings{urls});
  }

  AppState& state() { return *t->app.state(); }
  void raw(const std::string& sql) {
    auto db = state().db.lock();
    (*db)->raw().exec(sql);
  }
  // An account trading on `boerse` ("" for a plain Hyperliquid account).
  void account(const std::string& id, const std::string& boerse = "") {
    raw("INSERT INTO hl_accounts (id, name, sort_order) VALUES ('" + id + "', '" + id + "', 1)");
    if (!boerse.empty()) {
      ASSERT_TRUE(credential_store::write_credential("bx_boerse__" + id, boerse));
    }
  }
  void bot(const std::string& name, const std::string& account_sql) {
    raw("INSERT INTO bot_instances (name, base_url, account_id) VALUES ('" + name + "', 'https://h/" + name + "', " +
        account_sql + ")");
  }

  std::expected<std::vector<ExchangeReachability>, std::string> status() {
    auto answer = std::async(std::launch::async, [this] { return boersen_status(state(), *settings); });
    if (answer.wait_for(120s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      std::abort();
    }
    return answer.get();
  }
  // "id=yes/no" per item, in order.
  std::vector<std::string> answered() {
    auto items = status();
    EXPECT_TRUE(items) << items.error();
    std::vector<std::string> out;
    if (items)
      for (const auto& i : *items) out.push_back(i.boerse + (i.erreichbar ? "=ja" : "=nein"));
    return out;
  }
  std::size_t total_hits() const {
    std::size_t n = test_net->total_hits();
    for (const auto& [id, fake] : fakes) n += fake->total_hits();
    return n;
  }

  std::unique_ptr<test::TestApp> t;
  std::map<std::string, std::unique_ptr<FakeService>> fakes;
  std::unique_ptr<test::FakeHyperliquid> test_net;
  std::unique_ptr<ProbeSettings> settings;
};

TEST_F(BoersenStatus, NoAccountsAnswerAnEmptyListWithoutARequest) {
  raw("DELETE FROM hl_accounts");  // the seeded "main" too
  bot("b1", "'main'");
  EXPECT_EQ(answered(), std::vector<std::string>{});
  EXPECT_EQ(total_hits(), 0u);

  // The same through the page's command (nothing is asked, so the process's
  // own addresses are never used).
  ASSERT_TRUE(command_registry().is_registered("boersen_status"));
  test::Call call("boersen_status", nlohmann::json::object());
  ASSERT_TRUE(invoke_handler(t->app, call.invocation));
  auto answer = call.wait();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok) << answer->json;
  EXPECT_EQ(answer->json, "[]");
}

TEST_F(BoersenStatus, TheBotsAccountsElseAll) {
  account("a_konto", "binance");
  account("b_konto", "okx");
  account("c_konto", "ftx");  // unknown: a Hyperliquid account
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> bots;  // name, account_id as SQL
    std::vector<std::string> items;
  };
  const std::vector<std::string> all = {"binance=ja", "hyperliquid=ja", "okx=ja"};
  const std::vector<Case> cases = {
      {"no bots", {}, all},
      {"one bot", {{"b1", "'b_konto'"}}, {"okx=ja"}},
      {"two bots, two exchanges", {{"b1", "'a_konto'"}, {"b2", "'main'"}}, {"binance=ja", "hyperliquid=ja"}},
      {"two Hyperliquid accounts", {{"b1", "'main'"}, {"b2", "'c_konto'"}}, {"hyperliquid=ja"}},
      {"dangling account only", {{"b1", "'weg'"}}, all},
      {"empty and NULL accounts", {{"b1", "''"}, {"b2", "NULL"}}, all},
      {"dangling beside a real one", {{"b1", "'weg'"}, {"b2", "'b_konto'"}, {"b3", "'b_konto'"}}, {"okx=ja"}},
      {"case differs", {{"b1", "'B_KONTO'"}}, all},
  };
  for (const auto& c : cases) {
    raw("DELETE FROM bot_instances");
    std::map<std::string, std::size_t> before;
    for (const auto& [id, fake] : fakes) before[id] = fake->total_hits();
    for (const auto& [name, account_sql] : c.bots) bot(name, account_sql);
    EXPECT_EQ(answered(), c.items) << c.name;
    // Each listed exchange asked exactly once, no other.
    for (const auto& [id, fake] : fakes) {
      const bool listed = std::find(c.items.begin(), c.items.end(), id + "=ja") != c.items.end();
      EXPECT_EQ(fake->total_hits() - before[id], listed ? 1u : 0u) << c.name << ": " << id;
    }
  }
}

TEST_F(BoersenStatus, ProbesAreTheExchangesPublicRequests) {
  raw("DELETE FROM hl_accounts");
  for (const auto& [id, service] : kServices) account("k_" + id, id);
  account("k_hl");
  const auto items = answered();
  EXPECT_EQ(items, (std::vector<std::string>{"binance=ja", "bingx=ja", "bitget=ja", "bybit=ja", "cryptocom=ja",
                                             "gate=ja", "hyperliquid=ja", "kucoin=ja", "mexc=ja", "okx=ja"}));
  for (const auto& [id, fake] : fakes) {
    const auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 1u) << id;
    const auto probe = ping_exchange(id, settings->urls);
    ASSERT_TRUE(probe) << id;
    EXPECT_EQ(requests[0].method, probe->method) << id;
    EXPECT_EQ(fake->base_url() + requests[0].target, probe->url) << id;
    EXPECT_FALSE(requests[0].has_header("User-Agent")) << id;
    EXPECT_EQ(requests[0].body, probe->body ? probe->body->dump() : "") << id;
  }
  EXPECT_EQ(fakes["hyperliquid"]->requests()[0].body, R"({"type":"meta"})");
  EXPECT_EQ(fakes["cryptocom"]->requests()[0].target, "/exchange/v1/public/get-tickers?instrument_name=BTCUSD-PERP");
}

TEST_F(BoersenStatus, FailedProbesAreUnreachableAndTheRestGoOn) {
  raw("DELETE FROM hl_accounts");
  for (const auto& [id, service] : kServices) account("k_" + id, id);
  account("k_hl");
  fakes["binance"]->script("/fapi/v1/ping", FakeReply::text(403, "Forbidden"));
  fakes["okx"]->script("/api/v5/public/time", FakeReply::text(503, "<html>busy</html>", "text/html"));
  fakes["kucoin"]->script("/api/v1/timestamp", FakeReply::silent());
  fakes["gate"]->script("/api/v4/spot/time", FakeReply::closed());
  fakes["bybit"]->script("/v5/market/time", FakeReply::json("{}", 302));
  // The body is never read: a reply cut off mid-body still answered.
  fakes["bitget"]->script("/api/v2/public/time", FakeReply::cut_off(R"({"code":"00000")"));
  // Only the silent exchange reaches the limit: wide enough that the fakes
  // that answer stay inside it on a loaded machine (300 ms did not on two cores).
  settings->limit = 3s;
  EXPECT_EQ(answered(), (std::vector<std::string>{"binance=nein", "bingx=ja", "bitget=ja", "bybit=nein", "cryptocom=ja",
                                                  "gate=nein", "hyperliquid=ja", "kucoin=nein", "mexc=ja", "okx=nein"}));
  // After the silent exchange the next ones were still asked.
  EXPECT_EQ(fakes["mexc"]->total_hits(), 1u);
  EXPECT_EQ(fakes["okx"]->total_hits(), 1u);
  EXPECT_EQ(fakes["kucoin"]->total_hits(), 1u);
}

TEST_F(BoersenStatus, ATestNetAccountIsProbedOnTheMainNet) {
  raw("UPDATE hl_accounts SET testnet = 1 WHERE id = 'main'");
  bot("b1", "'main'");
  EXPECT_EQ(answered(), std::vector<std::string>{"hyperliquid=ja"});
  EXPECT_EQ(fakes["hyperliquid"]->hits("/info"), 1u);
  EXPECT_EQ(test_net->total_hits(), 0u);
}

TEST_F(BoersenStatus, TheDatabaseIsFreeWhileProbing) {
  fakes["hyperliquid"]->script("/info", FakeReply::silent());
  settings->limit = 3s;
  auto answer = std::async(std::launch::async, [this] { return boersen_status(state(), *settings); });
  while (fakes["hyperliquid"]->total_hits() == 0) std::this_thread::sleep_for(1ms);
  {
    auto db = state().db.lock();  // blocks until the end if the probe held it
    ASSERT_TRUE(db);
    EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout) << "the lock came free only after the probes";
  }
  auto items = answer.get();
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_FALSE((*items)[0].erreichbar);
}

TEST_F(BoersenStatus, RefusedExchangeAndPoisonedLock) {
  {
    FakeService gone("gone");
    settings->urls = settings->urls.with(Service::hyperliquid, gone.base_url());
  }
  EXPECT_EQ(answered(), std::vector<std::string>{"hyperliquid=nein"});

  test::poison_db_lock(state());
  auto items = status();
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error(), kPoisonedLock);
  EXPECT_EQ(total_hits(), 0u);
}

TEST(PingExchange, Table) {
  const auto urls = platform::ServiceUrls::defaults().with(Service::hyperliquid_test, "http://127.0.0.1:9");
  struct Case {
    std::string id;
    std::string method, url, body;
  };
  const std::vector<Case> cases = {
      {"binance", "GET", "https://fapi.binance.com/fapi/v1/ping", ""},
      {"bybit", "GET", "https://api.bybit.com/v5/market/time", ""},
      {"okx", "GET", "https://www.okx.com/api/v5/public/time", ""},
      {"bitget", "GET", "https://api.bitget.com/api/v2/public/time", ""},
      {"mexc", "GET", "https://contract.mexc.com/api/v1/contract/ping", ""},
      {"kucoin", "GET", "https://api-futures.kucoin.com/api/v1/timestamp", ""},
      {"gate", "GET", "https://api.gateio.ws/api/v4/spot/time", ""},
      {"bingx", "GET", "https://open-api.bingx.com/openApi/swap/v2/server/time", ""},
      {"cryptocom", "GET", "https://api.crypto.com/exchange/v1/public/get-tickers?instrument_name=BTCUSD-PERP", ""},
      {"hyperliquid", "POST", "https://api.hyperliquid.xyz/info", R"({"type":"meta"})"},
  };
  for (const auto& c : cases) {
    auto probe = ping_exchange(c.id, urls);
    ASSERT_TRUE(probe) << c.id;
    EXPECT_EQ(probe->method, c.method) << c.id;
    EXPECT_EQ(probe->url, c.url) << c.id;
    EXPECT_EQ(probe->body ? probe->body->dump() : "", c.body) << c.id;
  }
  for (const char* id : {"Binance", " okx", "okx ", "ftx", "", "hyperliquid_test", "HYPERLIQUID"})
    EXPECT_FALSE(ping_exchange(id, urls)) << id;
}

TEST(ExchangeReachabilityRecord, KeysInOrder) {
  EXPECT_EQ(Json(std::vector<ExchangeReachability>{{"okx", true}, {"gate", false}}).dump(),
            R"([{"boerse":"okx","erreichbar":true},{"boerse":"gate","erreichbar":false}])");
}

}  // namespace
}  // namespace korvex::hyperliquid
