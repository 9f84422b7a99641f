#pragma once
// The native half of the plugin calls the page may make besides commands:
// the save dialog (drawn by the page in browser mode; the proposal and the
// confirmed path come from here) and the text-file write, which reaches only
// paths the save dialog returned during this run.
#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace korvex::shell {

// Why `name` cannot be a file name in the Downloads folder: a folder part,
// "..", a control character, a leading dot (a hidden file) or no name at all.
std::expected<void, std::string> check_file_name(std::string_view name);

class PagePlugins {
 public:
  // `data_dir`: where files go when the user has no Downloads folder.
  explicit PagePlugins(std::expected<std::filesystem::path, std::string> data_dir) : data_dir_(std::move(data_dir)) {}

  // The page-drawn save prompt of browser mode, which chooses a file name
  // only: the folder is always the Downloads folder (the data folder for a
  // user without one).
  // {defaultPath?} → {"ordner", "name", "pfad"}: the Downloads folder, the
  // file name of `defaultPath` (any folder in it dropped), and both joined.
  std::expected<nlohmann::ordered_json, std::string> save_proposal(const nlohmann::json& args) const;

  // {name, ersetzen?}: the name the user confirmed. Answers {"pfad"}, the
  // full path that from now on may be written, or {"vorhanden"} with that
  // path while a file of that name exists and `ersetzen` is not true (the
  // page asks first).
  std::expected<nlohmann::ordered_json, std::string> save_named(const nlohmann::json& args);

  // The desktop window's native dialog, free to choose any folder.
  // {path}: the path the user confirmed (relative: inside the folder of the
  // prompt). Its
  // folder must exist and it must not be a folder itself. Answers the full
  // path, which from now on may be written.
  std::expected<std::string, std::string> save_chosen(const nlohmann::json& args);

  // {path, contents}: writes the text as UTF-8, creating or replacing the
  // file; any path the save dialog did not return is refused.
  std::expected<void, std::string> write_text_file(const nlohmann::json& args) const;

 private:
  // The Downloads folder, else the data folder; created when missing.
  std::expected<std::filesystem::path, std::string> save_folder() const;
  void record(const std::filesystem::path& path);
  const std::expected<std::filesystem::path, std::string> data_dir_;
  mutable std::mutex mutex_;
  std::set<std::string> chosen_;
};

}  // namespace korvex::shell
