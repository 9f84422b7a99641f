/*
 * Prepares what the benchmarks measure against and reads the results back, from the database, from
 * libcurl, from /proc and from a child process. A failed database opening throws, while requests,
 * /proc readers and the browser start report failure as 0, an empty list or false. A BrowserMode
 * starts its child in the constructor, but address, port and cookie hold nothing useful until
 * wait_for_address has returned true. Its destructor ends the child.
 */
#include "support/stage.hpp"

#include <curl/curl.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "app/logging.hpp"
#include "db/database.hpp"

namespace korvex::bench {

// Before main: warnings and errors only, unless SPDLOG_LEVEL says otherwise,
// so the schema's notes on every fresh file do not bury the results.
const bool kQuietLogs = [] {
  ::setenv("SPDLOG_LEVEL", "warn", 0);
  log::init_from_environment();
  return true;
}();

// Works on its own sorted copy; an even count takes the mean of the two middle values. Ratios 1.2,
// 0.9, 1.1 and 1.0 give a minimum of 0.9 and a median of (1.0 + 1.1) / 2 = 1.05. Without ratios
// neither counter is set.
void pair_ratios(benchmark::State& state, std::vector<double> ratios, const std::string& name) {
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const std::size_t mitte = ratios.size() / 2;
  state.counters[name + "_min"] = ratios.front();
  state.counters[name + "_median"] =
      ratios.size() % 2 == 1 ? ratios[mitte] : (ratios[mitte - 1] + ratios[mitte]) / 2;
}

// Child processes are not counted, so a side that starts a program shows only this process's
// share.
double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void fill_activity_log(db::Connection& connection, std::int64_t rows, std::int64_t names) {
  // The recursion yields its first row before it tests the limit, so 0 rows would still insert
  // one.
  if (rows <= 0) return;
  auto& db = connection.raw();
  SQLite::Transaction fill(db);
  SQLite::Statement insert(db,
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                           "INSERT INTO activity_log (created_at, category, message) "
                           "SELECT datetime('2024-01-01', '+' || i || ' seconds'), 'bot', "
                           "'t:{\"k\":\"bot_online\",\"p\":{\"name\":\"Bot ' || "
                           "(CASE WHEN ?2 > 0 THEN i % ?2 ELSE i END) || '\"}}' FROM n");
  // With 3 rows and 2 names, i % 2 gives Bot 1, Bot 0, Bot 1, each entry one second after the
  // last; with names at 0 each row gets a name of its own.
  insert.bind(1, rows);
  insert.bind(2, names);
  insert.exec();
  fill.commit();
}

// `file` is already set from `dir` here, as members are initialised in declaration order. In
// reverse, `state` is destroyed before `dir`, so the database goes before its folder.
DatabaseStage::DatabaseStage(std::int64_t rows, std::int64_t names) {
  auto connection = db::open_database_file(file);
  if (!connection) throw std::runtime_error(connection.error());
  fill_activity_log(*connection, rows, names);
  state = std::make_unique<AppState>(std::move(*connection));
}

namespace {

// libcurl takes any count other than the full one as a write error, so a body nobody wants is
// still reported as consumed.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  if (user) static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

long raw_request(const std::string& url, const std::optional<std::string>& body,
                 const std::vector<std::string>& headers, std::string* reply,
                 const std::function<void(CURL*)>& configure) {
  CURL* h = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, reply);
  if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  if (body) curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->c_str());
  // Runs last, so the caller can override any option set above.
  if (configure) configure(h);
  long status = 0;
  if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // libcurl does not copy the header list, so it may be freed only after the transfer.
  curl_slist_free_all(list);
  curl_easy_cleanup(h);
  return status;
}

double proc_status_number(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // The colon keeps a field from matching a longer one with the same beginning; strtod then skips
  // the blanks and stops at the unit.
  const std::string lead = field + ":";
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(lead)) return std::strtod(line.c_str() + lead.size(), nullptr);
  return 0;
}

std::vector<std::pair<pid_t, std::string>> descendants(pid_t root) {
  std::map<pid_t, std::pair<pid_t, std::string>> all;  // pid → (parent, name)
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
    const pid_t pid = std::atoi(entry->d_name);
    // Entries such as "self" turn into 0 and are passed over.
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    // A command name may itself hold blanks and brackets, hence the first "(" and the last ")".
    // From "42 (a) b) S 7" come the name "a) b" and the parent 7. A process that ended meanwhile
    // leaves an empty text and is skipped.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > text.size()) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    all[pid] = {parent, text.substr(open + 1, close - open - 1)};
  }
  if (proc) ::closedir(proc);
  std::vector<std::pair<pid_t, std::string>> found;
  std::vector<pid_t> todo{root};
  // Walks down from root over the list gathered above; root itself is not in the result.
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    for (const auto& [pid, info] : all)
      if (info.first == parent) {
        found.emplace_back(pid, info.second);
        todo.push_back(pid);
      }
  }
  return found;
}

BrowserMode::BrowserMode(const std::string& exe, std::filesystem::path data_dir,
                         std::vector<std::pair<std::string, std::string>> env) {
  if (data_dir.empty()) data_dir = dir_ / "daten";
  auto child = platform::ChildProcess::start(
      {.argv = {exe, "--browser", "--no-open", "--data-dir", data_dir.string()}, .extra_env = std::move(env)},
      platform::ChildProcess::Pipes::output);
  if (child) child_.emplace(std::move(*child));
}

bool BrowserMode::wait_for_address(std::chrono::milliseconds within) {
  if (!child_) return false;
  // The address line has already been consumed by then, so a second call must not wait for
  // another.
  if (port_) return true;
  std::string out;
  char buf[512];
  const auto until = Clock::now() + within;
  while (out.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{child_->stdout_fd(), POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, so `within` bounds the
    // whole wait and not each read.
    if (::poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::read(child_->stdout_fd(), buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, static_cast<std::size_t>(n));
  }
  const std::string prefix = "http://127.0.0.1:";
  const auto token = out.find("token=");
  if (!out.starts_with(prefix) || token == std::string::npos) return false;
  address_ = out.substr(0, out.find('\n'));
  // atoi stops at the first character that is no digit: "8123/" after the prefix gives 8123. The
  // token is the 64 characters after the 6 of "token=".
  port_ = std::atoi(out.c_str() + prefix.size());
  token_ = out.substr(token + 6, 64);
  return port_ > 0;
}

BrowserMode::~BrowserMode() {
  if (!child_) return;
  child_->signal_group(SIGTERM);
  // Blocks until the child has ended, and only then is the member `dir_` destroyed.
  child_->wait();
}

}  // namespace korvex::bench
