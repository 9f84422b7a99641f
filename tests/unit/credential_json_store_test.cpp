// The JSON key-value store files of the data folder and the atomic file
// write under them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/atomic_file.hpp"
#include "shell/json_store.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using shell::JsonStore;
using test::TempDir;
namespace fs = std::filesystem;

constexpr auto slurp = test::read_file_text;
constexpr auto spit = test::write_file_text;
// The mask 07777 drops the file type bits and keeps the permission bits together with setuid,
// setgid and sticky. If stat fails, the zeroed struct yields 0, which matches none of the modes
// expected below.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}
// Sorted because directory_iterator gives no fixed order. Hidden files are listed too, so a
// temporary file left by a write would show up in the comparisons.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CredentialJsonStore, MissingFileIsEmptyAndSaveCreatesFolderAndFilePrivately) {
  TempDir tmp;
  // The folder "neu" does not exist yet; open has to cope with that, and save has to create it.
  const auto file = tmp / "neu" / "auth.json";
  auto store = JsonStore::open(file);
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ((*store)->get("claude_auth"), std::nullopt);
  EXPECT_FALSE(fs::exists(tmp / "neu"));  // opening writes nothing

  (*store)->set("claude_auth", {{"kind", "ApiKey"}});
  (*store)->set("claude_model", "haiku");
  ASSERT_TRUE((*store)->save());
  EXPECT_EQ(mode_of(tmp / "neu"), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  // Both sides are parsed so that indentation and line breaks in the saved file do not matter.
  EXPECT_EQ(nlohmann::ordered_json::parse(slurp(file)),
            nlohmann::ordered_json::parse(R"({"claude_auth": {"kind": "ApiKey"}, "claude_model": "haiku"})"));
  EXPECT_EQ(names_in(tmp / "neu"), std::vector<std::string>{"auth.json"});
}

TEST(CredentialJsonStore, OneSharedInstancePerFile) {
  TempDir tmp;
  spit(tmp / "briefing.json", R"({"fmp_key": "a", "andere": [1, 2]})");
  auto first = JsonStore::open(tmp / "briefing.json");
  // The same file through a differently spelled path: the "." must not lead to a second store, or
  // two holders could overwrite each other's changes.
  auto second = JsonStore::open(tmp / "." / "briefing.json");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->get(), second->get());
  EXPECT_TRUE((*first)->remove("fmp_key"));
  // False because the key is already gone through the first handle; both see one set of values.
  EXPECT_FALSE((*second)->remove("fmp_key"));
  EXPECT_EQ((*second)->get("andere"), nlohmann::ordered_json::parse("[1, 2]"));
  // Until saved, the file keeps its content.
  EXPECT_NE(slurp(tmp / "briefing.json").find("fmp_key"), std::string::npos);
  // Saving through the second handle writes the removal made through the first.
  ASSERT_TRUE((*second)->save());
  EXPECT_EQ(nlohmann::ordered_json::parse(slurp(tmp / "briefing.json")),
            nlohmann::ordered_json::parse(R"({"andere": [1, 2]})"));
}

TEST(CredentialJsonStore, UnreadableFilesGiveATextWithoutTheirContentAndAreRetried) {
  struct Case {
    std::string content, reason;
  };
  // The reasons give a position instead of the offending text, since these files can hold keys. In
  // the first case the opening quote of the value is column 13, geheim-123 fills 14 to 23, and the
  // raw line feed inside the string is column 24. The third case is valid JSON but an array, hence
  // the different reason.
  const std::vector<Case> cases = {
      {"{\"fmp_key\": \"geheim-123\n", "kein gültiges JSON (Zeile 1, Spalte 24)"},
      {"{\"a\": 1,\n  geheim-123}", "kein gültiges JSON (Zeile 2, Spalte 3)"},
      {"[\"geheim-123\"]", "kein JSON-Objekt"},
      {"", "kein gültiges JSON (Zeile 1, Spalte 1)"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const auto file = tmp / "briefing.json";
    spit(file, c.content);
    auto store = JsonStore::open(file);
    ASSERT_FALSE(store) << c.content;
    EXPECT_EQ(store.error(), "Die Datei " + file.string() + " ist nicht lesbar: " + c.reason);
    EXPECT_EQ(store.error().find("geheim"), std::string::npos);
    EXPECT_EQ(slurp(file), c.content);  // left as it was
    spit(file, R"({"fmp_key": "k"})");
    // Same path as the failed attempt: a failure must not be remembered, so a repaired file opens
    // without a restart.
    auto repaired = JsonStore::open(file);
    ASSERT_TRUE(repaired) << repaired.error();
    EXPECT_EQ((*repaired)->get("fmp_key"), "k");
  }
}

TEST(CredentialAtomicFile, ReplacesWholeWithExactModeAndLeavesNothingBehind) {
  TempDir tmp;
  const auto file = tmp / "datei.json";
  spit(file, "alt");
  ::chmod(file.c_str(), 0644);
  // The umask belongs to the whole process, so it is put back right after the write and before the
  // ASSERT, which could leave the test early.
  const mode_t old_mask = ::umask(0077);
  auto written = platform::write_file_atomically(file, "neu", 0600);
  ::umask(old_mask);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(slurp(file), "neu");
  // The old file had 0644; the mode comes from the argument and is not taken over from the file
  // being replaced.
  EXPECT_EQ(mode_of(file), 0600u);
  ASSERT_TRUE(platform::write_file_atomically(tmp / "offen.txt", "x", 0644));
  EXPECT_EQ(mode_of(tmp / "offen.txt"), 0644u);
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"datei.json", "offen.txt"}));
}

TEST(CredentialAtomicFile, FailureKeepsTheOldStateAndNamesTheFile) {
  TempDir tmp;
  fs::create_directory(tmp / "ordner");
  spit(tmp / "ordner" / "drin", "x");
  struct Case {
    fs::path path;
    std::string reason;
  };
  // A missing parent folder is an error here, whereas JsonStore's save creates it. An existing
  // folder as target is refused, and its content has to survive.
  const std::vector<Case> cases = {
      {tmp / "fehlt" / "auth.json", "No such file or directory"},
      {tmp / "ordner", "Is a directory"},
  };
  for (const auto& c : cases) {
    auto written = platform::write_file_atomically(c.path, "neu", 0600);
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error(), "Die Datei " + c.path.string() + " ließ sich nicht schreiben: " + c.reason);
  }
  EXPECT_EQ(slurp(tmp / "ordner" / "drin"), "x");
  // Neither a temporary file nor a folder "fehlt" may remain after the failures.
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"ordner"});
}

}  // namespace
}  // namespace korvex
