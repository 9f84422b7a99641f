// The printer's preparation script and watcher fragment are the module's;
// a host given on the command line passes the same host check as a stored one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/server_skripte/vorbereitung_skript.hpp"
#include "platform/process.hpp"

namespace korvex::server_skripte {
namespace {

// Runs the script printer with `args` and returns its result whatever the exit code was. It throws
// only when the process could not be run to its end. `args` is a copy, so the caller's list stays
// without the program name.
platform::ProcessResult printer(std::vector<std::string> args) {
  args.insert(args.begin(), KORVEX_SERVER_SCRIPTS_EXE);
  auto result = platform::run_process({.argv = args, .deadline = std::chrono::seconds(30)});
  if (!result) throw std::runtime_error(result.error());
  return *result;
}

TEST(VorbereitungDrucker, PrepareAndWatcher) {
  // Building without a host gives the form that a refused host must also lead to.
  const auto ohne = vorbereitungsskript_bauen(std::unexpected(std::string("keine")));
  struct Fall {
    std::vector<std::string> args;
    std::string erwartet;
  };
  // A host with a space or a leading dash is not an error for the printer: it prints the script
  // without a host and still ends with 0.
  const std::vector<Fall> faelle = {
      {{"prepare"}, ohne.value()},
      {{"prepare", "--host", "203.0.113.5"}, vorbereitungsskript_bauen(std::string("203.0.113.5")).value()},
      {{"prepare", "--host", "bots.example.com"}, vorbereitungsskript_bauen(std::string("bots.example.com")).value()},
      {{"prepare", "--host", "bots example.com"}, ohne.value()},
      {{"prepare", "--host", "-oProxyCommand=x"}, ohne.value()},
      {{"watcher"}, waechterskript_bauen().value()},
  };
  for (const auto& fall : faelle) {
    const auto out = printer(fall.args);
    EXPECT_EQ(out.exit_code, 0) << fall.args.back();
    EXPECT_TRUE(out.stdout_text == fall.erwartet) << fall.args.back();
  }
  // If the builder ignored the host, both texts would be equal and the table above would prove
  // nothing.
  ASSERT_NE(faelle[1].erwartet, faelle[2].erwartet);
  // A missing value, a host without its option and surplus arguments are refused with 64.
  for (const auto& falsch : std::vector<std::vector<std::string>>{
           {"prepare", "--host"}, {"prepare", "bots.example.com"}, {"prepare", "--host", "a", "b"}, {"watcher", "x"}})
    EXPECT_EQ(printer(falsch).exit_code, 64) << falsch.back();
}

}  // namespace
}  // namespace korvex::server_skripte
