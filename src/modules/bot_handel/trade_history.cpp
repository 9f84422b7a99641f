/*
 * Reads the hand-kept trade list from disk and turns it into entries, and writes entries back out
 * as JSON for an answer. `get_trade_history` finds the path, and `read_trade_history` then loads
 * the bytes, checks them as UTF-8 and passes them to the strict parser with `read_trade_entry` for
 * each element. Errors travel up as text, with a prefix that tells an unreadable file from invalid
 * JSON.
 */
#include "modules/bot_handel/trade_history.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/app.hpp"
#include "app/strict_json.hpp"
#include "platform/private_files.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_handel {

using strict_json::RecordReader;

void to_json(nlohmann::ordered_json& out, const TradeEntry& e) {
  // An ordered object keeps the order of these assignments, so it is also the order of the members
  // in the output.
  out = nlohmann::ordered_json::object();
  out["id"] = e.id;
  out["timestamp"] = e.timestamp;
  out["symbol"] = e.symbol;
  out["direction"] = e.direction;
  out["size"] = e.size;
  out["price"] = e.price;
  out["type"] = e.type;
  out["source"] = e.source;
  out["note"] = e.note;
}

std::expected<TradeEntry, std::string> read_trade_entry(const nlohmann::json& value) {
  using namespace argument_detail;
  auto fields = RecordReader::open(value, "struct TradeEntry", strict_json::Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  TradeEntry e;
  // The order of these calls matters for entries written as arrays, which carry no names. Only
  // `note` may be absent, and it comes last.
  fields->required("id", e.id, read_text)
      .required("timestamp", e.timestamp, read_text)
      .required("symbol", e.symbol, read_text)
      .required("direction", e.direction, read_text)
      .required("size", e.size, read_f64)
      .required("price", e.price, read_f64)
      .required("type", e.type, read_text)
      .required("source", e.source, read_text)
      .defaulted("note", e.note, read_text);
  // The chain above returns no error of its own; whether the members read shows only here, so `e`
  // is not handed out before.
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return e;
}

std::expected<std::filesystem::path, std::string> trade_history_path(const App& app) {
  auto folder = app.data_dir();
  if (!folder) return std::unexpected("Kein Datenverzeichnis: " + folder.error());
  // Asking for the path can therefore create the folder, even when only reading is intended.
  if (auto made = platform::make_private_folder(*folder); !made)
    return std::unexpected("Datenverzeichnis nicht anlegbar: " + made.error());
  return *folder / kTradeHistoryFileName;
}

namespace {

// The whole file, or the system's text of why it cannot be read.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      // A signal interrupted the call before any data arrived, so the same read is tried again.
      if (errno == EINTR) continue;
      // Saved first, because `close` may overwrite `errno`.
      const int error = errno;
      ::close(fd);
      return std::unexpected(std::string(std::strerror(error)));
    }
    // Only 0 means the end of the file; a read shorter than the buffer is normal and the loop goes
    // on.
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::expected<std::vector<TradeEntry>, std::string> read_trade_history(const std::filesystem::path& path) {
  struct stat info {};
  // A file that is there but cannot be opened passes this point and becomes an error below, not an
  // empty history.
  if (::stat(path.c_str(), &info) != 0) return std::vector<TradeEntry>{};

  auto text = read_whole_file(path);
  if (!text) return std::unexpected("nicht lesbar: " + text.error());
  if (!platform::is_valid_utf8(*text)) return std::unexpected("nicht lesbar: stream did not contain valid UTF-8");
  // Blank text is not valid JSON, so the parser would reject it.
  if (platform::trim_white_space(*text).empty()) return std::vector<TradeEntry>{};

  auto entries = strict_json::read_document(
      *text, [](const nlohmann::json& value) { return strict_json::read_list(value, read_trade_entry); });
  if (!entries) return std::unexpected("kein gültiges JSON: " + entries.error());
  return entries;
}

std::expected<std::vector<TradeEntry>, std::string> get_trade_history(const App& app) {
  auto path = trade_history_path(app);
  if (!path) return std::unexpected(path.error());
  return read_trade_history(*path);
}

}  // namespace korvex::bot_handel
