// What other local users could reach besides the bridge: the files in the
// data folder, the port, and the restart hand-over name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "browser_shell_session.hpp"
#include "db/database.hpp"
#include "shell/restart_handover.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using test::BrowserSession;
using test::KorvexProcess;
using test::TempDir;

// lstat looks at the name itself and doesn't follow a link. A failure gives 0, which matches none
// of the modes expected below, so a missing file fails the comparison.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sockets listening on 127.0.0.1:`port`, from the kernel's table.
int listeners_on(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  // The first line holds the column headings.
  std::getline(table, line);
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 0A is a listening socket. Accepted connections have the same local address and port
    // but another state, so they are not counted.
    if (local == wanted && state == "0A") ++count;
  }
  return count;
}

TEST(PrivateFiles, AFreshDataFolderAndTheDatabaseAreTheUsersAlone) {
  TempDir tmp;
  // Neither "neu" nor "daten" exists yet, so the program has to create the folder itself.
  const auto data = tmp / "neu" / "daten";
  KorvexProcess process({.data_dir = data});
  const auto session = BrowserSession::of(process);
  ASSERT_TRUE(session.post("/ipc/get_app_version", "{}"));
  EXPECT_EQ(mode_of(data), 0700u);
  const std::string db(db::kDatabaseFileName);
  // Checked while the program runs: SQLite normally removes the -wal and -shm files when the last
  // connection to the database closes.
  for (const std::string& name : {db, db + "-wal", db + "-shm"}) {
    ASSERT_TRUE(fs::exists(data / name)) << name;
    EXPECT_EQ(mode_of(data / name), 0600u) << name;
  }
  // No message about tightened rights may appear, since a folder the program has just made should
  // be private from the start.
  EXPECT_EQ(process.stderr_text().find("Zugriffsrechte von"), std::string::npos);
  EXPECT_EQ(process.terminate(), 0);
}

TEST(PrivateFiles, AnOpenFolderOfAnEarlierVersionAndItsSshFolderAreTightenedWithOneLineEach) {
  TempDir tmp;
  const auto data = tmp / "daten";
  fs::create_directories(data / "ssh");
  ::chmod(data.c_str(), 0755);
  ::chmod((data / "ssh").c_str(), 0750);
  KorvexProcess process({.data_dir = data});
  // The session itself is not needed. Its port and token come from the running program, so having
  // them means that start-up got that far.
  BrowserSession::of(process);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "ssh"), 0700u);
  const std::string log = process.stderr_text();
  for (const auto& [folder, before] : {std::pair{data, "0755"}, std::pair{data / "ssh", "0750"}}) {
    // The " von " right after the path keeps the two lines apart: the one for the data folder is
    // not found inside the one for its ssh folder.
    const std::string line = "Zugriffsrechte von " + folder.string() + " von " + before + " auf 0700 eingeschränkt";
    const auto at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    // Searches on behind the first match, so a second copy of the line fails. If there was no
    // first match, npos + 1 wraps to 0 and this check passes, leaving the failure to the one
    // above.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "one line: " << log;
  }
  EXPECT_EQ(process.terminate(), 0);

  // Private already: the next start leaves it and says nothing.
  KorvexProcess again({.data_dir = data});
  BrowserSession::of(again);
  EXPECT_EQ(again.stderr_text().find("Zugriffsrechte von"), std::string::npos) << again.stderr_text();
  EXPECT_EQ(again.terminate(), 0);
}

TEST(PortOfOurOwn, ASecondStartOnARunningInstancesPortFails) {
  TempDir tmp;
  KorvexProcess first({.data_dir = tmp / "eins"});
  const auto session = BrowserSession::of(first);
  // It has a data folder of its own, so the port is the only thing the two instances compete for.
  KorvexProcess second({.data_dir = tmp / "zwei", .extra_args = {"--port", std::to_string(session.port)}});
  EXPECT_NE(second.wait_exit(), 0);
  EXPECT_NE(second.stderr_text().find("Port " + std::to_string(session.port) + " auf 127.0.0.1 ist nicht verfügbar"),
            std::string::npos)
      << second.stderr_text();
  // Exactly one listener: Linux lets two sockets listen on the same port if both set SO_REUSEPORT,
  // and then calls could land at either program.
  EXPECT_EQ(listeners_on(session.port), 1);
  auto r = session.post("/ipc/get_app_version", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << "the first instance still serves";
  EXPECT_EQ(first.terminate(), 0);
}

TEST(RestartHandoverAtStart, AnythingButOurFileIsRemovedAndStartUpGoesOn) {
  struct Case {
    const char* what;
    // Puts something at the hand-over name before the program starts. The lambdas capture nothing
    // and so convert to this plain function pointer.
    void (*plant)(const fs::path& name, const fs::path& other);
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](const fs::path& name, const fs::path&) { ::mkfifo(name.c_str(), 0600); }},
      {"a symbolic link", [](const fs::path& name, const fs::path& other) { fs::create_symlink(other, name); }},
      {"a hard link", [](const fs::path& name, const fs::path& other) { fs::create_hard_link(other, name); }},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const auto data = tmp / "daten";
    fs::create_directory(data);
    ::chmod(data.c_str(), 0700);
    // This file holds a complete hand-over with a recognisable token of 64 times "c". If the
    // program read it through one of the links, that token would turn up in the session below.
    const auto other = tmp / "andere-datei";
    { std::ofstream(other) << R"({"pid":1,"port":41234,"token":")" << std::string(64, 'c') << "\"}"; }
    ::chmod(other.c_str(), 0600);
    const auto name = data / shell::kHandoverFile;
    c.plant(name, other);

    KorvexProcess process({.data_dir = data});
    const auto session = BrowserSession::of(process);
    EXPECT_NE(session.port, 0) << c.what;
    EXPECT_NE(session.token, std::string(64, 'c')) << c.what;
    // symlink_status asks about the name itself, whereas exists on the bare path would follow a
    // link to its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(name))) << c.what << ": the name is gone";
    // Removing a link takes away only that name. A hard link shares its content with `other`, so
    // emptying the file would have damaged both.
    EXPECT_TRUE(fs::exists(other)) << c.what << ": what it pointed at stays";
    EXPECT_EQ(process.terminate(), 0) << c.what;
  }
}

}  // namespace
}  // namespace korvex
