// The start-up moves out of the old JSON store files into a real Secret
// Service, called in-process on a data folder of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "api/claude/claude_key_migration.hpp"
#include "app/app.hpp"
#include "app/runtime.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/file_text.hpp"
#include "support/keyring_session.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using test::KeyringSession;
using test::LogCapture;
using test::TempDir;
using Json = nlohmann::ordered_json;

constexpr auto slurp = test::read_file_text;

// A data folder and the application handle that points at it.
struct Folder : test::TestApp {
  Folder() : TestApp(false) {}
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
  std::string read(const std::string& name) { return slurp(dir / name); }
};

class CredentialMove : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KeyringSession::shared(); }
  void SetUp() override { KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"}); }
  static std::optional<std::string> stored(std::string_view key) {
    auto value = credential_store::read_credential(key);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : std::nullopt;
  }
};

TEST_F(CredentialMove, BriefingKeyTable) {
  struct Case {
    std::string name;
    std::optional<std::string> file;            // briefing.json before; none: no file
    std::optional<std::string> already_stored;  // fmp_key in the store before
    bool moved;
    std::optional<std::string> store_after;
    std::optional<std::string> file_after;  // as JSON; none: byte for byte as before
    std::string log;                        // a line the move logs, or "" for none
  };
  const std::vector<Case> cases = {
      {"a text moves untrimmed and leaves the file", R"({"fmp_key": " k-1 ", "fred_key": "f"})", std::nullopt, true,
       " k-1 ", R"({"fred_key": "f"})", "info korvex_core_lib::modules::credential_store: Zugang fmp_key in den Schlüsselbund übernommen"},
      {"a blank text stays", R"({"fmp_key": "  \n"})", std::nullopt, false, std::nullopt, std::nullopt, ""},
      {"the empty text stays", R"({"fmp_key": ""})", std::nullopt, false, std::nullopt, std::nullopt, ""},
      {"a number stays", R"({"fmp_key": 12345})", std::nullopt, false, std::nullopt, std::nullopt, ""},
      {"an object stays", R"({"fmp_key": {"value": "x"}})", std::nullopt, false, std::nullopt, std::nullopt, ""},
      {"no such key", R"({"fred_key": "f"})", std::nullopt, false, std::nullopt, std::nullopt, ""},
      {"no file", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, ""},
      {"an unreadable file stays", R"({"fmp_key": "k)", std::nullopt, false, std::nullopt, std::nullopt, ""},
      {"a newer secret is kept; the old copy leaves the file", R"({"fmp_key": "alt", "x": 1})", "neu", false, "neu",
       R"({"x": 1})",
       "info korvex_core_lib::modules::credential_store: Zugang fmp_key lag schon im Schlüsselbund; alter Eintrag aus "
       "briefing.json entfernt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    ASSERT_TRUE(credential_store::delete_credential("fmp_key"));
    if (c.already_stored) {
      ASSERT_TRUE(credential_store::write_credential("fmp_key", *c.already_stored));
    }
    if (c.file) folder.write("briefing.json", *c.file);
    LogCapture log({credential_store::kLogTarget});
    EXPECT_EQ(credential_store::move_store_key_to_credentials(folder.app, "briefing.json", "fmp_key", "fmp_key"),
              c.moved);
    EXPECT_EQ(stored("fmp_key"), c.store_after);
    if (!c.file) {
      EXPECT_FALSE(std::filesystem::exists(folder.dir / "briefing.json"));
    } else if (c.file_after) {
      EXPECT_EQ(Json::parse(folder.read("briefing.json")), Json::parse(*c.file_after));
      struct stat st {};
      ASSERT_EQ(::stat((folder.dir / "briefing.json").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    } else {
      EXPECT_EQ(folder.read("briefing.json"), *c.file);
    }
    if (c.log.empty()) EXPECT_EQ(log.text(), "");
    else EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    // Whatever happened, the secret itself is never logged.
    EXPECT_EQ(log.text().find("k-1"), std::string::npos);
  }
}

TEST_F(CredentialMove, ClaudeKeyTable) {
  struct Case {
    std::string name;
    std::string file;                           // auth.json before
    std::optional<std::string> already_stored;  // claude_api_key before
    std::optional<std::string> store_after;
    std::optional<std::string> file_after;  // as JSON; none: byte for byte as before
    std::string log;
  };
  const std::vector<Case> cases = {
      {"the key inside the entry moves untrimmed",
       R"({"claude_model": "sonnet", "claude_auth": {"kind": "ApiKey", "value": " sk-ant-1\n"}})", std::nullopt,
       " sk-ant-1\n", R"({"claude_model": "sonnet", "claude_auth": {"kind": "ApiKey"}})",
       "info korvex_core_lib::api::claude: API-Schlüssel in den Schlüsselbund übernommen"},
      {"the kind is not examined", R"({"claude_auth": {"kind": "LocalCli", "value": "sk-2"}})", std::nullopt, "sk-2",
       R"({"claude_auth": {"kind": "ApiKey"}})", "API-Schlüssel in den Schlüsselbund übernommen"},
      {"a blank key stays", R"({"claude_auth": {"kind": "ApiKey", "value": " \t"}})", std::nullopt, std::nullopt,
       std::nullopt, ""},
      {"a number stays", R"({"claude_auth": {"kind": "ApiKey", "value": 7}})", std::nullopt, std::nullopt, std::nullopt,
       ""},
      {"the plain entry is left alone", R"({"claude_auth": {"kind": "ApiKey"}})", std::nullopt, std::nullopt,
       std::nullopt, ""},
      {"an entry that is no object", R"({"claude_auth": "sk-3"})", std::nullopt, std::nullopt, std::nullopt, ""},
      {"an unreadable file", R"({"claude_auth": )", std::nullopt, std::nullopt, std::nullopt, ""},
      {"a newer key is kept; the old copy leaves the file",
       R"({"claude_auth": {"kind": "ApiKey", "value": "sk-alt"}})", "sk-neu", "sk-neu",
       R"({"claude_auth": {"kind": "ApiKey"}})",
       "info korvex_core_lib::api::claude: API-Schlüssel lag schon im Schlüsselbund; alte Kopie aus auth.json entfernt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    ASSERT_TRUE(credential_store::delete_credential("claude_api_key"));
    if (c.already_stored) {
      ASSERT_TRUE(credential_store::write_credential("claude_api_key", *c.already_stored));
    }
    folder.write("auth.json", c.file);
    // Down to trace: a key in any line at any level would show.
    LogCapture log({api::kClaudeLogTarget}, spdlog::level::trace);
    api::migrate_claude_key(folder.app);
    EXPECT_EQ(stored("claude_api_key"), c.store_after);
    if (c.file_after) EXPECT_EQ(Json::parse(folder.read("auth.json")), Json::parse(*c.file_after));
    else EXPECT_EQ(folder.read("auth.json"), c.file);
    if (c.log.empty()) EXPECT_EQ(log.text(), "");
    else EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("sk-"), std::string::npos);
  }
}

}  // namespace
}  // namespace korvex
