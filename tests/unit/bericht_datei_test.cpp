// Report files: the name rule, the document, replacing an earlier report, the
// folder choice, and which paths the open command hands to xdg-open.
#include "modules/report/bericht_datei.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "app/command_registrations.hpp"
#include "app/dispatcher.hpp"
#include "support/dispatch_call.hpp"
#include "support/eventually.hpp"
#include "support/file_text.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace korvex::report {
namespace {

using test::ScopedEnv;

namespace fs = std::filesystem;

// Outcome of one command with the JSON taken off, so a test compares a flag and a text. A success
// whose result is not a string has an empty text.
struct Answer {
  bool ok;
  std::string text;  // the path or nothing, else the error text
};

// A home folder of its own, a data folder beside it, and an xdg-open stand-in
// first on PATH that writes its arguments, one a line, to a file.
struct Umgebung {
  // Members are built in this order and destroyed in reverse: the paths derive from dir, the
  // environment settings from the paths, and app needs both data and runtime. Moving one above
  // what it uses would read an unbuilt member.
  test::TempDir dir;
  fs::path home = dir / "home";
  fs::path data = dir / "daten" / "korvex";
  fs::path downloads = home / "Downloads";
  fs::path bin = dir / "bin";
  fs::path xdg_open_log = dir / "xdg-open.args";
  // The environment is set before runtime and app are built, so neither starts out with the home
  // folder of whoever runs the tests.
  ScopedEnv env_home{"HOME", home.string()};
  ScopedEnv env_config{"XDG_CONFIG_HOME", (home / ".config").string()};
  // Unset, because a value inherited from the surrounding session would decide the target folder
  // in place of the test.
  ScopedEnv env_download{"XDG_DOWNLOAD_DIR", std::nullopt};
  ScopedEnv env_path{"PATH", bin.string() + ":/usr/bin:/bin"};
  ScopedEnv env_log{"KORVEX_TEST_XDG_OPEN_LOG", xdg_open_log.string()};
  Runtime runtime{1};
  App app{[this] {
            Options o;
            o.data_dir = data;
            return o;
          }(),
          runtime};

  // The body runs after app is built. Passing false leaves the home without a Downloads folder,
  // which the tests of the folder choice need.
  explicit Umgebung(bool with_downloads = true) {
    fs::create_directories(home);
    if (with_downloads) fs::create_directories(downloads);
    fs::create_directories(bin);
    const auto stand_in = bin / "xdg-open";
    // The script fills a ".part" file and renames it at the end, so the log appears under its
    // final name only when complete. A reader that waits for the name to exist cannot catch half
    // the arguments.
    test::write_file_text(stand_in,
                          "#!/bin/sh\n: > \"$KORVEX_TEST_XDG_OPEN_LOG.part\"\n"
                          "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$KORVEX_TEST_XDG_OPEN_LOG.part\"; done\n"
                          "mv \"$KORVEX_TEST_XDG_OPEN_LOG.part\" \"$KORVEX_TEST_XDG_OPEN_LOG\"\n");
    fs::permissions(stand_in, fs::perms::owner_all);
  }
  // Runs before any member is destroyed. app is declared after runtime and so goes first; stopping
  // here keeps work on the runtime from outliving the app it uses.
  ~Umgebung() { runtime.stop(); }

  // Takes the route through registry and dispatcher, then waits for the reply. An unknown command
  // is recorded as a test failure; a missing reply, an error reply and a success all come back as
  // an Answer, so callers need one check.
  Answer call(const std::string& command, nlohmann::json args) {
    test::Call c(command, std::move(args));
    EXPECT_TRUE(dispatch(command_registry(), app, c.invocation));
    auto answer = c.wait();
    if (!answer) return {false, "no answer"};
    if (!answer->ok) return {false, answer->error()};
    const auto value = nlohmann::json::parse(answer->json);
    return {true, value.is_string() ? value.get<std::string>() : std::string()};
  }
  Answer speichern(const std::string& html, const std::string& titel, const std::string& css = ".bericht{}") {
    return call("bericht_als_datei", {{"html", html}, {"css", css}, {"titel", titel}});
  }
  Answer oeffnen(const std::string& pfad) { return call("bericht_oeffnen", {{"pfad", pfad}}); }

