#pragma once
// A second process on the same database file: the sqlite3 command-line shell,
// fed statements one batch at a time, for locks held from outside.
#include <filesystem>
#include <string>

#include "platform/process.hpp"

namespace korvex::test {

class SqliteShell {
 public:
  explicit SqliteShell(const std::filesystem::path& database);
  ~SqliteShell();
  // Runs `sql` and waits until the shell has finished it.
  void run(const std::string& sql);

 private:
  platform::ChildProcess child_;
  int marker_ = 0;
};

}  // namespace korvex::test
