// shellcheck on the preparation script in both forms of its certificate step
// and on the watcher fragment as the install and update scripts paste it.
#include <gtest/gtest.h>

#include <string>

#include "modules/server_skripte/vorbereitung_skript.hpp"
#include "platform/process.hpp"

namespace korvex::server_skripte {
namespace {

platform::ProcessResult shellcheck(const std::string& script) {
  auto result = platform::run_process({.argv = {"shellcheck", "--shell=bash", "--severity=style", "-"},
                                       .stdin_text = "#!/bin/bash\n" + script,
                                       .deadline = std::chrono::seconds(60)});
  if (!result) throw std::runtime_error(result.error());
  return *result;
}

TEST(VorbereitungShellcheck, BothScriptFormsAndTheFragmentAreClean) {
  const auto voll = vorbereitungsskript_bauen(std::string("bots.example.com"));
  const auto ip = vorbereitungsskript_bauen(std::string("203.0.113.5"));
  const auto einzeilig = vorbereitungsskript_bauen(std::unexpected(std::string("keine")));
  const auto fragment = waechterskript_bauen();
  ASSERT_TRUE(voll && ip && einzeilig && fragment);
  ASSERT_NE(*voll, *einzeilig);
  for (const auto* skript : {&*voll, &*ip, &*einzeilig}) {
    const auto checked = shellcheck(*skript);
    EXPECT_EQ(checked.exit_code, 0) << checked.stdout_text;
  }
  const auto checked = shellcheck("set -e\n" + *fragment + "echo FERTIG\n");
  EXPECT_EQ(checked.exit_code, 0) << checked.stdout_text;
}

}  // namespace
}  // namespace korvex::server_skripte
