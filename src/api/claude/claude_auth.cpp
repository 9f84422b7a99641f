/*
 * Keeps the record of which AI access is set up, as one entry of a JSON store. Every function
 * opens the store itself, so no state lives here between calls. Writers change the opened store
 * first and return the result of save(), so a failed write reaches the caller as text. Reading
 * goes from the store entry through the record reader to the exact match of the kind.
 */
#include "api/claude/claude_auth.hpp"

#include "app/app.hpp"
#include "app/argument_reader.hpp"
#include "app/strict_json.hpp"
#include "shell/json_store.hpp"

namespace korvex::api {

namespace {

// The type test comes first because get_ref throws on a value that is no string. The match is
// case-sensitive: "apikey" ends as an unknown variant.
std::expected<ClaudeAuth, std::string> read_kind(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "variant identifier"));
  const auto& kind = value.get_ref<const std::string&>();
  if (kind == "LocalCli") return ClaudeAuth::LocalCli;
  if (kind == "ApiKey") return ClaudeAuth::ApiKey;
  return std::unexpected("unknown variant `" + kind + "`, expected `LocalCli` or `ApiKey`");
}

}  // namespace

std::expected<ClaudeAuth, std::string> read_claude_auth(const nlohmann::json& value) {
  auto fields = strict_json::RecordReader::open(value, "internally tagged enum ClaudeAuth");
  if (!fields) return std::unexpected(fields.error());
  // Only a starting value: it is returned solely after finish() has reported no error.
  ClaudeAuth kind = ClaudeAuth::ApiKey;
  fields->required("kind", kind, read_kind);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return kind;
}

std::expected<std::optional<ClaudeAuth>, std::string> load_claude_auth(const App& app) {
  auto store = shell::open_json_store(app, kAuthStoreFile);
  if (!store) return std::unexpected(store.error());
  const auto entry = (*store)->get(kClaudeAuthEntry);
  // No entry is a success holding an empty optional, which callers can tell from an unreadable
  // entry.
  if (!entry) return std::optional<ClaudeAuth>();
  auto kind = read_claude_auth(nlohmann::json(*entry));
  if (!kind) return std::unexpected(std::string(kZugangUnlesbar) + kind.error());
  return std::optional<ClaudeAuth>(*kind);
}

std::expected<void, std::string> save_claude_auth(const App& app, ClaudeAuth kind) {
  auto store = shell::open_json_store(app, kAuthStoreFile);
  if (!store) return std::unexpected(store.error());
  (*store)->set(kClaudeAuthEntry, nlohmann::ordered_json{{"kind", kind == ClaudeAuth::ApiKey ? "ApiKey" : "LocalCli"}});
  return (*store)->save();
}

std::expected<void, std::string> clear_claude_auth(const App& app) {
  auto store = shell::open_json_store(app, kAuthStoreFile);
  if (!store) return std::unexpected(store.error());
  (void)(*store)->remove(kClaudeAuthEntry);
  return (*store)->save();
}

std::optional<std::string> read_auth_store_text(const App& app, std::string_view key) {
  auto store = shell::open_json_store(app, kAuthStoreFile);
  if (!store) return std::nullopt;
  const auto value = (*store)->get(key);
  // The order matters: get_ref may run only once the value is known to be a string.
  if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace korvex::api
