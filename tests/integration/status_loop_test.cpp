// The status loop against two fake signal hosts behind a test authority, a
// fake model list, fake bots on one port and the private keyring: the signal
// and bot checks, the started-bot flags, the AI access, and the ticks that
// repeat the last checks while the AI access and the database are asked anew.
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/claude/claude_auth.hpp"
#include "api/claude/claude_models.hpp"
#include "app/logging.hpp"
#include "modules/connection_monitor/verbindungswache.hpp"
#include "fakes/anthropic_fake.hpp"
#include "fakes/signal_fake.hpp"
#include "modules/connection_monitor/status_loop.hpp"
#include "shell/json_store.hpp"
#include "support/bot_fleet_app.hpp"
#include "support/event_recorder.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"

namespace korvex::connection_monitor {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Signal = test::FakeSignalService::Verhalten;
using Verhalten = test::FakeBot::Verhalten;

const std::string kKey = "sk-ant-api03-Pr0be-Status-Schleife";

class StatusLoop : public test::BotFleetApp {
 protected:
  void SetUp() override {
    BotFleetApp::SetUp();
    anchor = maker.authority("signal-anker");
    const auto issued = maker.issued("signal");
    signal_a = std::make_unique<test::FakeSignalService>("signal-a", issued.files);
    signal_b = std::make_unique<test::FakeSignalService>("signal-b", issued.files);
    anthropic.accept_key(kKey);
    app.app.attach_front_end(&recorder);
  }
  void TearDown() override { app.runtime.stop(); }

  StatusLoopSettings settings() {
    StatusLoopSettings s;
    s.signal.hosts = {signal_a->base_url(), signal_b->base_url()};
    s.signal.limit = 2s;
    s.signal.extra_anchor = anchor.files.certificate;
    s.claude = {anthropic.base_url(), 3s};
    s.bot_limit = 3s;
    return s;
  }

  // A registry row for `slug` on the fleet's port.
  std::int64_t add(const std::string& slug, std::optional<std::string> account = std::nullopt, bool active = true) {
    const std::string url = slug == "bot-a" ? fleet->base_url() : fleet->add_slug(slug);
    exec("INSERT INTO bot_instances (name, base_url, active, account_id) VALUES ('" + slug + "', '" + url + "', " +
         (active ? "1" : "0") + ", " + (account ? "'" + *account + "'" : "NULL") + ")");
    return count("SELECT MAX(id) FROM bot_instances");
  }
  std::size_t polls(const std::string& slug) { return fleet->service().hits("/" + slug + "/status"); }

  std::optional<std::string> setting(const std::string& key) {
    auto db = state().db.lock();
    SQLite::Statement query((*db)->raw(), "SELECT value FROM app_settings WHERE key = ?1");
    query.bind(1, key);
    if (!query.executeStep()) return std::nullopt;
    return query.getColumn(0).getString();
  }
  void store_access(const Json& value) {
    auto store = shell::open_json_store(app.app, api::kAuthStoreFile);
    ASSERT_TRUE(store) << store.error();
    (*store)->set(api::kClaudeAuthEntry, value);
  }
  void forget_access() {
    auto store = shell::open_json_store(app.app, api::kAuthStoreFile);
    ASSERT_TRUE(store) << store.error();
    (*store)->remove(api::kClaudeAuthEntry);
  }

