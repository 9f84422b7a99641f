// The real binary and the credential store: the start-up moves out of the old
// JSON store files, the page's credential commands over browser mode, a run
// without any session bus, and that no secret lands anywhere but the store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
#include <sstream>

#include "support/file_text.hpp"
#include "support/ipc_page.hpp"
#include "support/keyring_session.hpp"
#include "support/korvex_process.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using test::KeyringSession;
using test::KorvexLaunch;
using test::KorvexProcess;
using test::TempDir;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;


constexpr auto slurp = test::read_file_text;
constexpr auto spit = test::write_file_text;

std::string random_hex(std::size_t n) {
  static std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += kDigits[rng() % 16];
  return s;
}

using Page = test::IpcPage;

class CredentialStartup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KeyringSession::shared(); }
  void SetUp() override { keyring().secret_tool({"clear", "service", "korvex-core-b"}); }
  static const KeyringSession& keyring() { return KeyringSession::shared(); }
  static std::optional<std::string> tool_lookup(const std::string& key) {
    auto r = keyring().secret_tool({"lookup", "service", "korvex-core-b", "key", key});
    if (r.exit_code != 0) return std::nullopt;
    return r.stdout_text;
  }
  static void tool_store(const std::string& key, const std::string& value) {
    ASSERT_EQ(keyring().secret_tool({"store", "--label=t", "service", "korvex-core-b", "key", key}, value).exit_code, 0);
  }
  KorvexLaunch with_keyring(const fs::path& data) {
    return {.data_dir = data, .extra_args = {}, .env = keyring().environment()};
  }
};

