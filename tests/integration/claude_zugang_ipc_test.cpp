// The AI access commands through the real binary's dispatcher, with a real
// Secret Service and the fake Anthropic: storing, refusing and removing a
// key, the stored access as the page sees it, the retired commands, the
// start-up move, and that a key never lands outside the credential store.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "fakes/anthropic_fake.hpp"
#include "support/file_text.hpp"
#include "support/ipc_page.hpp"
#include "support/keyring_session.hpp"
#include "support/korvex_process.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using test::FakeAnthropic;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kRetired =
    "Claude läuft nur noch über einen API-Schlüssel. Bitte im Setup unter Claude-Verbindung eintragen.";
constexpr const char* kGood = "sk-ant-kanarienvogel-7f3e";  // planted, searched for everywhere afterwards
constexpr const char* kOld = "sk-ant-altbestand-91c2";

// One run of the binary on a data folder of its own, pointed at the fake.
struct KorvexRun {
  KorvexRun(const fs::path& data, const FakeAnthropic& fake, std::vector<std::pair<std::string, std::string>> env = {}) {
    test::KorvexLaunch launch{.data_dir = data, .extra_args = {}, .env = std::move(env)};
    if (launch.env.empty()) launch.env = test::KeyringSession::shared().environment();
    launch.env.emplace_back("KORVEX_URL_ANTHROPIC", fake.base_url());
    launch.env.emplace_back("SPDLOG_LEVEL", "trace");
    fs::create_directories(data);
    process = std::make_unique<test::KorvexProcess>(launch);
    EXPECT_TRUE(process->wait_for_stderr(test::kBereit)) << process->stderr_text();
    auto address = process->wait_for_address();
    EXPECT_TRUE(address);
    if (address) page = std::make_unique<test::IpcPage>(*address);
  }
  ~KorvexRun() { end(); }
  // Ends the program once; later calls do nothing.
  void end() {
    if (process && !ended) process->terminate();
    ended = true;
  }
  bool ended = false;
  std::pair<int, Json> call(const std::string& command, const Json& args = Json::object()) const {
    return page->call(command, args);
  }
  std::unique_ptr<test::KorvexProcess> process;
  std::unique_ptr<test::IpcPage> page;
};

class ClaudeZugangIpc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  void SetUp() override {
    keyring().secret_tool({"clear", "service", "korvex-core-b"});
    fake.accept_key(kGood);
  }
  static const test::KeyringSession& keyring() { return test::KeyringSession::shared(); }
  static std::optional<std::string> stored_key() {
    auto r = keyring().secret_tool({"lookup", "service", "korvex-core-b", "key", "claude_api_key"});
    if (r.exit_code != 0) return std::nullopt;
    return r.stdout_text;
  }
  static void store_key(const std::string& value) {
    ASSERT_EQ(keyring()
                  .secret_tool({"store", "--label=t", "service", "korvex-core-b", "key", "claude_api_key"}, value)
                  .exit_code,
              0);
  }
  // The "setup" entries' keys, oldest first.
  static std::vector<std::string> setup_entries(const fs::path& data) {
    SQLite::Database db((data / "korvex-core.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT message FROM activity_log WHERE category = 'setup' ORDER BY id");
    std::vector<std::string> keys;
    while (q.executeStep()) keys.push_back(Json::parse(q.getColumn(0).getString().substr(2))["k"]);
    return keys;
  }
  // Key checks the fake saw with this key.
  std::size_t checks_with(const std::string& key) const {
    std::size_t n = 0;
    for (const auto& r : fake.requests()) n += r.path == "/v1/models" && r.header("x-api-key") == key;
    return n;
  }
  // No file below the data folder holds the text (the database and its log included).
  static void nowhere_in(const fs::path& data, const std::string& secret) {
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(test::read_file_text(entry.path()).find(secret), std::string::npos) << entry.path();
    }
  }

  FakeAnthropic fake;
  test::TempDir dir;
};

