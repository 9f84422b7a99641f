/*
 * Decides where the page may save text and carries out the write. Either a bare name is confirmed
 * for the save folder or a full path is accepted from a dialog; both routes record the resulting
 * path in a set shared under the mutex. The write comes last and succeeds only for a recorded
 * path, so one of the two confirmations must have gone before it.
 */
#include "shell/page_plugins.hpp"

#include <fmt/format.h>


#include "platform/atomic_file.hpp"
#include "platform/folders.hpp"

namespace korvex::shell {
namespace {

namespace fs = std::filesystem;

// A text member of the arguments: absent and null give nothing, any other
// type is an error naming the key.
std::expected<std::optional<std::string>, std::string> text_arg(const nlohmann::json& args, const char* key) {
  // Without this check a lookup in an array or a number would find nothing, and the argument would
  // pass as merely absent.
  if (!args.is_object()) return std::unexpected("Ungültige Argumente: ein JSON-Objekt wird erwartet");
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected(fmt::format("Ungültiges Argument \"{}\": Text erwartet", key));
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

std::expected<void, std::string> check_file_name(std::string_view name) {
  if (name.empty()) return std::unexpected("Bitte einen Dateinamen angeben.");
  if (name.find_first_of("/\\") != std::string_view::npos)
    return std::unexpected("Bitte nur einen Dateinamen angeben, ohne Ordner: gespeichert wird im Download-Ordner.");
  // Refused anywhere in the name, so "a..b.txt" fails as well.
  if (name.find("..") != std::string_view::npos) return std::unexpected("Der Dateiname darf „..“ nicht enthalten.");
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return std::unexpected("Der Dateiname enthält ein unzulässiges Zeichen.");
  if (name.front() == '.') return std::unexpected("Der Dateiname darf nicht mit einem Punkt beginnen.");
  // Counts bytes, not characters: an umlaut in UTF-8 takes two of the 255.
  if (name.size() > 255) return std::unexpected("Der Dateiname ist zu lang.");
  return {};
}

std::expected<nlohmann::ordered_json, std::string> PagePlugins::save_proposal(const nlohmann::json& args) const {
  auto wanted = text_arg(args, "defaultPath");
  if (!wanted) return std::unexpected(wanted.error());
  auto folder = save_folder();
  if (!folder) return std::unexpected(folder.error());
  // "/tmp/x/bericht.csv" proposes "bericht.csv"; a path ending in a slash has no file name and
  // proposes an empty one.
  std::string name = *wanted ? fs::path(**wanted).filename().string() : std::string();
  if (name == "." || name == "..") name.clear();
  return nlohmann::ordered_json{{"ordner", folder->string()}, {"name", name}, {"pfad", (*folder / name).string()}};
}

std::expected<nlohmann::ordered_json, std::string> PagePlugins::save_named(const nlohmann::json& args) {
  auto name = text_arg(args, "name");
  if (!name) return std::unexpected(name.error());
  // An absent name becomes empty text and is refused here, which is what makes dereferencing it
  // further down valid.
  if (auto valid = check_file_name(name->value_or("")); !valid) return std::unexpected(valid.error());
  // Anything but a real `true` counts as no, so a text "true" does not permit replacing. The key
  // is tested first because indexing a const object with a missing key is undefined.
  const bool replace = args.contains("ersetzen") && args["ersetzen"].is_boolean() && args["ersetzen"].get<bool>();
  auto folder = save_folder();
  if (!folder) return std::unexpected(folder.error());
  const fs::path path = *folder / **name;
  std::error_code ec;
  // Looks at the entry itself without following a link, so even a link with a missing target
  // counts as present and the page has to ask.
  const auto status = fs::symlink_status(path, ec);
  if (fs::is_directory(status)) return std::unexpected(fmt::format("{} ist ein Ordner, keine Datei.", path.string()));
  // Nothing is recorded in this case: the path becomes writable only through a second call with
  // `ersetzen` set.
  if (fs::exists(status) && !replace) return nlohmann::ordered_json{{"vorhanden", path.string()}};
  record(path);
  return nlohmann::ordered_json{{"pfad", path.string()}};
}

std::expected<fs::path, std::string> PagePlugins::save_folder() const {
  return platform::user_file_folder(data_dir_);
}

void PagePlugins::record(const fs::path& path) {
  std::scoped_lock lock(mutex_);
  chosen_.insert(path.string());
}

std::expected<std::string, std::string> PagePlugins::save_chosen(const nlohmann::json& args) {
  auto given = text_arg(args, "path");
  if (!given) return std::unexpected(given.error());
  if (!*given || (*given)->empty()) return std::unexpected("Bitte einen Dateinamen angeben.");
  // System calls end a path at the first NUL, so the file reached would differ from the path
  // recorded.
  if ((*given)->find('\0') != std::string::npos) return std::unexpected("Der Dateiname enthält ein unzulässiges Zeichen.");
  fs::path path(**given);
  if (!path.is_absolute()) {
    auto folder = save_folder();
    if (!folder) return std::unexpected(folder.error());
    path = *folder / path;
  }
  // Recorded in the same normal form that `write_text_file` looks up: "/home/u/./a/../b.txt"
  // becomes "/home/u/b.txt". Normalising also comes before the file name check, so "/home/u/..",
  // which turns into "/home/", is refused there.
  path = path.lexically_normal();
  if (!path.has_filename()) return std::unexpected("Bitte einen Dateinamen angeben, nicht nur einen Ordner.");
  std::error_code ec;
  if (!fs::is_directory(path.parent_path(), ec))
    return std::unexpected(fmt::format("Der Ordner {} existiert nicht.", path.parent_path().string()));
  if (fs::is_directory(path, ec)) return std::unexpected(fmt::format("{} ist ein Ordner, keine Datei.", path.string()));
  record(path);
  return path.string();
}

std::expected<void, std::string> PagePlugins::write_text_file(const nlohmann::json& args) const {
  auto path = text_arg(args, "path");
  if (!path) return std::unexpected(path.error());
  auto contents = text_arg(args, "contents");
  if (!contents) return std::unexpected(contents.error());
  if (!*path || (*path)->empty()) return std::unexpected("Ungültiges Argument \"path\": Text erwartet");
  // Empty text is allowed and gives an empty file; only an absent or null value is refused.
  if (!*contents) return std::unexpected("Ungültiges Argument \"contents\": Text erwartet");
  const fs::path target = fs::path(**path).lexically_normal();
  {
    // The lock covers just the lookup, so a slow write does not hold up other calls. The entry
    // stays in the set, and the same path may be written again.
    std::scoped_lock lock(mutex_);
    if (!target.is_absolute() || !chosen_.contains(target.string()))
      return std::unexpected(fmt::format("Schreiben verweigert: {} wurde nicht im Speicherdialog gewählt", **path));
  }
  return platform::write_file_atomically(target, **contents, 0644);
}

}  // namespace korvex::shell