  test::MadeCertificate anchor;
  std::unique_ptr<test::FakeSignalService> signal_a, signal_b;
  test::FakeAnthropic anthropic;
  test::EventRecorder recorder;
};

struct SignalCase {
  const char* name;
  Signal a, b;
  const char* suffix;  // after each base address
  CheckState expected;
};

TEST_F(StatusLoop, SignalHostsCountOnlyTheRefusalWithTheMarker) {
  const std::vector<SignalCase> cases = {
      {"both refuse", Signal::refuse, Signal::refuse, "", {"ok", "2/2"}},
      {"one refuses, one takes it", Signal::refuse, Signal::accept, "", {"warn", "1/2"}},
      {"one takes it, one refuses", Signal::accept, Signal::refuse, "", {"warn", "1/2"}},
      {"403 without marker and silence", Signal::forbidden, Signal::silence, "", {"error", "0/2"}},
      {"trailing slashes", Signal::refuse, Signal::refuse, "///", {"ok", "2/2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signal_a->switch_to(c.a);
    signal_b->switch_to(c.b);
    auto s = settings().signal;
    // Short only where a host stays silent; a busy machine may need longer
    // for a handshake that does answer.
    s.limit = c.a == Signal::silence || c.b == Signal::silence ? 500ms : 10s;
    for (auto& host : s.hosts) host += c.suffix;
    const auto before_a = signal_a->requests().size();
    const auto before_b = signal_b->requests().size();
    EXPECT_EQ(check_signal_service(s), c.expected);

    // Each host asked once, at exactly one "/" before "v1/signal", without credentials.
    for (const auto& [fake, before] : {std::pair{signal_a.get(), before_a}, std::pair{signal_b.get(), before_b}}) {
      // A silent host logs the request when its handler runs, which on a busy
      // machine may come after the check has given up on it.
      const auto bis = std::chrono::steady_clock::now() + 10s;
      while (fake->requests().size() <= before && std::chrono::steady_clock::now() < bis)
        std::this_thread::sleep_for(10ms);
      const auto requests = fake->requests();
      ASSERT_EQ(requests.size(), before + 1) << fake->name();
      const auto& probe = requests.back();
      EXPECT_EQ(probe.method, "POST");
      EXPECT_EQ(probe.target, "/v1/signal");
      EXPECT_EQ(probe.body, R"({"einstellung":""})");
      EXPECT_EQ(probe.header("Content-Type"), "application/json");
      for (const char* secret : {"Authorization", "Cookie", "X-Control-Secret", "x-api-key"})
        EXPECT_FALSE(probe.has_header(secret)) << secret;
    }
  }
}

TEST_F(StatusLoop, ASignalHostOutsideTheTrustedAnchorsDoesNotCount) {
  auto s = settings().signal;
  s.extra_anchor = std::nullopt;
  EXPECT_EQ(check_signal_service(s), (CheckState{"error", "0/2"}));
  EXPECT_EQ(signal_a->total_hits() + signal_b->total_hits(), 0u) << "refused before the request";
}

TEST_F(StatusLoop, BotsCountedInListOrderAndOnlyActiveOnesPolled) {
  add("ruhend", std::nullopt, false);
  EXPECT_EQ(check_bots(app.app, 3s), (CheckState{"off", std::nullopt}));
  EXPECT_EQ(polls("ruhend"), 0u);

  add("eins");
  add("zwei");
  add("drei");
  const std::vector<std::pair<std::vector<Verhalten>, CheckState>> cases = {
      {{Verhalten::answer, Verhalten::close, Verhalten::answer}, {"warn", "2/3"}},
      {{Verhalten::answer, Verhalten::answer, Verhalten::answer}, {"ok", "3/3"}},
      {{Verhalten::close, Verhalten::unauthorized, Verhalten::close}, {"error", "0/3"}},
  };
  std::size_t round = 0;
  for (const auto& [verhalten, expected] : cases) {
    ++round;
    const std::vector<std::string> slugs = {"eins", "zwei", "drei"};
    for (std::size_t i = 0; i < slugs.size(); ++i) fleet->switch_slug(slugs[i], verhalten[i]);
    EXPECT_EQ(check_bots(app.app, 3s), expected);
    for (const auto& slug : slugs) EXPECT_EQ(polls(slug), round) << slug;
  }
  EXPECT_EQ(polls("ruhend"), 0u);
}

TEST_F(StatusLoop, RunningBotsWithAnAccountSetTheStartedFlags) {
  const auto mit_konto = add("mit-konto", "main");
  const auto ohne_konto = add("ohne-konto");
  const auto steht = add("steht", "main");
  const auto weg = add("weg", "main");
  for (const auto* slug : {"mit-konto", "ohne-konto", "weg"}) fleet->set_status(slug, R"({"running":true})");
  fleet->set_status("steht", R"({"running":false})");
  fleet->switch_slug("weg", Verhalten::close);

  EXPECT_EQ(check_bots(app.app, 3s), (CheckState{"warn", "3/4"}));
  EXPECT_EQ(setting("bot_gestartet"), "ja");
  EXPECT_EQ(setting("bot_" + std::to_string(mit_konto) + "_gestartet"), "ja");
  for (const auto id : {ohne_konto, steht, weg})
    EXPECT_EQ(setting("bot_" + std::to_string(id) + "_gestartet"), std::nullopt) << id;

  // Stopped later: the flags stay.
  fleet->set_status("mit-konto", R"({"running":false})");
  check_bots(app.app, 3s);
  EXPECT_EQ(setting("bot_gestartet"), "ja");
  EXPECT_EQ(setting("bot_" + std::to_string(mit_konto) + "_gestartet"), "ja");
}

TEST_F(StatusLoop, WithoutAnAccountNoFlagAtAll) {
  add("ohne-konto");
  fleet->set_status("ohne-konto", R"({"running":true})");
  EXPECT_EQ(check_bots(app.app, 3s), (CheckState{"ok", "1/1"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'bot%gestartet'"), 0);
}

TEST_F(StatusLoop, APoisonedLockPollsNoBotAndWritesNoFlag) {
  add("eins", "main");
  fleet->set_status("eins", R"({"running":true})");
  test::poison_db_lock(state());
  EXPECT_EQ(check_bots(app.app, 3s), (CheckState{"error", std::nullopt}));
  EXPECT_EQ(fleet->service().total_hits(), 0u);
  auto fresh = app.fresh_state();
  auto db = fresh->db.lock();
  EXPECT_EQ((*db)->raw().execAndGet("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'bot%'").getInt64(), 0);
}

TEST_F(StatusLoop, ClaudeFollowsTheStoredAccess) {
  ASSERT_TRUE(credential_store::write_credential(api::kClaudeKeyCredential, kKey));
  ConnectionStatusLoop loop(app.app, settings());
  struct Case {
    const char* name;
    std::optional<Json> access;
    std::optional<std::string> key;  // in the credential store
    bool claude;
    std::size_t requests;  // at the model list
  };
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, kKey, false, 0},
      {"the retired local tool", Json{{"kind", "LocalCli"}}, kKey, false, 0},
      {"an accepted key", Json{{"kind", "ApiKey"}}, kKey, true, 1},
      {"a refused key", Json{{"kind", "ApiKey"}}, "sk-ant-falsch", false, 1},
      {"ApiKey without a key", Json{{"kind", "ApiKey"}}, std::nullopt, false, 0},
      {"an unreadable entry", Json{{"kind", "apikey"}}, kKey, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.access) store_access(*c.access);
    else forget_access();
    if (c.key) ASSERT_TRUE(credential_store::write_credential(api::kClaudeKeyCredential, *c.key));
    else ASSERT_TRUE(credential_store::delete_credential(api::kClaudeKeyCredential));
    state().claude_connected->store(!c.claude);
    const auto before = anthropic.requests().size();
    EXPECT_EQ(loop.tick().claude, c.claude);
    EXPECT_EQ(state().claude_connected->load(), c.claude);
    const auto requests = anthropic.requests();
    ASSERT_EQ(requests.size() - before, c.requests);
    if (c.requests == 0) continue;
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().target, "/v1/models");
    EXPECT_EQ(requests.back().header("x-api-key"), *c.key);
    EXPECT_EQ(requests.back().header("anthropic-version"), "2023-06-01");
  }
}

TEST_F(StatusLoop, KeyCheckTrueOnEverySuccessStatusOnly) {
  const std::vector<std::pair<test::FakeReply, bool>> cases = {
      {test::FakeReply::json(test::FakeAnthropic::models_page()), true},
      {test::FakeReply::text(204, ""), true},
      {test::FakeAnthropic::error(401, "authentication_error", "invalid x-api-key"), false},
      {test::FakeAnthropic::error(403, "permission_error", "no access"), false},
      {test::FakeAnthropic::error(429, "rate_limit_error", "slow down"), false},
      {test::FakeAnthropic::error(529, "overloaded_error", "Overloaded"), false},
      {test::FakeReply::silent(), false},
  };
  for (const auto& [reply, accepted] : cases) {
    SCOPED_TRACE(reply.status);
    anthropic.script("/v1/models", reply);
    EXPECT_EQ(api::check_claude_key(kKey, {anthropic.base_url(), 500ms}), accepted);
  }
  EXPECT_FALSE(api::check_claude_key(kKey, {"http://127.0.0.1:9", 3s})) << "nobody listening";
}

TEST_F(StatusLoop, UnreadableAccessTexts) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"kind", "apikey"}}, "unknown variant `apikey`, expected `LocalCli` or `ApiKey`"},
      {Json(5), "invalid type: integer `5`, expected internally tagged enum ClaudeAuth"},
      {Json::object(), "missing field `kind`"},
      {Json{{"kind", 1}}, "invalid type: integer `1`, expected variant identifier"},
  };
  for (const auto& [value, description] : cases) {
    store_access(value);
    const auto loaded = api::load_claude_auth(app.app);
    ASSERT_FALSE(loaded) << value.dump();
    EXPECT_EQ(loaded.error(), "hinterlegter Zugang ist unlesbar: " + description);
  }
  // Other members beside the kind are read past; an older entry held the key there.
  store_access(Json{{"kind", "ApiKey"}, {"value", kKey}});
  auto loaded = api::load_claude_auth(app.app);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, api::ClaudeAuth::ApiKey);
  forget_access();
  loaded = api::load_claude_auth(app.app);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, std::nullopt);
}

