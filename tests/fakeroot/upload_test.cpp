// Heredoc uploads through the application's runner into the throw-away
// server root (port 22, as root): every content comes back byte for byte,
// with a final newline added only when missing, under the asked mode, and
// nothing in it is run by the shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modules/server_skripte/server_skripte.hpp"
#include "modules/skript_marker/skript_marker.hpp"
#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"
#include "support/fakeroot_server.hpp"

namespace korvex::server_skripte {
namespace {

namespace fs = std::filesystem;

class FakerootUpload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::FakerootServer(); }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;
};
test::FakerootServer* FakerootUpload::server = nullptr;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST_F(FakerootUpload, ContentsArriveAsTheyAreWithTheAskedMode) {
  ASSERT_FALSE(ssh_eingebaut::ssh_port_seam()) << "the server root is reached on port 22";
  const fs::path canary = "/root/kanarienvogel";
  struct Case {
    std::string content;
    std::string expected;
    std::string mode;
  };
  const std::string touch = "touch " + canary.string();
  const std::vector<Case> cases = {
      {"$(" + touch + ")\n", "$(" + touch + ")\n", "600"},
      {"`" + touch + "`", "`" + touch + "`\n", "644"},
      {"${HOME:?} $((1+1)) \\\n'\"", "${HOME:?} $((1+1)) \\\n'\"\n", "644"},
      {"KORVEX_DATEI_ENDE x\nx KORVEX_DATEI_ENDE\n", "KORVEX_DATEI_ENDE x\nx KORVEX_DATEI_ENDE\n", "600"},
      {"zeile 1\r\nzeile 2\r\n", "zeile 1\r\nzeile 2\r\n", "644"},
      // A "\r" that ends the content is part of the line: bash does not take it for the end marker.
      {"a\nKORVEX_DATEI_ENDE\r", "a\nKORVEX_DATEI_ENDE\r\n", "644"},
      {"", "\n", "600"},
      {"Grüße — ✓\n\n\n", "Grüße — ✓\n\n\n", "644"},
      {std::string(300000, 'x'), std::string(300000, 'x') + "\n", "600"},
  };

  std::string script = "set -e\nmkdir -p /opt/korvex-bots/probe\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto fragment =
        datei_hochladen("/opt/korvex-bots/probe/datei" + std::to_string(i), cases[i].content, cases[i].mode);
    ASSERT_TRUE(fragment) << fragment.error();
    script += *fragment;
  }
  // The upload's umask stays in force for what the script makes afterwards.
  script += "touch /opt/korvex-bots/probe/danach\necho FERTIG\n";

  const auto output = server->run(script);
  ASSERT_TRUE(skript_marker::fertig(output.stdout, output.exit_code)) << output.exit_code << "\n" << output.stderr;
  EXPECT_EQ(output.stderr, "");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path path = "/opt/korvex-bots/probe/datei" + std::to_string(i);
    EXPECT_EQ(test::fakeroot_read(path), cases[i].expected) << "case " << i;
    EXPECT_EQ(mode_of(path), std::stoul(cases[i].mode, nullptr, 8)) << "case " << i;
  }
  EXPECT_EQ(mode_of("/opt/korvex-bots/probe/danach"), 0600u);
  EXPECT_FALSE(fs::exists(canary)) << "a command inside a content ran";
}

TEST_F(FakerootUpload, AnOverwrittenFileKeepsNothingOfTheOld) {
  const std::string path = "/opt/korvex-bots/probe/ueberschrieben";
  auto first = datei_hochladen(path, "alt alt alt alt\n", "644");
  auto second = datei_hochladen(path, "neu", "600");
  ASSERT_TRUE(first && second);
  const auto output = server->run("set -e\nmkdir -p /opt/korvex-bots/probe\n" + *first + *second + "echo FERTIG\n");
  ASSERT_TRUE(skript_marker::fertig(output.stdout, output.exit_code)) << output.stderr;
  EXPECT_EQ(test::fakeroot_read(path), "neu\n");
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(FakerootUpload, TheRefusedMarkerLineWouldEndTheFileAndRunTheRest) {
  const std::string path = "/opt/korvex-bots/probe/marke";
  const std::string content = "x\nKORVEX_DATEI_ENDE\ntouch /root/nach-der-marke\n";
  const auto refused = datei_hochladen(path, content, "600");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), path + ": Inhalt enthält die Ende-Markierung.");

  // What the refusal prevents: the same text pasted as it is runs its tail as a command.
  server->run("mkdir -p /opt/korvex-bots/probe\ncat > '" + path + "' <<'KORVEX_DATEI_ENDE'\n" +
              content + "KORVEX_DATEI_ENDE\n");
  EXPECT_EQ(test::fakeroot_read(path), "x\n");
  EXPECT_TRUE(fs::exists("/root/nach-der-marke"));
}

}  // namespace
}  // namespace korvex::server_skripte
