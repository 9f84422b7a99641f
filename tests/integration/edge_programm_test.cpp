// The runtime pin and the download seams in the running program: the pin is
// taken at start from the data folder and the keyring, a restart hands the
// new process an environment without the pinned variables, and the seams
// that relax a download's size and digest act only with KORVEX_TESTHOOKS=1.
#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/update_files_fake.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/edge_baustein/edge_laden.hpp"
#include "modules/edge_baustein/edge_runtime.hpp"
#include "platform/digest.hpp"
#include "support/cabinet.hpp"
#include "support/eventually.hpp"
#include "support/file_text.hpp"
#include "support/ipc_programm.hpp"
#include "support/keyring_session.hpp"
#include "support/temp_dir.hpp"

namespace korvex::edge_baustein {
namespace {

using Json = nlohmann::ordered_json;
using test::FakeUpdateFiles;

const std::string kSub = kUnterordner;
// 9008 bytes in all, so the byte at index 500 that a case below changes lies in the run of 'p'.
const std::string kExe = std::string("MZ\x90\x00", 4) + std::string(9000, 'p') + "ende";
std::string sha(const std::string& bytes) { return platform::hex_lower(platform::sha256(bytes)); }

// Counts without overlap: "aa" is found once in "aaa", because the search goes on behind each hit.
// The needle must not be empty, or the search would stay at one position forever.
std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The environment the kernel holds for the process: what it was started (or
// re-executed) with, not what it set for itself since.
std::vector<std::string> start_environment(pid_t pid) {
  const std::string raw = test::read_file_text("/proc/" + std::to_string(pid) + "/environ");
  std::vector<std::string> out;
  // Entries end with a zero byte. For "A=1\0B=2\0" the ends are 3 and 7, then start is 8, the
  // size, and the loop stops without adding an empty entry.
  for (std::size_t start = 0, end; start < raw.size(); start = end + 1) {
    end = raw.find('\0', start);
    // A last entry without its zero byte ends with the text. Left at npos, end + 1 would wrap to 0
    // and the loop would start over.
    if (end == std::string::npos) end = raw.size();
    out.push_back(raw.substr(start, end - start));
  }
  return out;
}

// Callers pass the name with its "=", so a longer variable name that merely begins the same does
// not match.
bool holds(const std::vector<std::string>& env, std::string_view prefix) {
  return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(prefix); });
}

// Each test starts the real program on a data folder of its own. Test and program share one
// keyring session, so a digest written here is the one the program reads at start.
struct EdgeProgramm : ::testing::Test {
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  // Also called by hand between the cases of a table, since gtest runs it only once per test.
  void SetUp() override {
    test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    std::filesystem::create_directories(data());
  }
  std::filesystem::path data() const { return dir / "data"; }
  std::filesystem::path runtime() const { return data() / "edge-152"; }

  // Puts a ready runtime in place by hand: executable and marker, but no digest. Without one in
  // the keyring the program reports it as loaded and not pinned.
  void install_runtime(const std::string& exe = kExe) const {
    std::filesystem::create_directories(runtime() / kSub);
    test::write_file_text(runtime() / kSub / kProgramm, exe);
    test::write_file_text(runtime() / kMarker, kSub);
  }
  test::KorvexLaunch launch(std::vector<std::pair<std::string, std::string>> env = {}) const {
    auto keyring = test::KeyringSession::shared().environment();
    // The variables of the keyring session go along with those of the case; they lead the program
    // to the keyring the test writes to.
    env.insert(env.end(), keyring.begin(), keyring.end());
    return {.data_dir = data(), .env = std::move(env)};
  }
  static Json stand(const test::IpcProgramm& programm) {
    auto [status, answer] = programm.rufe("edge_stand");
    EXPECT_EQ(status, 200) << answer.dump();
    return answer;
  }
  // app_neustart as the page sends it; back once the new program answers.
  static void restart(test::IpcProgramm& programm) {
    (void)programm.rufe("app_neustart");
    // The output of both programs collects in the same text, so the second ready line is that of
    // the new one. The count fits only the first restart of a programm object. A failed ASSERT
    // leaves just this helper, not the calling test.
    ASSERT_TRUE(test::eventually(
        [&] { return count(programm.prozess().stderr_text(), test::kBereit) == 2; }, std::chrono::seconds(30)))
        << programm.prozess().stderr_text();
    // The ready line alone is not relied on; the new program must also answer a call before the
    // test goes on.
    ASSERT_TRUE(test::eventually([&] { return programm.rufe("edge_stand").first == 200; }, std::chrono::seconds(20)));
  }

