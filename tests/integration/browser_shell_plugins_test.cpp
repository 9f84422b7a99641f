// The native half of the page's save dialog and file write, over HTTP: where
// the dialog starts, which confirmed paths it records, and that the write
// reaches those paths only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "browser_shell_session.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using test::BrowserSession;
using test::KorvexProcess;
using test::TempDir;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string json(const std::string& text) { return nlohmann::json(text).dump(); }

TEST(BrowserShellPlugins, TheSaveDialogStartsInTheDownloadsFolder) {
  struct Case {
    const char* what;
    std::string user_dirs;  // ~/.config/user-dirs.dirs, empty: none
    std::string folder;     // relative to HOME
  };
  const std::vector<Case> cases = {
      {"no user-dirs configuration", "", "Downloads"},
      {"a configured folder", "XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n", "Herunterladen"},
      {"configured as the home folder itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "Downloads"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const auto home = tmp / "heim";
    std::filesystem::create_directories(home / ".config");
    if (!c.user_dirs.empty()) std::ofstream(home / ".config" / "user-dirs.dirs") << c.user_dirs;
    KorvexProcess process({.data_dir = tmp / "daten",
                           .env = {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()}}});
    const auto session = BrowserSession::of(process);
    const auto folder = (home / c.folder).string();

    auto named = session.post("/plugin/dialog/save/vorschlag", R"({"defaultPath":"Bericht.html"})");
    ASSERT_TRUE(named) << c.what;
    EXPECT_EQ(named->status, 200) << c.what;
    EXPECT_EQ(named->body, R"({"ordner":)" + json(folder) + R"(,"pfad":)" + json(folder + "/Bericht.html") + "}")
        << c.what;
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << c.what << ": created for the dialog";

    auto absolute = session.post("/plugin/dialog/save/vorschlag", R"({"defaultPath":"/srv/x.csv"})");
    ASSERT_TRUE(absolute);
    EXPECT_EQ(nlohmann::json::parse(absolute->body).at("pfad"), "/srv/x.csv") << c.what;
    EXPECT_EQ(process.terminate(), 0);
  }
}

TEST(BrowserShellPlugins, TheFileWriteReachesOnlyConfirmedPaths) {
  TempDir tmp;
  const auto home = tmp / "heim";
  std::filesystem::create_directories(home / "Downloads");
  std::filesystem::create_directories(home / "Berichte");
  KorvexProcess process({.data_dir = tmp / "daten", .env = {{"HOME", home.string()}}});
  const auto session = BrowserSession::of(process);
  const auto downloads = home / "Downloads";

  struct Choice {
    std::string body;
    int status;
    std::string answer;
  };
  const std::vector<Choice> choices = {
      {R"({"path":"export.csv"})", 200, json((downloads / "export.csv").string())},
      {R"({"path":)" + json((home / "Berichte" / "a" / ".." / "b.csv").string()) + "}", 200,
       json((home / "Berichte" / "b.csv").string())},
      {R"({"path":)" + json((home / "fehlt" / "c.csv").string()) + "}", 400,
       json("Der Ordner " + (home / "fehlt").string() + " existiert nicht.")},
      {R"({"path":)" + json((home / "Berichte").string()) + "}", 400,
       json((home / "Berichte").string() + " ist ein Ordner, keine Datei.")},
      {R"({"path":""})", 400, json("Bitte einen Dateinamen angeben.")},
      {R"({"path":7})", 400, json("Ungültiges Argument \"path\": Text erwartet")},
  };
  for (const auto& c : choices) {
    auto r = session.post("/plugin/dialog/save/gewaehlt", c.body);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, c.status) << c.body;
    EXPECT_EQ(r->body, c.answer) << c.body;
  }

  const std::string text = "\xEF\xBB\xBFZeit;Menge\r\n2025-01-02;0,5\r\n";
  struct Write {
    std::filesystem::path path;
    bool allowed;
  };
  const std::vector<Write> writes = {
      {downloads / "export.csv", true},
      {home / "Berichte" / "b.csv", true},
      {home / "Berichte" / "x" / ".." / "b.csv", true},  // the same file, spelled differently
      {downloads / "anderes.csv", false},
      {home / "fehlt" / "c.csv", false},  // refused by the dialog, so never recorded
      {tmp / "daten" / "korvex-core.db", false},
      {"export.csv", false},  // relative: not the recorded absolute path
  };
  for (const auto& w : writes) {
    auto r = session.post("/plugin/fs/write_text_file",
                          nlohmann::json{{"path", w.path.string()}, {"contents", text}}.dump());
    ASSERT_TRUE(r) << w.path;
    if (w.allowed) {
      EXPECT_EQ(r->status, 200) << w.path;
      EXPECT_EQ(r->body, "null") << w.path;
      EXPECT_EQ(read_file(w.path.lexically_normal()), text) << w.path;
    } else {
      EXPECT_EQ(r->status, 400) << w.path;
      EXPECT_EQ(r->body, json("Schreiben verweigert: " + w.path.string() + " wurde nicht im Speicherdialog gewählt"))
          << w.path;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(downloads / "anderes.csv"));
  struct stat info {};
  ASSERT_EQ(::stat((downloads / "export.csv").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  auto missing = session.post("/plugin/fs/write_text_file", nlohmann::json{{"path", (downloads / "export.csv").string()}}.dump());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(missing->body, json("Ungültiges Argument \"contents\": Text erwartet"));
  EXPECT_EQ(read_file(downloads / "export.csv"), text) << "a refused write changes nothing";
}

}  // namespace
}  // namespace korvex
