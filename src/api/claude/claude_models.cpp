/*
 * Fetches a paged model list over HTTP, keeps it in a shared slot and answers questions about keys
 * and models. A list request goes through the slot's lock to the page loop, and each reply through
 * strict parsing into entries. The key check uses the same path and headers but neither reads nor
 * fills the slot. Failures of the list travel as text, those of the key check as plain false.
 */
#include "api/claude/claude_models.hpp"

#include "app/argument_reader.hpp"
#include "app/strict_json.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/http_client.hpp"
#include "platform/service_urls.hpp"
#include "platform/url_segment.hpp"

namespace korvex::api {

namespace {

std::expected<ModellEintrag, std::string> read_entry(const nlohmann::json& value) {
  auto fields = strict_json::RecordReader::open(value, "struct ModellEintrag");
  if (!fields) return std::unexpected(fields.error());
  ModellEintrag entry;
  fields->required("id", entry.id, argument_detail::read_text)
      .defaulted("display_name", entry.display_name, argument_detail::read_text)
      .defaulted("created_at", entry.created_at, argument_detail::read_text);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return entry;
}

std::expected<ModellSeite, std::string> read_page(const nlohmann::json& value) {
  auto fields = strict_json::RecordReader::open(value, "struct Seite");
  if (!fields) return std::unexpected(fields.error());
  ModellSeite page;
  fields->required("data", page.data, [](const nlohmann::json& v) { return strict_json::read_list(v, read_entry); })
      .optional("last_id", page.last_id, argument_detail::read_text)
      .defaulted("has_more", page.has_more, argument_detail::read_bool);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return page;
}

std::vector<std::pair<std::string, std::string>> key_headers(std::string_view key) {
  return {{"x-api-key", std::string(key)}, {"anthropic-version", std::string(kAnthropicVersion)}};
}

// The whole list, page by page; nothing of it is kept on a failure.
std::expected<std::vector<ModellEintrag>, std::string> fetch_pages(std::string_view key,
                                                                   const ClaudeEndpoint& endpoint) {
  platform::HttpClientOptions options;
  options.limit = endpoint.model_list_limit;
  auto client = platform::HttpClient::create(std::move(options));
  if (!client) return std::unexpected(client.error());

  std::vector<ModellEintrag> collected;
  std::optional<std::string> after_id;
  // The bound ends the loop even if the service keeps announcing more: 10 pages of 100 give at
  // most 1000 requested entries, and what was collected by then counts as the list.
  for (int request_number = 0; request_number < kModelPagesAtMost; ++request_number) {
    platform::HttpRequest request;
    request.url = endpoint.base_url + std::string(kModelsPath) + "?limit=100";
    // The id comes from the service and is escaped so that characters such as & cannot split the
    // query.
    if (after_id) request.url += "&after_id=" + platform::percent_encode_segment(*after_id);
    request.headers = key_headers(key);
    auto reply = client->send(request);
    // A failed transfer has three cases: no reply head means unreachable; a head with a status
    // outside 2xx is reported by that status even though the transfer broke off; after a 2xx head
    // the client's own text says what went wrong.
    if (!reply) {
      if (!reply.error().head_arrived) return std::unexpected("Modellliste nicht erreichbar: " + reply.error().message);
      if (reply.error().status < 200 || reply.error().status > 299)
        return std::unexpected("Modellliste: HTTP " + status_with_reason(reply.error().status));
      return std::unexpected(reply.error().message);
    }
    if (reply->status < 200 || reply->status > 299)
      return std::unexpected("Modellliste: HTTP " + status_with_reason(reply->status));
    auto page = read_model_page(reply->body);
    if (!page) return std::unexpected(page.error());
    collected.insert(collected.end(), std::make_move_iterator(page->data.begin()),
                     std::make_move_iterator(page->data.end()));
    // Both are needed to go on: without a last_id the next request would carry no after_id and
    // fetch the first page again. With has_more and last_id "m1", the next URL ends in
    // "?limit=100&after_id=m1".
    if (!page->has_more || !page->last_id) break;
    after_id = std::move(page->last_id);
  }
  return collected;
}

}  // namespace

// Found by nlohmann::json through argument-dependent lookup when a list of entries is converted,
// as claude_modelle does. ordered_json keeps the order of insertion, so these lines fix the member
// order.
void to_json(nlohmann::ordered_json& json, const ModellEintrag& entry) {
  json = nlohmann::ordered_json::object();
  json["id"] = entry.id;
  json["display_name"] = entry.display_name;
  json["created_at"] = entry.created_at;
}

std::expected<ModellSeite, std::string> read_model_page(std::string_view bytes) {
  // Syntax errors and wrong shapes get the same prefix, so callers can pass either text on
  // unchanged.
  auto value = strict_json::parse(bytes, strict_json::Duplicates::refuse);
  if (!value) return std::unexpected("Modellliste unlesbar: " + value.error());
  auto page = read_page(*value);
  if (!page) return std::unexpected("Modellliste unlesbar: " + page.error());
  return page;
}

ModelListCache& model_list_cache() {
  // Built on the first call; C++ makes that initialisation thread-safe. The returned reference
  // stays valid until the static is destroyed at program exit.
  static ModelListCache cache;
  return cache;
}

ClaudeEndpoint ClaudeEndpoint::standard() {
  ClaudeEndpoint endpoint;
  endpoint.base_url = platform::service_urls().url(platform::Service::anthropic);
  return endpoint;
}

std::string status_with_reason(long status) {
  const auto phrase = platform::reason_phrase(status);
  return std::to_string(status) + " " + (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

std::expected<std::vector<ModellEintrag>, std::string> fetch_claude_models(std::string_view key,
                                                                          const ClaudeEndpoint& endpoint) {
  ModelListCache& cache = *endpoint.models;
  // Held while fetching, so two callers never load the list at once. With the standard limit of 10
  // s per page and ten pages, a waiting caller may be held up for about 100 s.
  std::scoped_lock lock(cache.mutex);
  if (cache.list) return *cache.list;
  auto list = fetch_pages(key, endpoint);
  // Only a success fills the slot; after a failure the next caller fetches again.
  if (list) cache.list = *list;
  return list;
}

std::optional<std::string> newest_model_with_prefix(const std::vector<ModellEintrag>& list, std::string_view alias) {
  // The closing dash keeps an alias from matching a longer family name: "haiku" looks for
  // "claude-haiku-", which "claude-haikux-1" does not match.
  const std::string prefix = "claude-" + std::string(alias) + "-";
  const ModellEintrag* best = nullptr;
  for (const auto& entry : list) {
    if (!entry.id.starts_with(prefix)) continue;
    // Text order equals time order as long as the dates share one ISO 8601 format and zone:
    // "2025-10-01" is greater than "2024-03-07". An empty date loses to any other, yet such an
    // entry is still chosen when nothing better matches.
    if (!best || entry.created_at >= best->created_at) best = &entry;
  }
  if (!best) return std::nullopt;
  return best->id;
}

bool check_claude_key(std::string_view key, const ClaudeEndpoint& endpoint) {
  platform::HttpClientOptions options;
  options.limit = endpoint.key_check_limit;
  // The status alone decides, so the transfer need not wait for the list itself.
  options.head_only = true;
  auto client = platform::HttpClient::create(std::move(options));
  if (!client) return false;
  platform::HttpRequest request;
  request.url = endpoint.base_url + std::string(kModelsPath);
  request.headers = key_headers(key);
  auto reply = client->send(request);
  return reply && reply->status >= 200 && reply->status <= 299;
}

bool check_stored_claude_key(std::optional<ClaudeAuth> access, const ClaudeEndpoint& endpoint) {
  // An empty optional is unequal to any value, so this one comparison turns away both no access
  // and LocalCli.
  if (access != ClaudeAuth::ApiKey) return false;
  auto key = credential_store::read_credential(kClaudeKeyCredential);
  // Two layers: the first test catches a failed read of the credential store, the second a store
  // without this key. Only after both may the key be dereferenced twice.
  if (!key || !*key) return false;
  return check_claude_key(**key, endpoint);
}

std::expected<nlohmann::ordered_json, std::string> claude_modelle(const ClaudeEndpoint& endpoint) {
  auto key = credential_store::read_credential(kClaudeKeyCredential);
  // A failed read of the credential store also gives the empty list here, not an error.
  if (!key || !*key) return nlohmann::ordered_json::array();
  auto list = fetch_claude_models(**key, endpoint);
  if (!list) return std::unexpected(list.error());
  return nlohmann::ordered_json(*list);
}

}  // namespace korvex::api
