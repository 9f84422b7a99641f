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
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using test::BrowserSession;
using test::KorvexProcess;
using test::TempDir;

constexpr auto read_file = test::read_file_text;

// Quotes and escapes text the way the JSON library does, so expected bodies can be compared as
// whole strings. Umlauts stay as UTF-8 bytes. The text must be valid UTF-8, because dump() throws
// on anything else.
std::string json(const std::string& text) { return nlohmann::json(text).dump(); }

// Every case launches its own process, because HOME and XDG_CONFIG_HOME reach the program through
// its environment at launch. The same folder must then show up in the answers to two different
// proposals.
TEST(BrowserShellPlugins, TheSaveDialogStartsInTheDownloadsFolder) {
  struct Case {
    const char* what;
    std::string user_dirs;  // ~/.config/user-dirs.dirs, empty: none
    bool make_downloads;    // ~/Downloads made beforehand
    std::string folder;     // relative to HOME, or "" for the data folder
  };
  const std::vector<Case> cases = {
      {"no user-dirs configuration, ~/Downloads made", "", true, "Downloads"},
      {"no user-dirs configuration, no ~/Downloads", "", false, ""},
      {"a configured folder", "XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n", false, "Herunterladen"},
      {"configured as the home folder itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", false, ""},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const auto home = tmp / "heim";
    std::filesystem::create_directories(home / ".config");
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before the process below can read it. The directory has to exist already, since ofstream
    // creates none.
    if (!c.user_dirs.empty()) std::ofstream(home / ".config" / "user-dirs.dirs") << c.user_dirs;
    if (c.make_downloads) std::filesystem::create_directories(home / "Downloads");
    KorvexProcess process({.data_dir = tmp / "daten",
                           .env = {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()}}});
    const auto session = BrowserSession::of(process);
    // An empty folder stands for the data directory. It is expected when ~/Downloads is missing
    // and also when the configuration names the home folder itself: "$HOME/" must give tmp/daten,
    // not tmp/heim.
    const auto folder = (c.folder.empty() ? tmp / "daten" : home / c.folder).string();

    auto named = session.post("/plugin/dialog/save/vorschlag", R"({"defaultPath":"Bericht.html"})");
    ASSERT_TRUE(named) << c.what;
    EXPECT_EQ(named->status, 200) << c.what;
    // The body is compared as text, so the order ordner, name, pfad is part of what is checked,
    // not just the values.
    EXPECT_EQ(named->body, R"({"ordner":)" + json(folder) + R"(,"name":"Bericht.html","pfad":)" +
                               json(folder + "/Bericht.html") + "}")
        << c.what;
    // In the Herunterladen case nothing in the test creates the folder, so finding it here shows
    // that the program did.
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << c.what << ": created for the dialog";
    EXPECT_EQ(std::filesystem::exists(home / "Downloads"), c.make_downloads) << c.what << ": none made up";

    // The prompt chooses a name only: a folder in the proposal is dropped.
    auto absolute = session.post("/plugin/dialog/save/vorschlag", R"({"defaultPath":"/srv/x.csv"})");
    ASSERT_TRUE(absolute);
    // Only the last component of the proposal survives: "/srv/x.csv" becomes x.csv inside the
    // start folder.
    EXPECT_EQ(nlohmann::json::parse(absolute->body).at("pfad"), folder + "/x.csv") << c.what;
    EXPECT_EQ(process.terminate(), 0);
  }
}

TEST(BrowserShellPlugins, AFolderNameThatIsNotUtf8IsAnsweredNotFatal) {
  TempDir tmp;
  // The byte 0xFF occurs in no valid UTF-8 text, while Linux allows it in a file name. A JSON
  // library that meets it in a string throws by default, so the answers below are parsed for
  // single members and not compared whole.
  const auto home = tmp / "heim\xff";
  std::filesystem::create_directories(home);
  KorvexProcess process({.data_dir = tmp / "daten", .env = {{"HOME", home.string()}}});
  const auto session = BrowserSession::of(process);
  auto named = session.post("/plugin/dialog/save/vorschlag", R"({"defaultPath":"a.csv"})");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->status, 200);
  EXPECT_EQ(nlohmann::json::parse(named->body).at("name"), "a.csv");
  auto chosen = session.post("/plugin/dialog/save/gewaehlt", R"({"name":"a.csv"})");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->status, 200);
  auto after = session.post("/ipc/get_app_version", "{}");
  ASSERT_TRUE(after) << "still serving";
  EXPECT_EQ(after->body, "\"0.4.19\"");
}

