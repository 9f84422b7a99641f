/*
 * Keeps JSON objects in memory, one shared store per file path, and writes them back on request.
 * Opening goes through a process-wide registry that loads a file at most once successfully; after
 * that, reads and changes touch only the copy in memory, guarded by the store's own mutex. Changes
 * that are not followed by a save are lost when the process ends.
 */
#include "shell/json_store.hpp"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "app/app.hpp"
#include "platform/atomic_file.hpp"
#include "platform/private_files.hpp"

namespace korvex::shell {
namespace {

std::string unreadable(const std::filesystem::path& file, std::string_view reason) {
  return "Die Datei " + file.string() + " ist nicht lesbar: " + std::string(reason);
}

// Line and column of a byte offset, for a parse error that must not quote the
// file's content (it may hold a secret).
std::string position_of(const std::string& text, std::size_t byte) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
    if (text[i] == '\n') ++line, column = 1;
    else ++column;
  }
  return "Zeile " + std::to_string(line) + ", Spalte " + std::to_string(column);
}

std::expected<nlohmann::ordered_json, std::string> load(const std::filesystem::path& file) {
  std::error_code ec;
  // Only a file known to be missing counts as empty. If the check itself fails, the code goes on
  // to open the file and can report an error; an empty store here could later be saved over
  // existing data.
  if (!std::filesystem::exists(file, ec) && !ec) return nlohmann::ordered_json::object();
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(unreadable(file, "Datei lässt sich nicht öffnen"));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::unexpected(unreadable(file, "Lesefehler"));
  const std::string text = buffer.str();
  try {
    auto entries = nlohmann::ordered_json::parse(text);
    if (!entries.is_object()) return std::unexpected(unreadable(file, "kein JSON-Objekt"));
    return entries;
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected(unreadable(file, "kein gültiges JSON (" + position_of(text, e.byte) + ")"));
  }
}

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::map<std::filesystem::path, std::shared_ptr<JsonStore>>& registry() {
  static std::map<std::filesystem::path, std::shared_ptr<JsonStore>> stores;
  return stores;
}

}  // namespace

JsonStore::JsonStore(std::filesystem::path file, nlohmann::ordered_json entries)
    : file_(std::move(file)), entries_(std::move(entries)) {}

std::expected<std::shared_ptr<JsonStore>, std::string> JsonStore::open(const std::filesystem::path& file) {
  // Different spellings of a path must meet in one entry: "/d/x/../auth.json" and "/d/auth.json"
  // share a store. The normalising is purely textual, so a symbolic link to the same file gets a
  // store of its own.
  const auto key = std::filesystem::absolute(file).lexically_normal();
  // Held during loading too, otherwise two threads opening the same file could each build a store
  // and overwrite each other's changes on save.
  std::scoped_lock lock(registry_mutex());
  auto& stores = registry();
  if (auto found = stores.find(key); found != stores.end()) return found->second;
  auto entries = load(key);
  if (!entries) return std::unexpected(entries.error());
  auto store = std::make_shared<JsonStore>(key, std::move(*entries));
  stores.emplace(key, store);
  return store;
}

std::optional<nlohmann::ordered_json> JsonStore::get(std::string_view key) const {
  std::scoped_lock lock(mutex_);
  auto found = entries_.find(std::string(key));
  if (found == entries_.end()) return std::nullopt;
  // Hands out a copy, so the caller can use it without the lock; changing it does not change the
  // store.
  return *found;
}

void JsonStore::set(std::string_view key, nlohmann::ordered_json value) {
  std::scoped_lock lock(mutex_);
  entries_[std::string(key)] = std::move(value);
}

bool JsonStore::remove(std::string_view key) {
  std::scoped_lock lock(mutex_);
  auto found = entries_.find(std::string(key));
  if (found == entries_.end()) return false;
  entries_.erase(found);
  return true;
}

std::expected<void, std::string> JsonStore::save() const {
  // Held across the write, so two saves cannot overtake each other on disk.
  std::scoped_lock lock(mutex_);
  // Invalid UTF-8 in a value is written as the replacement character; the default handler would
  // throw instead.
  const std::string text = entries_.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::error_code ec;
  const auto folder = file_.parent_path();
  if (!std::filesystem::exists(folder, ec)) {
    if (auto made = platform::make_private_folder(folder); !made)
      return std::unexpected("Der Ordner " + folder.string() + " ließ sich nicht anlegen: " + made.error());
  }
  return platform::write_file_atomically(file_, text, S_IRUSR | S_IWUSR);
}

std::expected<std::shared_ptr<JsonStore>, std::string> open_json_store(const App& app, std::string_view file_name) {
  auto folder = app.data_dir();
  if (!folder) return std::unexpected(folder.error());
  return JsonStore::open(*folder / file_name);
}

}  // namespace korvex::shell
