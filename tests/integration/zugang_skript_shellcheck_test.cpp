// The credential push script as shell: clean under shellcheck.
#include <gtest/gtest.h>

#include <string>

#include "modules/bot_einrichtung/konto_an_bots.hpp"
#include "platform/process.hpp"

namespace korvex::bot_einrichtung {
namespace {

TEST(ZugangsSkriptShell, ShellcheckClean) {
  // The secret reaches the builder as s'"$x`, so a single quote, a double quote, a dollar and a
  // backtick all test its shell quoting; the passphrase covers an empty value.
  const nlohmann::ordered_json felder = {{"api_key", "k"}, {"api_secret", "s'\"$x`"}, {"api_passphrase", ""}};
  const auto skript = zugangsskript_bauen({{"Eins", "eins"}, {"Zwei", "zwei"}}, felder);
  ASSERT_TRUE(skript) << skript.error();
  // The dash makes shellcheck read the script from stdin; style is its lowest severity, so even a
  // stylistic finding gives a non-zero exit code.
  auto checked = platform::run_process({.argv = {"shellcheck", "--shell=bash", "--severity=style", "-"},
                                        .stdin_text = "#!/bin/bash\n" + *skript,
                                        .deadline = std::chrono::seconds(60)});
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(checked->exit_code, 0) << checked->stdout_text;
}

}  // namespace
}  // namespace korvex::bot_einrichtung
