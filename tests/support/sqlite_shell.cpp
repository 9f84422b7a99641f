/*
 * Keeps one sqlite3 shell running and talks to it over its pipes, so a transaction opened in one
 * run() is still open in the next. Each batch is followed by a printed marker, whose arrival shows
 * that the batch is done.
 */
#include "support/sqlite_shell.hpp"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace korvex::test {

SqliteShell::SqliteShell(const std::filesystem::path& database)
    : child_([&] {
        auto c = platform::ChildProcess::start({.argv = {"sqlite3", "-batch", database.string()}},
                                               platform::ChildProcess::Pipes::all);
        if (!c) throw std::runtime_error(c.error());
        return std::move(*c);
      }()) {}

// End of input makes the shell quit.
SqliteShell::~SqliteShell() { child_.close_stdin(); }

void SqliteShell::run(const std::string& sql) {
  // Numbered per call, so each batch waits for its own marker. The SQL must end with a semicolon,
  // or the shell takes the .print line as part of the statement.
  const std::string marker = "fertig-" + std::to_string(++marker_);
  const std::string input = sql + "\n.print " + marker + "\n";
  if (::write(child_.stdin_fd(), input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("sqlite3 stdin");
  std::string seen;
  char buf[4096];
  while (seen.find(marker) == std::string::npos) {
    pollfd fds[2] = {{child_.stdout_fd(), POLLIN, 0}, {child_.stderr_fd(), POLLIN, 0}};
    // The 10 s limit each silence, not the whole batch.
    if (::poll(fds, 2, 10000) <= 0) throw std::runtime_error("sqlite3 antwortet nicht");
    for (auto& f : fds) {
      if (!(f.revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = ::read(f.fd, buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("sqlite3 beendet: " + seen);
      seen.append(buf, static_cast<std::size_t>(n));
    }
  }
  // The search minds case: "Parse error" does not contain "Error", so both are looked for.
  if (seen.find("Error") != std::string::npos || seen.find("Parse error") != std::string::npos)
    throw std::runtime_error("sqlite3: " + seen);
}

}  // namespace korvex::test