TEST_F(StatusLoop, BetweenCheckTicksVpsAndZirpelRepeatWhileDbFollowsTheLock) {
  auto s = settings();
  s.check_every = 3;
  ConnectionStatusLoop loop(app.app, s);
  add("eins");
  add("zwei");
  const auto spaet = add("spaet", std::nullopt, false);
  signal_b->switch_to(Signal::accept);
  state().tradingview_connected->store(true);
  test::LogCapture logs({korvex::log::kLib, korvex::log::kDb, kLogTarget, api::kClaudeLogTarget});

  EXPECT_EQ(loop.tick().vps_detail, "2/2");
  EXPECT_FALSE(state().tradingview_connected->load());
  // Changes between the checks do not show.
  exec("UPDATE bot_instances SET active = 1 WHERE id = " + std::to_string(spaet));
  fleet->switch_slug("eins", Verhalten::close);
  signal_b->switch_to(Signal::refuse);
  loop.tick();
  test::poison_db_lock(state());
  loop.tick();
  // The next check tick sees them; the poisoned lock makes the bots "error".
  loop.tick();
  EXPECT_EQ(polls("spaet"), 0u);
  EXPECT_EQ(loop.ticks(), 4u);

  const std::vector<std::string> expected = {
      R"({"tradingview":false,"claude":false,"vps":"ok","db":"ok","cdp":"off","vps_detail":"2/2","zirpel":"warn","zirpel_detail":"1/2"})",
      R"({"tradingview":false,"claude":false,"vps":"ok","db":"ok","cdp":"off","vps_detail":"2/2","zirpel":"warn","zirpel_detail":"1/2"})",
      R"({"tradingview":false,"claude":false,"vps":"ok","db":"error","cdp":"off","vps_detail":"2/2","zirpel":"warn","zirpel_detail":"1/2"})",
      R"({"tradingview":false,"claude":false,"vps":"error","db":"error","cdp":"off","vps_detail":null,"zirpel":"ok","zirpel_detail":"2/2"})",
  };
  EXPECT_EQ(recorder.payloads("connection-status"), expected);
  EXPECT_EQ(signal_a->total_hits(), 2u);
  EXPECT_EQ(polls("eins"), 1u);
  EXPECT_EQ(logs.text(), "") << "the loop writes no log lines";
}