  // The arguments xdg-open was started with, once it has written them.
  std::optional<std::string> geoeffnet() {
    // The opener is a process of its own and may write after the command has answered, hence the
    // polling. If nothing appears the result is nullopt, which compares unequal to any expected
    // text.
    if (!test::eventually([&] { return fs::exists(xdg_open_log); })) return std::nullopt;
    auto text = test::read_file_text(xdg_open_log);
    // Removed so that the next call cannot take this log for its own, and so that a later refusal
    // can be checked by the log's absence.
    fs::remove(xdg_open_log);
    return text;
  }
};

// Each character that is not kept becomes one hyphen, counted by character and not by byte, and
// neighbours are not merged. "€" is three bytes in UTF-8 but gives one hyphen; "../x" gives three
// before the x, which follow the hyphen that ends the prefix, so four stand in a row.
TEST(BerichtDatei, NameRule) {
  const struct {
    std::string titel;
    std::string name;
  } cases[] = {
      {"BTC/USDT 1h", "Korvex-Core-Abschlussbericht-BTC-USDT-1h.html"},
      {"Ölpreis", "Korvex-Core-Abschlussbericht-Ölpreis.html"},
      {"a  b", "Korvex-Core-Abschlussbericht-a--b.html"},
      {"", "Korvex-Core-Abschlussbericht-.html"},
      {"BINANCE:ETHUSDT.P", "Korvex-Core-Abschlussbericht-BINANCE-ETHUSDT-P.html"},
      {"日経225 ②", "Korvex-Core-Abschlussbericht-日経225-②.html"},
      {"../x\t\\y", "Korvex-Core-Abschlussbericht----x--y.html"},
      {"€", "Korvex-Core-Abschlussbericht--.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(bericht_dateiname(c.titel), c.name) << c.titel;
}

// Compares the whole text, so any change to the frame shows here. The caller's CSS stands before
// the print rules: at equal specificity the later rule wins, and the print layout holds.
TEST(BerichtDatei, DocumentIsTheFixedFrame) {
  const std::string expected =
      "<!doctype html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
      "<title>Korvex·Core — Abschlussbericht BTC/USDT</title>\n<style>\n"
      "body { margin:0; background:#0d1520; color:#d6e2ef;\n"
      "font:14px/1.6 -apple-system,\"Segoe UI\",Roboto,sans-serif; }\n"
      ".blatt { max-width:960px; margin:0 auto; padding:26px 22px 60px; }\n"
      "@media screen and (max-width:560px) { .blatt { padding:16px 12px 40px; } }\n"
      ".bericht { color: red }\n@media print {\n@page { margin:12mm; }\nbody { background:#fff; }\n"
      ".blatt { max-width:none; padding:0; }\n}\n</style>\n</head>\n<body>\n<div class=\"blatt\">\n"
      "<div id=\"bericht\" class=\"bericht\">x</div>\n</div>\n</body>\n</html>\n";
  EXPECT_EQ(bericht_dokument("<div id=\"bericht\" class=\"bericht\">x</div>", ".bericht { color: red }", "BTC/USDT"),
            expected);
}

TEST(BerichtDatei, SavedIntoDownloadsAndReplacedBySecondSave) {
  Umgebung u;
  auto first = u.speichern("<p>eins</p>", "BTC/USDT 1h");
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(first.text, (u.downloads / "Korvex-Core-Abschlussbericht-BTC-USDT-1h.html").string());
  EXPECT_NE(test::read_file_text(first.text).find("<p>eins</p>"), std::string::npos);
  struct stat info{};
  ASSERT_EQ(::stat(first.text.c_str(), &info), 0);
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. The
  // file must be readable by others, which one created by mkstemp with mode 0600 would not be.
  EXPECT_EQ(info.st_mode & 07777, 0644u);

  auto second = u.speichern("<p>zwei</p>", "BTC/USDT 1h");
  ASSERT_TRUE(second.ok) << second.text;
  EXPECT_EQ(second.text, first.text);
  const auto text = test::read_file_text(second.text);
  EXPECT_NE(text.find("<p>zwei</p>"), std::string::npos);
  EXPECT_EQ(text.find("<p>eins</p>"), std::string::npos);
  // One entry in the folder shows both that the second save took the first one's name and that
  // nothing else was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(u.downloads), fs::directory_iterator()), 1) << "no temporary left";
}

TEST(BerichtDatei, HostileTitleStaysText) {
  Umgebung u;
  auto saved = u.speichern("<p>r</p>", "</title><script>alert(\"x\")</script>&");
  ASSERT_TRUE(saved.ok) << saved.text;
  // "</" gives two hyphens after the prefix's own, hence three before "title"; the slash is
  // replaced too, so a title cannot add a folder to the path.
  EXPECT_EQ(fs::path(saved.text).filename().string(), "Korvex-Core-Abschlussbericht---title--script-alert--x----script--.html");
  const auto text = test::read_file_text(saved.text);
  EXPECT_NE(text.find("<title>Korvex·Core — Abschlussbericht &lt;/title&gt;&lt;script&gt;alert(&quot;x&quot;)"
                      "&lt;/script&gt;&amp;</title>\n"),
            std::string::npos);
  // Neither the report body nor the default CSS contains this tag, so it could only have come from
  // the title.
  EXPECT_EQ(text.find("<script>"), std::string::npos);
}

TEST(BerichtDatei, FailedSecondSaveKeepsTheFirstFile) {
  Umgebung u;
  auto first = u.speichern("<p>eins</p>", "ETH");
  ASSERT_TRUE(first.ok) << first.text;
  const auto before = test::read_file_text(first.text);

  // A child whose files may not grow past 4 KiB writes a 64 KiB report.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The size limit holds for a whole process and a lowered hard limit cannot be raised again
  // without privilege, so it is set in a child and the test process keeps its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored just before, since its default action would kill the child. With it
    // ignored, the write past 4096 bytes fails with EFBIG, whose text the answer then carries.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Called directly and not through the dispatcher: after fork only the calling thread exists in
    // the child, so no worker would be there to run a command.
    auto saved = bericht_als_datei(u.app, std::string(64 * 1024, 'x'), "", "ETH");
    const std::string answer = saved ? "ok" : saved.error();
    (void)!::write(pipe_fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[512];
  // Reads until the pipe ends, which needs the parent's own write end closed first; otherwise read
  // would wait forever. A negative result ends the loop too.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(answer, "Datei nicht schreibbar: File too large");
  EXPECT_EQ(test::read_file_text(first.text), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(u.downloads), fs::directory_iterator()), 1) << "no temporary left";
}

TEST(BerichtDatei, UnwritableFolderAnswersTheSystemText) {
  Umgebung u;
  fs::create_directories(u.downloads);
  // A file cannot take the place of a folder, so the save fails even when the tests run as root,
  // whom missing write permission would not stop.
  fs::create_directories(u.downloads / "Korvex-Core-Abschlussbericht-X.html");  // a folder stands at the name
  auto saved = u.speichern("<p/>", "X");
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.text, "Datei nicht schreibbar: Is a directory");
}

TEST(BerichtDatei, WithoutDownloadsTheDataFolderIsUsedAndOnlyItOpens) {
  Umgebung u(/*with_downloads=*/false);
  // Guards the premise: a user-dirs.dirs file could name a download folder, and the data folder
  // would then not be the fallback.
  ASSERT_FALSE(fs::exists(u.home / ".config" / "user-dirs.dirs"));
  auto saved = u.speichern("<p>r</p>", "SOL");
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, (u.data / "Korvex-Core-Abschlussbericht-SOL.html").string());
  EXPECT_FALSE(fs::exists(u.downloads)) << "no Downloads folder made up";

  auto opened = u.oeffnen(saved.text);
  ASSERT_TRUE(opened.ok) << opened.text;
  EXPECT_EQ(u.geoeffnet(), saved.text + "\n");

  fs::create_directories(u.dir / "anderswo");
  // Same file name as the saved report and really present, so the refusal must come from the
  // folder and not from the name or a missing file.
  const auto draussen = u.dir / "anderswo" / "Korvex-Core-Abschlussbericht-SOL.html";
  test::write_file_text(draussen, "<p/>");
  auto refused = u.oeffnen(draussen.string());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "Nur gespeicherte Berichte lassen sich hier öffnen.");
}

