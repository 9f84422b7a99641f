#pragma once
// The native side's JSON key-value store files in the data folder
// ("auth.json", "briefing.json"): one JSON object per file, loaded once and
// shared by the whole process, each operation atomic on its own. Changes stay
// in memory until `save`, which replaces the file atomically (mode 0600).
#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {
class App;
}

namespace korvex::shell {

class JsonStore {
 public:
  // The store of `file`: the shared instance when it is already loaded,
  // otherwise read from disk (a missing file is an empty store). A file that
  // cannot be read or is no JSON object gives a German error text; it is
  // tried afresh at the next open.
  static std::expected<std::shared_ptr<JsonStore>, std::string> open(const std::filesystem::path& file);

  std::optional<nlohmann::ordered_json> get(std::string_view key) const;
  void set(std::string_view key, nlohmann::ordered_json value);
  // True when the key was present.
  bool remove(std::string_view key);
  // Writes the whole store to its file (creating the folder, mode 0700, when missing).
  std::expected<void, std::string> save() const;

  const std::filesystem::path& file() const { return file_; }

  JsonStore(std::filesystem::path file, nlohmann::ordered_json entries);

 private:
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  nlohmann::ordered_json entries_;
};

// The store file `file_name` in the application's data folder.
std::expected<std::shared_ptr<JsonStore>, std::string> open_json_store(const App& app, std::string_view file_name);

}  // namespace korvex::shell