TEST_F(StatusLoop, ABotSetActiveLaterShowsAtTheNextCheckTick) {
  auto s = settings();
  s.check_every = 2;
  ConnectionStatusLoop loop(app.app, s);
  const auto spaet = add("spaet", std::nullopt, false);
  EXPECT_EQ(loop.tick().vps, "off");
  exec("UPDATE bot_instances SET active = 1 WHERE id = " + std::to_string(spaet));
  const auto between = loop.tick();
  EXPECT_EQ(between.vps, "off");
  EXPECT_EQ(between.vps_detail, std::nullopt);
  const auto checked = loop.tick();
  EXPECT_EQ(checked.vps, "ok");
  EXPECT_EQ(checked.vps_detail, "1/1");
}

TEST_F(StatusLoop, TheTaskTicksAtOnceAndThenAfterEachPause) {
  auto s = settings();
  s.pause = 30ms;
  s.check_every = 2;
  connection_status_loop(app.app, s);
  ASSERT_TRUE(test::eventually([&] { return recorder.payloads("connection-status").size() >= 5; }));
  app.runtime.stop();  // a tick under way ends first
  const auto sent = recorder.payloads("connection-status");
  // The first emission already carries the first check.
  EXPECT_EQ(Json::parse(sent[0])["zirpel"], "ok");
  EXPECT_EQ(Json::parse(sent[0])["vps"], "off");
  EXPECT_EQ(signal_a->total_hits(), (sent.size() + 1) / 2) << "every second tick asks the hosts";
}

}  // namespace
}  // namespace korvex::connection_monitor
