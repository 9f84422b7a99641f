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

namespace korvex::shell {

class PagePlugins {
 public:
  // {defaultPath?}: where the dialog starts. Answers {"ordner", "pfad"}: the
  // Downloads folder, and `defaultPath` placed in it (an absolute
  // `defaultPath` stays as it is).
  std::expected<nlohmann::ordered_json, std::string> save_proposal(const nlohmann::json& args) const;

  // {path}: the path the user confirmed (relative: inside Downloads). Its
  // folder must exist and it must not be a folder itself. Answers the full
  // path, which from now on may be written.
  std::expected<std::string, std::string> save_chosen(const nlohmann::json& args);

  // {path, contents}: writes the text as UTF-8, creating or replacing the
  // file; any path the save dialog did not return is refused.
  std::expected<void, std::string> write_text_file(const nlohmann::json& args) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> chosen_;
};

}  // namespace korvex::shell
