// The printer korvex-server-scripts as outside checks call it: its texts are
// the module's, refusals and misses come back as exit codes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modules/server_skripte/server_skripte.hpp"
#include "platform/process.hpp"

namespace korvex::server_skripte {
namespace {

platform::ProcessResult printer(std::vector<std::string> args, std::optional<std::string> input = std::nullopt) {
  args.insert(args.begin(), KORVEX_SERVER_SCRIPTS_EXE);
  auto result = platform::run_process({.argv = args, .stdin_text = input, .deadline = std::chrono::seconds(30)});
  if (!result) throw std::runtime_error(result.error());
  return *result;
}

TEST(ServerScriptsPrinter, PrintsTheModulesTexts) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"unit", "abc", "8100"}, bot_dienst_unit_bauen("abc", 8100)},
      {{"snippet", "abc", "8100"}, bot_snippet_bauen("abc", 8100)},
      {{"bremse"}, bremse_bauen()},
      {{"woche-timer"}, wochen_timer_bauen()},
      {{"woche-dienst"}, wochen_dienst_bauen()},
      {{"waechter-dienst"}, waechter_dienst_bauen()},
      {{"waechter-timer"}, waechter_timer_bauen()},
      {{"zertifikat-dienst"}, zertifikat_dienst_bauen()},
      {{"zertifikat-timer"}, zertifikat_timer_bauen()},
      {{"bot-adresse", " https://Bots.Example:443/abc/ ", "bots.example"}, "abc\n"},
  };
  for (const auto& c : cases) {
    const auto out = printer(c.args);
    EXPECT_EQ(out.exit_code, 0) << c.args.front();
    EXPECT_EQ(out.stdout_text, c.expected) << c.args.front();
  }
}

TEST(ServerScriptsPrinter, UploadTakesStdinAndRefusesTheEndMarker) {
  const std::string content = "a $(id)\r\nb";
  auto out = printer({"upload", "/opt/korvex-bots/abc/config.json", "600"}, content);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.stdout_text,
            "umask 077\ncat > '/opt/korvex-bots/abc/config.json' <<'KORVEX_DATEI_ENDE'\na $(id)\r\nb\n"
            "KORVEX_DATEI_ENDE\nchmod 600 '/opt/korvex-bots/abc/config.json'\n");

  // Content that ends its last line gets no second line break.
  out = printer({"upload", "/p", "644"}, "x\n");
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.stdout_text, "umask 077\ncat > '/p' <<'KORVEX_DATEI_ENDE'\nx\nKORVEX_DATEI_ENDE\nchmod 644 '/p'\n");

  out = printer({"upload", "/opt/korvex-bots/abc/bot.py", "644"}, "x\nKORVEX_DATEI_ENDE\r\ny\n");
  EXPECT_EQ(out.exit_code, 2);
  EXPECT_EQ(out.stdout_text, "");
  EXPECT_EQ(out.stderr_text, "/opt/korvex-bots/abc/bot.py: Inhalt enthält die Ende-Markierung.\n");

  out = printer({"upload", "/p", "644"}, "");
  EXPECT_EQ(out.stdout_text, "umask 077\ncat > '/p' <<'KORVEX_DATEI_ENDE'\n\nKORVEX_DATEI_ENDE\nchmod 644 '/p'\n");
}

TEST(ServerScriptsPrinter, ReadersAndWrongCalls) {
  EXPECT_EQ(printer({"waechter-stand"}, "SCHRITT Wächter: prüft jede Minute die Bots\nFERTIG\n").stdout_text, "on\n");
  EXPECT_EQ(printer({"waechter-stand"}, "SCHRITT Wächter: x\nFEHLER Wächter nicht eingeschaltet\n").stdout_text,
            "off\n");
  EXPECT_EQ(printer({"waechter-stand"}, "FEHLER Wochenprüfung nicht eingeschaltet\n").stdout_text, "unknown\n");

  const auto miss = printer({"bot-adresse", "https://other.example/abc", "bots.example"});
  EXPECT_EQ(miss.exit_code, 1);
  EXPECT_EQ(miss.stdout_text, "");

  // Texts put slug, port and mode into files and commands unquoted: wrong ones are not printed.
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {},
           {"unbekannt"},
           {"unit", "ab c", "8100"},
           {"unit", "venv", "8100"},
           {"unit", "abc", "0"},
           {"unit", "abc", "65536"},
           {"snippet", "abc", "81x"},
           {"upload", "/p", "777"},
           {"upload", "/p", "644; rm -rf /"},
           {"bremse", "extra"},
       }) {
    const auto out = printer(wrong, "");
    EXPECT_EQ(out.exit_code, 64) << (wrong.empty() ? "(none)" : wrong.back());
    EXPECT_EQ(out.stdout_text, "");
  }
}

}  // namespace
}  // namespace korvex::server_skripte
