// The fixed web runtime: ready test, executable digest, the pin decision and
// its status answer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "modules/edge_baustein/edge_runtime.hpp"
#include "platform/digest.hpp"
#include "platform/process_environment.hpp"
#include "support/file_text.hpp"
#include "support/test_app.hpp"

namespace korvex::edge_baustein {
namespace {

// 5004 bytes, so index 100, changed in one case below, lies in the run of 'e'.
const std::string kExeBytes = std::string("MZ\x90\x00", 4) + std::string(5000, 'e');

// A runtime folder inside a temporary data folder. Marker and executable can be left out
// separately, because a ready runtime needs both.
struct Runtime {
  test::TempDir data;
  std::filesystem::path dir() const { return data / "edge-152"; }
  std::filesystem::path exe() const { return dir() / kUnterordner / kProgramm; }
  void install(bool marker = true, bool exe_file = true) const {
    std::filesystem::create_directories(dir() / kUnterordner);
    if (exe_file) test::write_file_text(exe(), kExeBytes);
    if (marker) test::write_file_text(dir() / kMarker, kUnterordner);
  }
  // Taken from the constant and not from the file, so it remains the right digest even after a
  // test has changed the executable.
  std::string digest() const { return platform::hex_lower(platform::sha256(kExeBytes)); }
};

// Stands in for the keyring. Any key other than kDigestKey gives an error, so a lookup under a
// wrong name cannot lead to a pin. The value is captured by copy because the reader outlives this
// call.
CredentialReader storing(std::optional<std::string> value) {
  return [value](std::string_view key) -> std::expected<std::optional<std::string>, std::string> {
    if (key != kDigestKey) return std::unexpected(std::string("falscher Schlüssel"));
    return value;
  };
}
// The lookup for a start in which no variable was set from outside.
VariableLookup none_set() {
  return [](const char*) { return false; };
}

TEST(EdgeRuntime, DigestOfTheExecutable) {
  Runtime r;
  r.install();
  auto digest = file_sha256_hex(r.dir());
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(*digest, r.digest());
  // SHA-256 has 32 bytes, written as two hex digits each.
  EXPECT_EQ(digest->size(), 64u);
  std::filesystem::remove(r.exe());
  EXPECT_FALSE(file_sha256_hex(r.dir()).has_value());
  // A folder in the executable's place is a read error, not an exception.
  std::filesystem::create_directory(r.exe());
  auto folder = file_sha256_hex(r.dir());
  ASSERT_FALSE(folder.has_value());
  // The system's text for EISDIR: on Linux a folder can be opened for reading, but reading from it
  // fails.
  EXPECT_EQ(folder.error(), "Is a directory");
}

TEST(EdgeRuntime, PinTable) {
  struct Case {
    const char* name;
    // The defaults describe a ready runtime with nothing in the way, so each row names only what
    // departs from it. Designated initialisers must follow the order of these members.
    bool marker = true;
    bool exe = true;
    // Turns the right digest into what the keyring holds; an empty result means there is no entry.
    std::function<std::optional<std::string>(const std::string& right)> stored;
    bool store_fails = false;
    bool variable_set = false;
    bool change_exe = false;
    bool pinned;
  };
  auto right = [](const std::string& d) { return std::optional<std::string>(d); };
  auto upper = [](const std::string& d) {
    std::string u = d;
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // have.
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::optional<std::string>(u);
  };
  auto trailing_space = [](const std::string& d) { return std::optional<std::string>(d + " "); };
  auto missing = [](const std::string&) { return std::optional<std::string>(); };
  // Only the first row pins. Each of the others breaks a single condition, so a wrong result
  // points to the condition that was missed. The stored text has to match exactly: upper case or
  // one added space is enough to refuse it.
  const std::vector<Case> cases = {
      {.name = "ready and matching", .stored = right, .pinned = true},
      {.name = "variable set before start", .stored = right, .variable_set = true, .pinned = false},
      {.name = "marker without exe", .exe = false, .stored = right, .pinned = false},
      {.name = "exe without marker", .marker = false, .stored = right, .pinned = false},
      {.name = "stored in upper case", .stored = upper, .pinned = false},
      {.name = "stored with a trailing space", .stored = trailing_space, .pinned = false},
      {.name = "no stored digest", .stored = missing, .pinned = false},
      {.name = "store error", .stored = right, .store_fails = true, .pinned = false},
      {.name = "exe changed by one byte", .stored = right, .change_exe = true, .pinned = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runtime r;
    r.install(c.marker, c.exe);
    if (c.change_exe) {
      std::string bytes = kExeBytes;
      // Turns an 'e' into a 'd' while the stored digest stays that of the unchanged bytes.
      bytes[100] ^= 1;
      test::write_file_text(r.exe(), bytes);
    }
    CredentialReader read = storing(c.stored(r.digest()));
    if (c.store_fails)
      read = [](std::string_view) -> std::expected<std::optional<std::string>, std::string> {
        return std::unexpected(std::string("Schlüsselbund gesperrt"));
      };
    VariableLookup present = none_set();
    // Reports only the folder variable as set, which shows that this one alone prevents the pin.
    if (c.variable_set) present = [](const char* name) { return std::string_view(name) == kFolderVariable; };
    auto pin = pin_decision(r.data.path(), present, read);
    EXPECT_EQ(pin.has_value(), c.pinned);
    if (pin) {
      // The pin names the versioned subfolder, while the profile lies beside it and so is not
      // mixed with the runtime's files.
      EXPECT_EQ(pin->folder, r.dir() / kUnterordner);
      EXPECT_EQ(pin->profile, r.dir() / "profil");
    }
  }
}

TEST(EdgeRuntime, NoDataFolderNoPinAndNotLoaded) {
  EXPECT_FALSE(edge_runtime_dir(std::unexpected(std::string("kein Ordner"))).has_value());
  // The reader would return a value, so the missing data folder is what decides here.
  EXPECT_FALSE(pin_decision(std::unexpected(std::string("kein Ordner")), none_set(), storing("x")).has_value());
}

TEST(EdgeRuntime, StandReportsReadyButNotPinned) {
  test::TestApp t(false);
  EXPECT_EQ(nlohmann::ordered_json(edge_stand(t.app)).dump(),
            R"({"moeglich":true,"angeheftet":false,"geladen":false,"bytes":371877369})");
  std::filesystem::create_directories(t.dir / "edge-152" / kUnterordner);
  test::write_file_text(t.dir / "edge-152" / kUnterordner / kProgramm, kExeBytes);
  test::write_file_text(t.dir / "edge-152" / kMarker, kUnterordner);
  // Same app, no restart: "geladen" follows the files on disk at each call, while "angeheftet"
  // does not change with them.
  EXPECT_EQ(nlohmann::ordered_json(edge_stand(t.app)).dump(),
            R"({"moeglich":true,"angeheftet":false,"geladen":true,"bytes":371877369})");
}

TEST(EdgeRuntime, PinnedVariablesAreLeftOutOfARestartsEnvironment) {
  ::setenv("KORVEX_PROBE_KEPT", "bleibt", 1);
  // Sets the variable for this process and has it left out of what a new process gets. getenv sees
  // it, environment_for_new_process() does not pass it on.
  platform::set_for_this_process("KORVEX_PROBE_PINNED", "nur hier");
  EXPECT_STREQ(std::getenv("KORVEX_PROBE_PINNED"), "nur hier");
  const auto env = platform::environment_for_new_process();
  // An ordinary variable must still be handed on, so an empty or overly strict list would fail
  // here.
  EXPECT_NE(std::find(env.begin(), env.end(), "KORVEX_PROBE_KEPT=bleibt"), env.end());
  // Goes through every entry and compares only the name with its "=", so the variable may not
  // appear with any other value either.
  for (const auto& entry : env) EXPECT_NE(entry.rfind("KORVEX_PROBE_PINNED=", 0), 0u) << entry;
  ::unsetenv("KORVEX_PROBE_KEPT");
  ::unsetenv("KORVEX_PROBE_PINNED");
}

}  // namespace
}  // namespace korvex::edge_baustein
