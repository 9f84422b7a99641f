// The control panel script as the outside checks see it: clean under
// shellcheck, and printed by korvex-server-scripts exactly as the command
// builds it, with the password read from standard input only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/web_panel/panel_skript.hpp"
#include "platform/process.hpp"

namespace korvex::web_panel {
namespace {

// A process that could not be run, or not within the 60 seconds, throws and fails the test. An
// exit code other than 0 is a normal result, which the callers check.
platform::ProcessResult run(std::vector<std::string> argv, const std::string& input = "") {
  auto result = platform::run_process({.argv = argv, .stdin_text = input, .deadline = std::chrono::seconds(60)});
  if (!result) throw std::runtime_error(result.error());
  return *result;
}

// Puts the path of the built program in front. The list is a copy, so the caller's arguments keep
// their positions.
platform::ProcessResult printer(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), KORVEX_SERVER_SCRIPTS_EXE);
  return run(args, input);
}

TEST(PanelSkriptDrucker, ShellcheckClean) {
  // The script differs with and without a password, so both forms are checked.
  for (const auto& passwort : {std::optional<std::string>("Gutes!Pass~wort$1"), std::optional<std::string>()}) {
    const auto skript = panelskript_bauen("trader", passwort, "en");
    ASSERT_TRUE(skript) << skript.error();
    // The bare "-" makes shellcheck read standard input, and the shebang is added only for this
    // check. The severity "style" is the lowest, so the mildest hints also fail the test.
    const auto checked =
        run({"shellcheck", "--shell=bash", "--severity=style", "--exclude=SC1122", "-"}, "#!/bin/bash\n" + *skript);
    EXPECT_EQ(checked.exit_code, 0) << checked.stdout_text;
  }
}

TEST(PanelSkriptDrucker, PrintsTheCommandsScriptWithThePasswordFromStdin) {
  struct Fall {
    std::vector<std::string> args;
    std::string eingabe;
    int code;
    std::optional<std::string> passwort;  // of the expected script (code 0)
    std::string sprache;
    std::string fehler;  // on stderr (code 2)
  };
  // The password is trimmed, and a blank one counts as none. "pt-BR" is not matched to "pt" but
  // gives the German script. Broken rules for user or password end with 2, a wrong set or order of
  // arguments with 64.
  const std::vector<Fall> faelle = {
      {{"panel", "--user", "trader", "--lang", "pt"}, "Gutes!Pass~wort$1\n", 0, "Gutes!Pass~wort$1", "pt", ""},
      {{"panel", "--user", "trader", "--lang", "pt-BR"}, "  Gutes!Pass~wort$1 \r\n", 0, "Gutes!Pass~wort$1", "de", ""},
      {{"panel", "--user", "trader", "--lang", "en"}, "", 0, std::nullopt, "en", ""},
      {{"panel", "--user", "trader", "--lang", "en"}, " \n", 0, std::nullopt, "en", ""},
      {{"panel", "--user", "tra der", "--lang", "de"}, "Gutes!Pass~wort$1", 2, std::nullopt, "",
       std::string(kBenutzerRegel)},
      {{"panel", "--user", "trader", "--lang", "de"}, "kurz", 2, std::nullopt, "", std::string(kPasswortRegel)},
      {{"panel", "--user", "trader", "--lang", "de"}, "mit\"quote1234", 2, std::nullopt, "", std::string(kPasswortRegel)},
      // The password is never an argument.
      {{"panel", "--user", "trader", "--lang", "de", "--password", "Gutes!Pass~wort$1"}, "", 64, std::nullopt, "", ""},
      {{"panel", "--user", "trader"}, "", 64, std::nullopt, "", ""},
      {{"panel", "--lang", "de", "--user", "trader"}, "", 64, std::nullopt, "", ""},
  };
  for (const auto& f : faelle) {
    const auto out = printer(f.args, f.eingabe);
    EXPECT_EQ(out.exit_code, f.code) << f.args.size() << " " << f.eingabe << out.stderr_text;
    if (f.code == 0) {
      // In the rows with code 0 the user name is the third argument. The output must equal the
      // built script byte for byte, with no extra line break.
      EXPECT_EQ(out.stdout_text, *panelskript_bauen(f.args[2], f.passwort, f.sprache));
    } else {
      EXPECT_EQ(out.stdout_text, "");
    }
    // For code 64 the text on stderr is left open; only the empty stdout is required.
    if (f.code == 2) {
      EXPECT_EQ(out.stderr_text, f.fehler + "\n");
    }
  }
}

}  // namespace
}  // namespace korvex::web_panel