TEST_F(CredentialStartup, OldKeysMoveAtStartAndLeaveTheirFiles) {
  TempDir tmp;
  spit(tmp / "briefing.json",
       R"({"fmp_key": " fmp-€-1 ", "fred_key": 42, "databento_key": "db-1", "maerkte": ["BTC"]})");
  spit(tmp / "auth.json", R"({"claude_auth": {"kind": "ApiKey", "value": "sk-ant-1 "}, "claude_model": "sonnet"})");
  tool_store("databento_key", "db-neuer");  // set later than the file's copy
  KorvexProcess p(with_keyring(tmp.path()));
  ASSERT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();

  EXPECT_EQ(tool_lookup("fmp_key"), " fmp-€-1 ");
  EXPECT_EQ(tool_lookup("fred_key"), std::nullopt);
  EXPECT_EQ(tool_lookup("databento_key"), "db-neuer");
  EXPECT_EQ(tool_lookup("claude_api_key"), "sk-ant-1 ");
  EXPECT_EQ(Json::parse(slurp(tmp / "briefing.json")), Json::parse(R"({"fred_key": 42, "maerkte": ["BTC"]})"));
  EXPECT_EQ(Json::parse(slurp(tmp / "auth.json")),
            Json::parse(R"({"claude_auth": {"kind": "ApiKey"}, "claude_model": "sonnet"})"));
  for (const char* name : {"briefing.json", "auth.json"}) {
    struct stat st {};
    ASSERT_EQ(::stat((tmp / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }

  // In start-up order, all before the ready line.
  const auto err = p.stderr_text();
  const auto claude = err.find("korvex_core_lib::api::claude: API-Schlüssel in den Schlüsselbund übernommen");
  const auto fmp = err.find("korvex_core_lib::modules::credential_store: Zugang fmp_key in den Schlüsselbund übernommen");
  const auto databento = err.find("Zugang databento_key lag schon im Schlüsselbund");
  ASSERT_NE(claude, std::string::npos) << err;
  ASSERT_NE(fmp, std::string::npos) << err;
  ASSERT_NE(databento, std::string::npos) << err;
  EXPECT_LT(claude, fmp);
  EXPECT_LT(fmp, databento);
  EXPECT_LT(databento, err.find(test::kBereit));
  EXPECT_EQ(p.terminate(), 0);

  // The next start finds nothing left to move.
  KorvexProcess again(with_keyring(tmp.path()));
  ASSERT_TRUE(again.wait_for_stderr(test::kBereit)) << again.stderr_text();
  EXPECT_EQ(again.stderr_text().find("Schlüsselbund"), std::string::npos) << again.stderr_text();
  EXPECT_EQ(again.terminate(), 0);
}

TEST_F(CredentialStartup, AccessFromBeforeAccountsMovesToMainOnTheFirstStartOnly) {
  TempDir tmp;
  const std::string private_key = "0x" + random_hex(64), address = "0x" + random_hex(40);
  tool_store("hl_private_key", private_key);
  tool_store("hl_master_address", address);
  KorvexProcess p(with_keyring(tmp.path()));
  ASSERT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();
  EXPECT_EQ(tool_lookup("hl_private_key__main"), private_key);
  EXPECT_EQ(tool_lookup("hl_master_address__main"), address);
  EXPECT_EQ(tool_lookup("hl_private_key"), std::nullopt);
  EXPECT_EQ(tool_lookup("hl_master_address"), std::nullopt);
  EXPECT_NE(p.stderr_text().find("2 Hyperliquid-Zugänge auf das Konto „main“ umgezogen"), std::string::npos)
      << p.stderr_text();
  EXPECT_EQ(p.terminate(), 0);

  // Once the accounts exist, an entry without an account is left where it is.
  const std::string later = "0x" + random_hex(64);
  tool_store("hl_private_key", later);
  KorvexProcess again(with_keyring(tmp.path()));
  ASSERT_TRUE(again.wait_for_stderr(test::kBereit)) << again.stderr_text();
  EXPECT_EQ(tool_lookup("hl_private_key"), later);
  EXPECT_EQ(tool_lookup("hl_private_key__main"), private_key);
  EXPECT_EQ(again.stderr_text().find("umgezogen"), std::string::npos) << again.stderr_text();
  EXPECT_EQ(again.terminate(), 0);
}

TEST_F(CredentialStartup, WithoutASessionBusNothingMovesAndTheNextStartMovesIt) {
  TempDir tmp;
  TempDir home;
  const std::string briefing = R"({"fmp_key": "fmp-2", "fred_key": "fred-2"})";
  const std::string auth = R"({"claude_auth": {"kind": "ApiKey", "value": "sk-2"}})";
  spit(tmp / "briefing.json", briefing);
  spit(tmp / "auth.json", auth);
  {
    KorvexProcess p({.data_dir = tmp.path(),
                     .extra_args = {},
                     .env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "kein-bus").string()},
                             {"HOME", home.path().string()},
                             {"XDG_DATA_HOME", (home / "daten").string()},
                             {"XDG_RUNTIME_DIR", (home / "laufzeit").string()}}});
    ASSERT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();
    const auto address = p.wait_for_address();
    ASSERT_TRUE(address);
    const Page page(*address);

    const std::string no_access = "Couldn't access platform secure storage: ";
    struct Case {
      std::string command;
      Json args;
      int status;
      std::optional<Json> answer;  // none: the store's "couldn't access" text
    };
    const std::vector<Case> cases = {
        {"store_credential", {{"key", "telegram_token"}, {"value", "tg-2"}}, 400, std::nullopt},
        {"load_credential", {{"key", "vps_base_url"}}, 400, std::nullopt},
        {"remove_credential", {{"key", "telegram_token"}}, 400, std::nullopt},
        {"credential_exists", {{"key", "telegram_token"}}, 200, Json(false)},
        {"store_credential", {{"key", "vps_base_url"}, {"value", "x"}}, 400,
         Json("dieser Zugang wird hier nicht eingetragen")},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command + " " + c.args.dump());
      const auto [status, answer] = page.call(c.command, c.args);
      EXPECT_EQ(status, c.status);
      if (c.answer) {
        EXPECT_EQ(answer, *c.answer);
      } else {
        ASSERT_TRUE(answer.is_string()) << answer.dump();
        EXPECT_TRUE(answer.get<std::string>().starts_with(no_access)) << answer.dump();
        EXPECT_GT(answer.get<std::string>().size(), no_access.size());
      }
    }
    const auto [status, overview] = page.call("credential_overview");
    EXPECT_EQ(status, 200);
    ASSERT_EQ(overview.size(), 11u);
    for (const auto& pair : overview) EXPECT_EQ(pair[1], false) << pair.dump();

    EXPECT_NE(p.stderr_text().find("Zugang fmp_key bleibt vorerst in briefing.json: " + no_access), std::string::npos)
        << p.stderr_text();
    EXPECT_EQ(p.terminate(), 0);
  }
  // Nothing moved, and nothing went anywhere else: no file beside the
  // database, nothing under the private home.
  EXPECT_EQ(slurp(tmp / "briefing.json"), briefing);
  EXPECT_EQ(slurp(tmp / "auth.json"), auth);
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(tmp.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"auth.json", "briefing.json", "korvex-core.db", "korvex-core.db-shm",
                                             "korvex-core.db-wal"}));
  EXPECT_TRUE(fs::is_empty(home.path()));
  EXPECT_EQ(tool_lookup("fmp_key"), std::nullopt);

  // With the store back, the next start moves what the failed one left.
  KorvexProcess next(with_keyring(tmp.path()));
  ASSERT_TRUE(next.wait_for_stderr(test::kBereit)) << next.stderr_text();
  EXPECT_EQ(tool_lookup("fmp_key"), "fmp-2");
  EXPECT_EQ(tool_lookup("fred_key"), "fred-2");
  EXPECT_EQ(tool_lookup("claude_api_key"), "sk-2");
  EXPECT_EQ(Json::parse(slurp(tmp / "briefing.json")), Json::object());
  EXPECT_EQ(next.terminate(), 0);
}

