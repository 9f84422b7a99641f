#include "api/claude/claude_models.hpp"

#include "modules/credential_store/credential_store.hpp"
#include "platform/http_client.hpp"
#include "platform/service_urls.hpp"

namespace korvex::api {

ClaudeEndpoint ClaudeEndpoint::standard() {
  return {platform::service_urls().url(platform::Service::anthropic)};
}

bool check_claude_key(std::string_view key, const ClaudeEndpoint& endpoint) {
  platform::HttpClientOptions options;
  options.limit = endpoint.key_check_limit;
  options.head_only = true;
  auto client = platform::HttpClient::create(std::move(options));
  if (!client) return false;
  platform::HttpRequest request;
  request.url = endpoint.base_url + std::string(kModelsPath);
  request.headers = {{"x-api-key", std::string(key)}, {"anthropic-version", std::string(kAnthropicVersion)}};
  auto reply = client->send(request);
  return reply && reply->status >= 200 && reply->status <= 299;
}

bool check_stored_claude_key(std::optional<ClaudeAuth> access, const ClaudeEndpoint& endpoint) {
  if (access != ClaudeAuth::ApiKey) return false;
  auto key = credential_store::read_credential(kClaudeKeyCredential);
  if (!key || !*key) return false;
  return check_claude_key(**key, endpoint);
}

}  // namespace korvex::api