  test::TempDir dir;
};

TEST_F(EdgeProgramm, APinnedProgramHandsARestartNoPinnedVariableAndTheNewOnePinsAfresh) {
  install_runtime();
  ASSERT_TRUE(credential_store::write_credential(kDigestKey, sha(kExe)));
  test::IpcProgramm programm(launch());
  EXPECT_EQ(stand(programm).dump(), R"({"moeglich":true,"angeheftet":true,"geladen":true,"bytes":371877369})");

  restart(programm);
  const auto env = start_environment(programm.prozess().pid());
  // With an empty list the two checks below would pass without showing anything.
  ASSERT_FALSE(env.empty());
  EXPECT_FALSE(holds(env, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER="));
  EXPECT_FALSE(holds(env, "WEBVIEW2_USER_DATA_FOLDER="));
  // Had the variables been passed on, the new process would have found the
  // folder chosen "from outside" and stayed unpinned.
  EXPECT_EQ(stand(programm)["angeheftet"], true);
}

TEST_F(EdgeProgramm, PinTableInTheProgram) {
  struct Case {
    const char* name;
    // Brings folder and keyring into the state the program finds at start; env is what it is
    // started with in addition.
    std::function<void(EdgeProgramm&)> prepare;
    std::vector<std::pair<std::string, std::string>> env;
    bool angeheftet;
    bool geladen;
  };
  auto store = [](std::string digest) {
    // Captures the digest by value, because the returned step runs long after store() has
    // returned.
    return [digest](EdgeProgramm& f) {
      f.install_runtime();
      ASSERT_TRUE(credential_store::write_credential(kDigestKey, digest));
    };
  };
  std::string upper = sha(kExe);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string changed = kExe;
  // Flips the lowest bit, turning a 'p' into a 'q'; the length stays the same, so only the digest
  // can tell the difference.
  changed[500] ^= 1;
  const std::vector<Case> cases = {
      {"variable set before start", store(sha(kExe)), {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "/anders"}}, false, true},
      {"stored digest in upper case", store(upper), {}, false, true},
      {"stored digest with a trailing space", store(sha(kExe) + " "), {}, false, true},
      {"no stored digest", [](EdgeProgramm& f) { f.install_runtime(); }, {}, false, true},
      {"executable changed by one byte",
       [&](EdgeProgramm& f) {
         // Must come first, since it installs the right executable along with its digest. The
         // changed file then replaces that executable, and the stored digest no longer fits.
         store(sha(kExe))(f);
         test::write_file_text(f.runtime() / kSub / kProgramm, changed);
       },
       {},
       false,
       true},
      {"marker without executable",
       [&](EdgeProgramm& f) {
         store(sha(kExe))(f);
         // The marker stays behind alone. This is the one case where "geladen" is false too, as it
         // needs both files; the others fail only at the pin.
         std::filesystem::remove(f.runtime() / kSub / kProgramm);
       },
       {},
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the digest of the case before, which would otherwise pin the case that stores none.
    SetUp();
    std::filesystem::remove_all(runtime());
    c.prepare(*this);
    // The pin is taken once at start, so each case needs a program of its own; it ends with the
    // round.
    test::IpcProgramm programm(launch(c.env));
    const auto answer = stand(programm);
    EXPECT_EQ(answer["angeheftet"], c.angeheftet);
    EXPECT_EQ(answer["geladen"], c.geladen);
    if (!c.env.empty()) {
      // The outside choice is kept and the profile variable left alone:
      // both reach a restart as they were.
      restart(programm);
      const auto env = start_environment(programm.prozess().pid());
      EXPECT_TRUE(holds(env, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=/anders"));
      EXPECT_FALSE(holds(env, "WEBVIEW2_USER_DATA_FOLDER="));
    }
  }
}

TEST_F(EdgeProgramm, DownloadSeamsActOnlyWithTheTestHooks) {
  FakeUpdateFiles server;
  constexpr std::uint64_t kModel = 1024 * 1024 + 11;
  server.serve("/updates/sprachmodell-1.bin", test::GeneratedFile{.size = kModel});
  std::map<std::string, std::string> files = {{kSub + "/" + kProgramm, kExe}, {kSub + "/resources.pak", "pak"}};
  // Built in dir, not in data(), because data() is deleted at the start of every round.
  const auto cab = test::build_cabinet(dir.path(), files, test::CabKompression::mszip);
  server.serve_content(kCabPfad, cab);

  struct Case {
    // nullopt leaves the variable out altogether, which is a different case from setting it to
    // "0".
    std::optional<std::string> hooks;
    bool acts;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, false}, {"0", false}, {"1", true}}) {
    SCOPED_TRACE(c.hooks.value_or("unset"));
    SetUp();
    std::filesystem::remove_all(data());
    std::filesystem::create_directories(data());
    std::vector<std::pair<std::string, std::string>> env = {
        {"KORVEX_URL_UPDATES", server.base_url()},
        {"KORVEX_TEST_SPRACHMODELL", std::to_string(kModel) + ":" + FakeUpdateFiles::digest(kModel)},
        {"KORVEX_TEST_EDGE_CAB", std::to_string(cab.size()) + ":" + sha(cab)}};
    if (c.hooks) env.emplace_back("KORVEX_TESTHOOKS", *c.hooks);
    test::IpcProgramm programm(launch(env));
    const std::string log = programm.prozess().stderr_text();
    // Compares presence with c.acts, so the line must appear when the seam acts and must be absent
    // when it does not.
    EXPECT_EQ(log.find("KORVEX_TEST_SPRACHMODELL gesetzt") != std::string::npos, c.acts) << log;
    EXPECT_EQ(log.find("KORVEX_TEST_EDGE_CAB gesetzt") != std::string::npos, c.acts) << log;

    auto [model_status, model_stand] = programm.rufe("sprachmodell_stand");
    ASSERT_EQ(model_status, 200) << model_stand.dump();
    // Without the hooks the status shows the sizes built into the program, whatever the variables
    // say.
    EXPECT_EQ(model_stand["bytes"], c.acts ? kModel : 190085487u);
    EXPECT_EQ(stand(programm)["bytes"], c.acts ? cab.size() : 371877369u);

    auto [model_load, model_answer] = programm.rufe("sprachmodell_laden");
    auto [edge_load, edge_answer] = programm.rufe("edge_laden");
    if (!c.acts) {
      // The build's size and digest hold: the served files fail their check.
      EXPECT_EQ(model_load, 400);
      EXPECT_EQ(model_answer, "pruefsumme");
      EXPECT_EQ(edge_load, 400);
      EXPECT_EQ(edge_answer, "pruefsumme");
      // The refused cabinet must not have been unpacked; the check of the download comes before
      // that.
      EXPECT_FALSE(std::filesystem::exists(runtime() / kSub));
      continue;
    }
    EXPECT_EQ(model_load, 200) << model_answer.dump();
    EXPECT_EQ(test::read_file_text(data() / "modelle" / "sprachmodell-1.bin"), FakeUpdateFiles::content(kModel));
    ASSERT_EQ(edge_load, 200) << edge_answer.dump();
    // Written by the program and read by the test through the shared keyring; the restart below
    // pins by this entry.
    EXPECT_EQ(credential_store::read_credential(kDigestKey).value(), sha(kExe));
    // Installed while running: used from the next start on.
    auto before = stand(programm);
    EXPECT_EQ(before["geladen"], true);
    EXPECT_EQ(before["angeheftet"], false);
    restart(programm);
    EXPECT_EQ(stand(programm)["angeheftet"], true);
  }
}

}  // namespace
}  // namespace korvex::edge_baustein