TEST_F(CredentialStartup, PageCommandsReachTheStore) {
  TempDir tmp;
  KorvexProcess p(with_keyring(tmp.path()));
  ASSERT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();
  const auto address = p.wait_for_address();
  ASSERT_TRUE(address);
  const Page page(*address);
  tool_store("vps_base_url", "https://bot.example");
  struct Case {
    std::string command;
    Json args;
    int status;
    Json answer;
  };
  const std::vector<Case> cases = {
      {"store_credential", {{"key", "bx_boerse__main"}, {"value", " OKX "}}, 200, nullptr},
      {"store_credential", {{"key", "telegram_token"}, {"value", " tg "}}, 200, nullptr},
      {"store_credential", {{"key", "telegram_token"}, {"value", " "}}, 400, "kein Wert angegeben"},
      {"credential_exists", {{"key", "bx_boerse__main"}}, 200, true},
      {"load_credential", {{"key", "vps_base_url"}}, 200, "https://bot.example"},
      {"load_credential", {{"key", "telegram_token"}}, 400, "dieser Zugang wird nicht herausgegeben"},
      {"remove_credential", {{"key", "telegram_token"}}, 200, nullptr},
      {"remove_credential", {{"key", "vps_base_url"}}, 400, "dieser Zugang wird hier nicht gelöscht"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    const auto [status, answer] = page.call(c.command, c.args);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(answer, c.answer);
  }
  EXPECT_EQ(tool_lookup("bx_boerse__main"), "okx");
  EXPECT_EQ(tool_lookup("telegram_token"), std::nullopt);
  // A missing argument is the dispatcher's refusal; nothing is stored.
  const auto [status, answer] = page.call("store_credential", {{"key", "telegram_chat_id"}});
  EXPECT_EQ(status, 400);
  EXPECT_EQ(tool_lookup("telegram_chat_id"), std::nullopt);
  EXPECT_EQ(p.terminate(), 0);
}

TEST_F(CredentialStartup, NoSecretLandsInTheDataFolderOrTheLog) {
  TempDir tmp;
  const std::string mark = random_hex(12);
  // Unique values through every way in: the start-up moves and the page.
  std::vector<std::pair<std::string, std::string>> planted = {
      {"fmp_key", "fmp-" + mark},   {"fred_key", "fred-" + mark},     {"databento_key", "db-" + mark},
      {"claude_api_key", "sk-ant-" + mark},
  };
  spit(tmp / "briefing.json", Json{{"fmp_key", "fmp-" + mark}, {"fred_key", "fred-" + mark},
                                   {"databento_key", "db-" + mark}}.dump());
  spit(tmp / "auth.json", Json{{"claude_auth", {{"kind", "ApiKey"}, {"value", "sk-ant-" + mark}}}}.dump());
  const std::string private_key = "0x" + random_hex(64), address = "0x" + random_hex(40);
  const std::vector<std::pair<std::string, std::string>> page_values = {
      {"hl_private_key__main", private_key},
      {"hl_master_address__main", address},
      {"bx_api_key__main", "api-" + mark},
      {"bx_api_secret__main", "secret-" + mark},
      {"bx_api_passphrase__main", "pass-" + mark},
      {"telegram_token", "tg-" + mark},
      {"telegram_chat_id", "chat-" + mark},
      {"vps_control_secret", "control-" + mark},
      {"vps_webhook_secret", "hook-" + mark},
  };
  std::string stderr_text;
  {
    auto launch = with_keyring(tmp.path());
    launch.env.emplace_back("SPDLOG_LEVEL", "trace");
    KorvexProcess p(launch);
    ASSERT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();
    const auto page_address = p.wait_for_address();
    ASSERT_TRUE(page_address);
    const Page page(*page_address);
    for (const auto& [key, value] : page_values) {
      EXPECT_EQ(page.call("store_credential", {{"key", key}, {"value", value}}), std::make_pair(200, Json(nullptr)))
          << key;
      planted.emplace_back(key, value);
    }
    // Refused values are not echoed either.
    EXPECT_EQ(page.call("store_credential", {{"key", "hl_master_address__main"}, {"value", private_key}}).first, 400);
    EXPECT_EQ(page.call("store_credential", {{"key", "vps_base_url"}, {"value", "url-" + mark}}).first, 400);
    EXPECT_EQ(page.call("credential_overview").first, 200);
    EXPECT_EQ(p.terminate(), 0);
    stderr_text = p.stderr_text();
  }
  for (const auto& [key, value] : planted) EXPECT_EQ(tool_lookup(key), value) << key;

  // Every file of the data folder, byte for byte, and the log.
  std::vector<std::pair<std::string, std::string>> places = {{"stderr", stderr_text}};
  for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
    if (e.is_regular_file()) places.emplace_back(e.path().string(), slurp(e.path()));
  SQLite::Database db((tmp / "korvex-core.db").string(), SQLite::OPEN_READONLY);
  std::string activity;
  for (SQLite::Statement rows(db, "SELECT category || ' ' || message FROM activity_log"); rows.executeStep();)
    activity += rows.getColumn(0).getString() + "\n";
  EXPECT_FALSE(activity.empty());
  places.emplace_back("activity_log", activity);
  ASSERT_GE(places.size(), 4u);
  for (const auto& [place, content] : places) {
    EXPECT_EQ(content.find(mark), std::string::npos) << place;
    EXPECT_EQ(content.find(private_key.substr(2)), std::string::npos) << place;
    EXPECT_EQ(content.find(address.substr(2)), std::string::npos) << place;
  }
}

}  // namespace
}  // namespace korvex