TEST(BerichtDatei, AConfiguredDownloadsFolderIsUsedAndCreated) {
  struct Case {
    const char* what;
    std::optional<std::string> variable;  // XDG_DOWNLOAD_DIR
    std::string user_dirs;                // user-dirs.dirs, empty: none
    std::string folder;                   // relative to HOME
  };
  const Case cases[] = {
      {"the variable", "{home}/Heruntergeladen", "", "Heruntergeladen"},
      {"user-dirs.dirs", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/Ablage/Neu\"\n", "Ablage/Neu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Umgebung u(/*with_downloads=*/false);
    std::optional<std::string> variable = c.variable;
    // "{home}" is six characters and stands for a path known only once the fixture exists:
    // "{home}/Heruntergeladen" becomes the temporary home followed by "/Heruntergeladen".
    if (variable) variable->replace(0, 6, u.home.string());
    // Set after the fixture has cleared the variable. In the second case it stays unset, so
    // user-dirs.dirs decides.
    ScopedEnv setting("XDG_DOWNLOAD_DIR", variable);
    if (!c.user_dirs.empty()) {
      fs::create_directories(u.home / ".config");
      test::write_file_text(u.home / ".config" / "user-dirs.dirs", c.user_dirs);
    }
    auto saved = u.speichern("<p>r</p>", "SOL");
    ASSERT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(saved.text, (u.home / c.folder / "Korvex-Core-Abschlussbericht-SOL.html").string());
    EXPECT_FALSE(fs::exists(u.data / "Korvex-Core-Abschlussbericht-SOL.html"));
  }
}

TEST(BerichtDatei, NoFolderAtAll) {
  Umgebung u;
  // Overrides the home set by the fixture. The second app below has no data_dir in its options
  // either, so no source for a folder remains.
  ScopedEnv no_home("HOME", std::nullopt);
  ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  Runtime runtime{1};
  App ohne_ordner{Options{}, runtime};
  auto saved = bericht_als_datei(ohne_ordner, "<p/>", "", "X");
  // Stopped before the assertion, which may return early, and before ohne_ordner is destroyed
  // ahead of its runtime.
  runtime.stop();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "kein Zielordner gefunden: weder XDG_DATA_HOME noch HOME ist gesetzt");
}

