// shellcheck on the shell the shared server-script texts produce: upload
// fragments for every kind of content, pasted into one framed script, as
// the scripts paste them. The printer prints the same fragments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/server_skripte/server_skripte.hpp"
#include "platform/process.hpp"

namespace korvex::server_skripte {
namespace {

platform::ProcessResult shellcheck(const std::string& script) {
  // SC1122: a content line that begins with the end marker and goes on
  // ("KORVEX_DATEI_ENDE im Satz") is plain content to bash (the fragments run
  // in the server root prove it); shellcheck guesses a misplaced end token.
  auto result = platform::run_process({.argv = {"shellcheck", "--shell=bash", "--severity=style", "--exclude=SC1122", "-"},
                                       .stdin_text = script,
                                       .deadline = std::chrono::seconds(60)});
  if (!result) throw std::runtime_error(result.error());
  return *result;
}

TEST(ServerSkripteShellcheck, UploadFragmentsAreClean) {
  const std::vector<std::pair<std::string, std::string>> uploads = {
      {"/opt/korvex-bots/abc/config.json", "{\"secret\": \"$(id)\"}"},
      {"/opt/korvex-bots/abc/bot.py", "print(`x`)\r\nx = '$HOME'\n"},
      {"/etc/nginx/korvex-bots.d/abc.conf", bot_snippet_bauen("abc", 8100)},
      {"/etc/nginx/conf.d/korvex-bremse.conf", bremse_bauen()},
      {"/etc/systemd/system/korvex-bot-abc.service", bot_dienst_unit_bauen("abc", 8100)},
      {"/etc/systemd/system/korvex-woche.timer", wochen_timer_bauen()},
      {"/opt/korvex-bots/leer", ""},
      {"/opt/korvex-bots/marke", "KORVEX_DATEI_ENDE im Satz\n"},
  };
  std::string script = "#!/bin/bash\nset -e\n";
  for (const auto& [path, content] : uploads) {
    const auto fragment = datei_hochladen(path, content, "644");
    ASSERT_TRUE(fragment) << fragment.error();
    script += *fragment;
  }
  script += "echo FERTIG\n";
  const auto checked = shellcheck(script);
  EXPECT_EQ(checked.exit_code, 0) << checked.stdout_text << "\n" << script;
}

TEST(ServerSkripteShellcheck, TheCheckSeesFaultsInFragments) {
  // Guards the test above: shellcheck really reads what is pasted after the frame.
  const auto checked = shellcheck("#!/bin/bash\nset -e\numask 077\ncat > $1 <<'E'\nx\nE\n");
  EXPECT_NE(checked.exit_code, 0);
  EXPECT_NE(checked.stdout_text.find("SC2086"), std::string::npos) << checked.stdout_text;
}

}  // namespace
}  // namespace korvex::server_skripte
