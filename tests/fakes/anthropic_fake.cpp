#include "fakes/anthropic_fake.hpp"

#include <nlohmann/json.hpp>

namespace korvex::test {

namespace {
using Json = nlohmann::ordered_json;
}

FakeAnthropic::FakeAnthropic(std::string name) : FakeService(std::move(name)) {
  serve("GET", "/v1/models", [keys = keys_](const LoggedRequest& request) -> FakeReply {
    if (!request.has_header("anthropic-version"))
      return error(400, "invalid_request_error", "anthropic-version: header is required");
    bool known = false;
    {
      std::scoped_lock lock(keys->mutex);
      known = request.has_header("x-api-key") && keys->accepted.contains(request.header("x-api-key"));
    }
    if (!known) return error(401, "authentication_error", "invalid x-api-key");
    return FakeReply::json(models_page());
  });
}

void FakeAnthropic::accept_key(const std::string& key) {
  std::scoped_lock lock(keys_->mutex);
  keys_->accepted.insert(key);
}

FakeReply FakeAnthropic::error(int status, std::string type, std::string message) {
  return FakeReply::json(
      Json{{"type", "error"}, {"error", {{"type", std::move(type)}, {"message", std::move(message)}}}}.dump(), status);
}

std::string FakeAnthropic::models_page() {
  auto model = [](const char* id, const char* name, const char* created) {
    return Json{{"type", "model"}, {"id", id}, {"display_name", name}, {"created_at", created}};
  };
  return Json{{"data",
               {model("claude-sonnet-4-20250514", "Claude Sonnet 4", "2025-05-22T00:00:00Z"),
                model("claude-3-5-haiku-20241022", "Claude Haiku 3.5", "2024-10-22T00:00:00Z")}},
              {"has_more", false},
              {"first_id", "claude-sonnet-4-20250514"},
              {"last_id", "claude-3-5-haiku-20241022"}}
      .dump();
}

}  // namespace korvex::test