TEST_F(ClaudeZugangIpc, SaveRefuseAndDelete) {
  const auto data = dir / "daten";
  KorvexRun run(data, fake);
  EXPECT_EQ(run.call("get_claude_auth_status"), std::pair(200, Json("none")));
  EXPECT_EQ(run.call("check_claude_connection"), std::pair(200, Json(false)));
  EXPECT_EQ(fake.total_hits(), 0u) << "no access: no request";

  // Trimmed, line break included, before the check and the store.
  EXPECT_EQ(run.call("save_api_key", {{"key", std::string(" ") + kGood + "\r\n"}}), std::pair(200, Json(true)));
  EXPECT_EQ(stored_key(), kGood);
  EXPECT_EQ(Json::parse(test::read_file_text(data / "auth.json")), Json::parse(R"({"claude_auth":{"kind":"ApiKey"}})"));
  EXPECT_GE(checks_with(kGood), 1u);
  EXPECT_EQ(run.call("get_claude_auth_status"), std::pair(200, Json("api_key")));
  EXPECT_EQ(run.call("check_claude_connection"), std::pair(200, Json(true)));

  // A blank key is refused before any request.
  const auto before = fake.total_hits();
  EXPECT_EQ(run.call("save_api_key", {{"key", " \n\t "}}), std::pair(400, Json("kein Schlüssel eingegeben")));
  for (std::size_t i = before; i < fake.requests().size(); ++i)
    EXPECT_EQ(fake.requests()[i].header("x-api-key"), kGood) << "only the status loop's own checks";

  // A refused key answers false and leaves key and access alone.
  EXPECT_EQ(run.call("save_api_key", {{"key", "sk-ant-falsch"}}), std::pair(200, Json(false)));
  EXPECT_EQ(checks_with("sk-ant-falsch"), 1u);
  EXPECT_EQ(stored_key(), kGood);
  EXPECT_EQ(run.call("get_claude_auth_status"), std::pair(200, Json("api_key")));

  // The credential gone by other means: the access still says key, the check false.
  keyring().secret_tool({"clear", "service", "korvex-core-b", "key", "claude_api_key"});
  EXPECT_EQ(run.call("get_claude_auth_status"), std::pair(200, Json("api_key")));
  EXPECT_EQ(run.call("check_claude_connection"), std::pair(200, Json(false)));
  EXPECT_EQ(run.call("claude_modelle"), std::pair(200, Json::array())) << "no key: the empty list";

  EXPECT_EQ(run.call("save_api_key", {{"key", kGood}}), std::pair(200, Json(true)));
  EXPECT_EQ(run.call("claude_modelle").second.size(), 2u);
  EXPECT_EQ(run.call("delete_api_key"), std::pair(200, Json(nullptr)));
  EXPECT_EQ(stored_key(), std::nullopt);
  EXPECT_EQ(Json::parse(test::read_file_text(data / "auth.json")), Json::object());
  EXPECT_EQ(run.call("get_claude_auth_status"), std::pair(200, Json("none")));
  // With nothing stored it succeeds all the same and writes its entry.
  EXPECT_EQ(run.call("delete_api_key"), std::pair(200, Json(nullptr)));

  // The retired commands.
  EXPECT_EQ(run.call("use_local_cli"), std::pair(400, Json(kRetired)));
  EXPECT_EQ(run.call("start_claude_login"), std::pair(400, Json(kRetired)));
  EXPECT_EQ(Json::parse(test::read_file_text(data / "auth.json")), Json::object()) << "nothing stored";

  EXPECT_EQ(setup_entries(data),
            (std::vector<std::string>{"api_key_saved", "api_key_saved", "api_key_deleted", "api_key_deleted"}));
  EXPECT_EQ(run.call("save_api_key", Json::object()).first, 400) << "the key argument is required";

  run.end();
  nowhere_in(data, kGood);
  const auto log = run.process->stderr_text();
  EXPECT_EQ(log.find(kGood), std::string::npos);
  EXPECT_EQ(log.find("sk-ant-falsch"), std::string::npos);
}

// A stored access the reader refuses fails both questions with its text; a
// stored local tool answers without asking the service.
TEST_F(ClaudeZugangIpc, StoredAccessAsThePageSeesIt) {
  const std::string unreadable = "hinterlegter Zugang ist unlesbar: ";
  const struct {
    const char* file;
    const char* status;       // the answer, or the start of the refusal
    bool refused;
  } cases[] = {
      {R"({"claude_auth":{"kind":"apikey"}})", "unknown variant `apikey`", true},
      {R"({"claude_auth":{"kind":7}})", "", true},
      {R"({"claude_auth":{}})", "", true},
      {R"({"claude_auth":{"kind":"LocalCli"}})", "local_cli", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto data = dir / ("zugang" + std::to_string(n++));
    fs::create_directories(data);
    test::write_file_text(data / "auth.json", c.file);
    store_key(kGood);
    const auto before = fake.total_hits();
    KorvexRun run(data, fake);
    const auto status = run.call("get_claude_auth_status");
    const auto check = run.call("check_claude_connection");
    if (c.refused) {
      EXPECT_EQ(status.first, 400) << c.file;
      ASSERT_TRUE(status.second.is_string()) << c.file;
      EXPECT_TRUE(status.second.get<std::string>().starts_with(unreadable + c.status)) << status.second;
      EXPECT_EQ(check.first, 400) << c.file;
      EXPECT_EQ(check.second, status.second) << c.file;
    } else {
      EXPECT_EQ(status, std::pair(200, Json(c.status))) << c.file;
      EXPECT_EQ(check, std::pair(200, Json(false))) << c.file;
    }
    run.end();
    EXPECT_EQ(checks_with(kGood), 0u) << c.file << ": " << fake.total_hits() - before << " requests";
    EXPECT_EQ(test::read_file_text(data / "auth.json"), c.file) << "left as it was";
  }
}

TEST_F(ClaudeZugangIpc, LegacyKeyMovesUntrimmedOnceTheStoreTakesIt) {
  const auto data = dir / "alt";
  fs::create_directories(data);
  const std::string legacy = std::string(R"({"claude_auth": {"kind": "ApiKey", "value": " )") + kOld + R"(\n"}})";
  test::write_file_text(data / "auth.json", legacy);
  test::TempDir home;
  {
    KorvexRun refused(data, fake,
                {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "kein-bus").string()},
                 {"HOME", home.path().string()}});
    refused.end();
    EXPECT_EQ(refused.process->stderr_text().find("übernommen"), std::string::npos);
    EXPECT_EQ(refused.process->stderr_text().find(kOld), std::string::npos);
  }
  EXPECT_EQ(test::read_file_text(data / "auth.json"), legacy) << "the file keeps the key for the next start";
  EXPECT_EQ(stored_key(), std::nullopt);
  {
    KorvexRun moved(data, fake);
    EXPECT_EQ(moved.call("get_claude_auth_status"), std::pair(200, Json("api_key")));
    moved.end();
    const auto log = moved.process->stderr_text();
    EXPECT_NE(log.find("API-Schlüssel in den Schlüsselbund übernommen"), std::string::npos) << log;
    EXPECT_EQ(log.find(kOld), std::string::npos);
  }
  EXPECT_EQ(stored_key(), std::string(" ") + kOld + "\n");
  EXPECT_EQ(Json::parse(test::read_file_text(data / "auth.json")), Json::parse(R"({"claude_auth":{"kind":"ApiKey"}})"));
  nowhere_in(data, kOld);
}

}  // namespace
}  // namespace korvex