TEST(BerichtDatei, OpenAcceptsOnlyReportsInsideTheFolder) {
  Umgebung u;
  auto saved = u.speichern("<p/>", "BTC");
  ASSERT_TRUE(saved.ok) << saved.text;
  const fs::path sub = u.downloads / "alt";
  fs::create_directories(sub);
  test::write_file_text(sub / "bericht.html", "x");
  test::write_file_text(u.downloads / "Gross.HTML", "x");
  test::write_file_text(u.downloads / "kurz.htm", "x");
  test::write_file_text(u.home / "Korvex-Core-Abschlussbericht-BTC.html", "x");
  fs::create_directories(u.dir / "Downloads-nebenan");
  test::write_file_text(u.dir / "Downloads-nebenan" / "b.html", "x");
  // The link lies inside the folder and ends in ".html"; its target lies outside. Refusing it
  // requires judging the resolved path.
  fs::create_symlink(u.home / "Korvex-Core-Abschlussbericht-BTC.html", u.downloads / "link.html");

  const std::string nur = "Nur gespeicherte Berichte lassen sich hier öffnen.";
  const struct {
    std::string name;
    std::string pfad;
    // The opener gets the resolved path, not the one passed in: "alt/../Gross.HTML" arrives as
    // "Gross.HTML" directly under Downloads.
    std::optional<std::string> argument;  // what xdg-open gets; nothing: refused
    std::string fehler;
  } cases[] = {
      {"the saved file", saved.text, saved.text, ""},
      {"a subfolder", (sub / "bericht.html").string(), (sub / "bericht.html").string(), ""},
      {"extension in capitals", (u.downloads / "Gross.HTML").string(), (u.downloads / "Gross.HTML").string(), ""},
      {"relative parts resolved", (sub / ".." / "Gross.HTML").string(), (u.downloads / "Gross.HTML").string(), ""},
      {"same name outside", (u.home / "Korvex-Core-Abschlussbericht-BTC.html").string(), std::nullopt, nur},
      {"a link leading out", (u.downloads / "link.html").string(), std::nullopt, nur},
      {"a folder whose name only starts alike", (u.dir / "Downloads-nebenan" / "b.html").string(), std::nullopt, nur},
      {"dot-dot out of the folder", (u.downloads / ".." / "Korvex-Core-Abschlussbericht-BTC.html").string(),
       std::nullopt, nur},
      {".htm", (u.downloads / "kurz.htm").string(), std::nullopt, nur},
      {"the folder itself", u.downloads.string(), std::nullopt, nur},
      {"missing file", (u.downloads / "fehlt.html").string(), std::nullopt, "Bericht nicht gefunden."},
      {"empty path", "", std::nullopt, "Bericht nicht gefunden."},
  };
  // All cases share one fixture. Each accepted case consumes its log through geoeffnet, so a log
  // found in a refused case would mean that the opener was started for it.
  for (const auto& c : cases) {
    auto opened = u.oeffnen(c.pfad);
    if (c.argument) {
      ASSERT_TRUE(opened.ok) << c.name << ": " << opened.text;
      EXPECT_EQ(u.geoeffnet(), *c.argument + "\n") << c.name;
    } else {
      EXPECT_FALSE(opened.ok) << c.name;
      EXPECT_EQ(opened.text, c.fehler) << c.name;
      EXPECT_FALSE(fs::exists(u.xdg_open_log)) << c.name;
    }
  }
}

TEST(BerichtDatei, OpenerMissing) {
  Umgebung u;
  auto saved = u.speichern("<p/>", "BTC");
  ASSERT_TRUE(saved.ok) << saved.text;
  ScopedEnv empty_path("PATH", (u.dir / "leer").string());
  auto opened = u.oeffnen(saved.text);
  EXPECT_FALSE(opened.ok);
  EXPECT_EQ(opened.text, "Bericht ließ sich nicht öffnen: No such file or directory");
}

}  // namespace
}  // namespace korvex::report