// The two tables form one sequence against one process. The choices posted to gewaehlt record
// paths, and the writes that follow are allowed or refused by that record, so a row changed in the
// first table can change what the second must expect.
TEST(BrowserShellPlugins, TheFileWriteReachesOnlyConfirmedPaths) {
  TempDir tmp;
  const auto home = tmp / "heim";
  std::filesystem::create_directories(home / "Downloads");
  std::filesystem::create_directories(home / "Berichte");
  KorvexProcess process({.data_dir = tmp / "daten", .env = {{"HOME", home.string()}}});
  const auto session = BrowserSession::of(process);
  const auto downloads = home / "Downloads";

  // The file exists before any choice is made, so its name is first answered with "vorhanden" and
  // only the repeat with "ersetzen":true gets a "pfad". Both answers have status 200; the member
  // name tells them apart.
  std::ofstream(downloads / "vorhanden.csv") << "alt";
  struct Choice {
    std::string body;
    int status;
    std::string answer;
  };
  const std::vector<Choice> choices = {
      {R"({"name":"export.csv"})", 200, R"({"pfad":)" + json((downloads / "export.csv").string()) + "}"},
      {R"({"name":"vorhanden.csv"})", 200, R"({"vorhanden":)" + json((downloads / "vorhanden.csv").string()) + "}"},
      {R"({"name":"vorhanden.csv","ersetzen":true})", 200,
       R"({"pfad":)" + json((downloads / "vorhanden.csv").string()) + "}"},
      {R"({"name":"../x"})", 400, json("Bitte nur einen Dateinamen angeben, ohne Ordner: gespeichert wird im Download-Ordner.")},
      {R"({"name":"/etc/x"})", 400, json("Bitte nur einen Dateinamen angeben, ohne Ordner: gespeichert wird im Download-Ordner.")},
      {R"({"name":"a/b"})", 400, json("Bitte nur einen Dateinamen angeben, ohne Ordner: gespeichert wird im Download-Ordner.")},
      {R"({"name":"a\\b"})", 400, json("Bitte nur einen Dateinamen angeben, ohne Ordner: gespeichert wird im Download-Ordner.")},
      {R"({"name":".."})", 400, json("Der Dateiname darf „..“ nicht enthalten.")},
      {R"({"name":"a..b.csv"})", 400, json("Der Dateiname darf „..“ nicht enthalten.")},
      {R"({"name":".bashrc"})", 400, json("Der Dateiname darf nicht mit einem Punkt beginnen.")},
      {R"({"name":"a\u0001b"})", 400, json("Der Dateiname enthält ein unzulässiges Zeichen.")},
      {R"({"name":"a\nb"})", 400, json("Der Dateiname enthält ein unzulässiges Zeichen.")},
      {R"({"name":"a\u007fb"})", 400, json("Der Dateiname enthält ein unzulässiges Zeichen.")},
      {R"({"name":")" + std::string(256, 'a') + "\"}", 400, json("Der Dateiname ist zu lang.")},
      {R"({"name":""})", 400, json("Bitte einen Dateinamen angeben.")},
      {R"({"path":"export.csv"})", 400, json("Bitte einen Dateinamen angeben.")},
      {R"({"name":7})", 400, json("Ungültiges Argument \"name\": Text erwartet")},
  };
  // Made for the request after the loop, where a valid name meets an existing directory. None of
  // the rows above uses this name.
  std::filesystem::create_directories(downloads / "ordner");
  for (const auto& c : choices) {
    auto r = session.post("/plugin/dialog/save/gewaehlt", c.body);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, c.status) << c.body;
    EXPECT_EQ(r->body, c.answer) << c.body;
  }
  auto folder = session.post("/plugin/dialog/save/gewaehlt", R"({"name":"ordner"})");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->body, json((downloads / "ordner").string() + " ist ein Ordner, keine Datei."));

  // A byte order mark and CRLF line ends, which a write in text form or a re-encoding would alter.
  // The escape \xBF ends before the Z because Z is not a hex digit.
  const std::string text = "\xEF\xBB\xBFZeit;Menge\r\n2025-01-02;0,5\r\n";
  struct Write {
    std::filesystem::path path;
    bool allowed;
  };
  // The second row only works if the path is normalised as text: the folder x does not exist, so
  // opening x/../export.csv as it stands would fail. The two files in the data folder show that
  // the program's own files are no exception.
  const std::vector<Write> writes = {
      {downloads / "export.csv", true},
      {downloads / "x" / ".." / "export.csv", true},  // the same file, spelled differently
      {downloads / "vorhanden.csv", true},            // confirmed for replacing
      {downloads / "anderes.csv", false},
      {home / "Berichte" / "b.csv", false},
      {tmp / "daten" / "korvex-core.db", false},
      {tmp / "daten" / "briefing.json", false},
      {"export.csv", false},  // relative: not the recorded absolute path
  };
  for (const auto& w : writes) {
    auto r = session.post("/plugin/fs/write_text_file",
                          nlohmann::json{{"path", w.path.string()}, {"contents", text}}.dump());
    ASSERT_TRUE(r) << w.path;
    if (w.allowed) {
      EXPECT_EQ(r->status, 200) << w.path;
      EXPECT_EQ(r->body, "null") << w.path;
      // Normalised for the same reason as in the table: without it the read would go through the
      // missing folder x.
      EXPECT_EQ(read_file(w.path.lexically_normal()), text) << w.path;
    } else {
      EXPECT_EQ(r->status, 400) << w.path;
      // The refusal quotes the path as it was sent, so the relative row is answered with plain
      // export.csv.
      EXPECT_EQ(r->body, json("Schreiben verweigert: " + w.path.string() + " wurde nicht im Speicherdialog gewählt"))
          << w.path;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(downloads / "anderes.csv"));
  struct stat info {};
  ASSERT_EQ(::stat((downloads / "export.csv").c_str(), &info), 0);
  // The mask removes the file type bits from st_mode. What remains must be exactly 0644: the owner
  // writes, everybody else only reads.
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  // The path is a confirmed one, so the refusal can only come from the missing contents. The old
  // text must survive, which rules out emptying the file before the arguments are checked.
  auto missing = session.post("/plugin/fs/write_text_file", nlohmann::json{{"path", (downloads / "export.csv").string()}}.dump());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(missing->body, json("Ungültiges Argument \"contents\": Text erwartet"));
  EXPECT_EQ(read_file(downloads / "export.csv"), text) << "a refused write changes nothing";
}

}  // namespace
}  // namespace korvex
