#pragma once
// Anthropic's model list ("/v1/models"): fetched once per process and kept,
// the newest model of a family for an alias, the check whether an API key is
// accepted, and the page's command `claude_modelle`.
#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/claude/claude_auth.hpp"

namespace korvex::api {

inline constexpr std::string_view kModelsPath = "/v1/models";
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";
inline constexpr int kModelPagesAtMost = 10;

// One model as the API lists it; a missing name or date is the empty text.
struct ModellEintrag {
  std::string id;
  std::string display_name;
  std::string created_at;  // ISO 8601 as written, compared only as text

  bool operator==(const ModellEintrag&) const = default;
};
// {"id", "display_name", "created_at"}, in this order.
void to_json(nlohmann::ordered_json& json, const ModellEintrag& entry);

// One answer page of the list.
struct ModellSeite {
  std::vector<ModellEintrag> data;
  std::optional<std::string> last_id;
  bool has_more = false;
};
// The page from the reply's bytes: a repeated member, an entry without `id`
// or a value of the wrong kind makes it unreadable (the reader's text).
std::expected<ModellSeite, std::string> read_model_page(std::string_view bytes);

// The one slot of the list: filled by the first complete fetch, never
// cleared. Its lock is held across a whole fetch, so callers arriving
// meanwhile wait and then take the copy.
struct ModelListCache {
  std::mutex mutex;
  std::optional<std::vector<ModellEintrag>> list;
};
// The slot of this process.
ModelListCache& model_list_cache();

// Where the AI service is (KORVEX_URL_ANTHROPIC), the time limits of its
// requests, and which model-list slot is used.
struct ClaudeEndpoint {
  std::string base_url;
  std::chrono::milliseconds key_check_limit{3'000};
  std::chrono::milliseconds model_list_limit{10'000};  // per page request
  std::chrono::milliseconds messages_limit{180'000};   // the whole Messages request
  ModelListCache* models = &model_list_cache();

  static ClaudeEndpoint standard();
};

// "401 Unauthorized"; a number without a standard phrase gets "<unknown status code>".
std::string status_with_reason(long status);

// The list, from the slot or fetched page by page (at most ten pages of 100,
// "after_id" from the second on). Failures: the client's text, "Modellliste
// nicht erreichbar: {}", "Modellliste: HTTP {}", or the page reader's text;
// nothing is kept then.
std::expected<std::vector<ModellEintrag>, std::string> fetch_claude_models(std::string_view key,
                                                                          const ClaudeEndpoint& endpoint);

// The id beginning with "claude-{alias}-" with the greatest `created_at`
// (byte order; among equals the later entry), or nothing.
std::optional<std::string> newest_model_with_prefix(const std::vector<ModellEintrag>& list, std::string_view alias);

// True exactly when the model list answers the key with a 2xx status; any
// other status, no connection or the time limit give false. The body is not read.
bool check_claude_key(std::string_view key, const ClaudeEndpoint& endpoint = ClaudeEndpoint::standard());

// True when the access is the API key and the key in the credential store is
// accepted. Any other access, no key or a store error: false, without a request.
bool check_stored_claude_key(std::optional<ClaudeAuth> access,
                             const ClaudeEndpoint& endpoint = ClaudeEndpoint::standard());

// The page's list of models: [] without a stored key (whatever the slot
// holds), else the list as JSON or the fetch's error text.
std::expected<nlohmann::ordered_json, std::string> claude_modelle(const ClaudeEndpoint& endpoint =
                                                                      ClaudeEndpoint::standard());

}  // namespace korvex::api
