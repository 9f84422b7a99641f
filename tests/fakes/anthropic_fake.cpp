/*
 * Answers model-list and message requests in the format of Anthropic's API from data that a test
 * can change while the service runs. The constructor fills the shared state with defaults and
 * registers two handlers, which hold that state by shared pointer. The setters change the same
 * state under its mutex, so a change takes effect from the next request that reads it. Clients
 * have to go through base_url(), because only the recording front keeps the raw bytes. The static
 * builders make the reply bodies and can also be used on their own.
 */
#include "fakes/anthropic_fake.hpp"

#include <algorithm>

namespace korvex::test {

namespace {

using Json = nlohmann::ordered_json;

// The value of `name` in the request's query, unescaped only as far as the
// ids of our model lists need (they hold no escapes).
std::optional<std::string> query_value(const std::string& target, const std::string& name) {
  // For "/v1/models?limit=5&after_id=a" and "limit" this gives "5". The first match wins, and a
  // name without "=" gives an empty string, which differs from the nullopt for a name that is
  // absent.
  const auto question = target.find('?');
  if (question == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(target).substr(question + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const auto pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// The blank line ends the event. dump() without an indent writes a single line and escapes line
// breaks in strings, so one data line holds all the JSON.
std::string sse(const std::string& event, const Json& data) {
  return "event: " + event + "\ndata: " + data.dump() + "\n\n";
}

}  // namespace

FakeAnthropic::FakeAnthropic(std::string name) : FakeService(std::move(name)) {
  state_->models = Json::parse(models_page())["data"].get<std::vector<Json>>();
  state_->content = Json::array({Json{{"type", "text"}, {"text", "Hallo vom Fake."}}});
  front_ = std::make_unique<RecordingFront>(port());

  // Takes the mutex itself, and std::mutex is not recursive, so a handler must not hold the lock
  // when it calls this.
  auto known = [state = state_](const LoggedRequest& request) {
    std::scoped_lock lock(state->mutex);
    return request.has_header("x-api-key") && state->accepted.contains(request.header("x-api-key"));
  };

  serve("GET", "/v1/models", [state = state_, known](const LoggedRequest& request) -> FakeReply {
    {
      // This block ends before known() is called, to release the lock. The request is counted and
      // a scripted failure sent before the headers are checked, so refused requests count as well
      // and a failure needs no valid key. Erasing it makes it fire once.
      std::scoped_lock lock(state->mutex);
      const auto number = ++state->model_requests;
      if (auto failure = state->model_failures.find(number); failure != state->model_failures.end()) {
        auto reply = failure->second;
        state->model_failures.erase(failure);
        return reply;
      }
    }
    // Checked before the key, so a request that lacks both headers gets 400, not 401.
    if (!request.has_header("anthropic-version"))
      return error(400, "invalid_request_error", "anthropic-version: header is required");
    if (!known(request)) return error(401, "authentication_error", "invalid x-api-key");
    std::size_t limit = 20;
    // Out-of-range limits are moved to the nearest bound instead of being refused: 0 becomes 1 and
    // 5000 becomes 1000.
    if (auto text = query_value(request.target, "limit")) limit = std::clamp<std::size_t>(std::stoul(*text), 1, 1000);
    std::scoped_lock lock(state->mutex);
    std::size_t start = 0;
    if (auto after = query_value(request.target, "after_id")) {
      auto it = std::find_if(state->models.begin(), state->models.end(),
                             [&](const Json& m) { return m.value("id", "") == *after; });
      // The page starts behind the named model. An unknown id starts at the end of the list, which
      // gives an empty page and no error.
      start = it == state->models.end() ? state->models.size() : static_cast<std::size_t>(it - state->models.begin()) + 1;
    }
    // With five models, limit 2 and the second model as after_id, start is 2 and end is 4; 4 is
    // less than 5, so has_more is true.
    const std::size_t end = std::min(state->models.size(), start + limit);
    Json data = Json::array();
    for (std::size_t i = start; i < end; ++i) data.push_back(state->models[i]);
    Json page = Json::object();
    page["data"] = data;
    page["has_more"] = end < state->models.size();
    page["first_id"] = data.empty() ? Json(nullptr) : data.front()["id"];
    page["last_id"] = data.empty() ? Json(nullptr) : data.back()["id"];
    return FakeReply::json(page.dump());
  });

  serve("POST", "/v1/messages", [state = state_, known](const LoggedRequest& request) -> FakeReply {
    if (!request.has_header("anthropic-version"))
      return error(400, "invalid_request_error", "anthropic-version: header is required");
    if (!known(request)) return error(401, "authentication_error", "invalid x-api-key");
    // With exceptions turned off, broken JSON comes back as a discarded value and ends in the 400
    // below.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("messages"))
      return error(400, "invalid_request_error", "messages: Field required");
    const std::string model = body.value("model", "");
    Json content;
    {
      // Copied under the lock, so that the reply is built without holding it.
      std::scoped_lock lock(state->mutex);
      content = state->content;
    }
    if (body.value("stream", false)) {
      // The stream carries text only: the text blocks are joined without a separator and blocks of
      // other types are left out.
      std::string text;
      for (const auto& block : content)
        if (block.value("type", "") == "text") text += block.value("text", "");
      return FakeReply::text(200, event_stream(text, model), "text/event-stream; charset=utf-8");
    }
    return FakeReply::json(message_reply(content, model));
  });
}

void FakeAnthropic::accept_key(const std::string& key) {
  std::scoped_lock lock(state_->mutex);
  state_->accepted.insert(key);
}

void FakeAnthropic::forget_keys() {
  std::scoped_lock lock(state_->mutex);
  state_->accepted.clear();
}

void FakeAnthropic::set_models(std::vector<Json> models) {
  std::scoped_lock lock(state_->mutex);
  state_->models = std::move(models);
}

void FakeAnthropic::set_answer(Json content) {
  std::scoped_lock lock(state_->mutex);
  state_->content = std::move(content);
}

void FakeAnthropic::fail_models_request(std::size_t n, FakeReply reply) {
  std::scoped_lock lock(state_->mutex);
  // Stored under the absolute request number: after three requests, n = 1 gives 4, the number that
  // the next request counts up to. Setting the same number again replaces the earlier reply.
  state_->model_failures[state_->model_requests + n] = std::move(reply);
}

// The front's port, not the service's own port().
std::string FakeAnthropic::base_url() const { return "http://127.0.0.1:" + std::to_string(front_->port()); }

std::vector<std::string> FakeAnthropic::raw_requests_to(std::string_view path) const {
  std::vector<std::string> out;
  for (auto& raw : raw_requests()) {
    const auto space = raw.find(' ');
    // Takes what stands between the first two spaces of the request line: "GET /v1/models?limit=5
    // HTTP/1.1" gives "/v1/models?limit=5". The query is cut off before the comparison, which is
    // exact, not by prefix.
    const auto target = raw.substr(space + 1, raw.find(' ', space + 1) - space - 1);
    if (target.substr(0, target.find('?')) == path) out.push_back(std::move(raw));
  }
  return out;
}

FakeReply FakeAnthropic::error(int status, std::string type, std::string message) {
  return FakeReply::json(
      Json{{"type", "error"}, {"error", {{"type", std::move(type)}, {"message", std::move(message)}}}}.dump(), status);
}

FakeReply FakeAnthropic::rate_limited(int retry_after_seconds) {
  auto reply = error(429, "rate_limit_error", "Number of request tokens has exceeded your per-minute rate limit");
  reply.headers.emplace_back("retry-after", std::to_string(retry_after_seconds));
  return reply;
}

FakeReply FakeAnthropic::overloaded() { return error(529, "overloaded_error", "Overloaded"); }

Json FakeAnthropic::model(const std::string& id, const std::string& display_name, const std::string& created_at) {
  return Json{{"type", "model"}, {"id", id}, {"display_name", display_name}, {"created_at", created_at}};
}

std::string FakeAnthropic::models_page() {
  // The constructor takes its default models from this page too. first_id and last_id are written
  // by hand and must be kept in step with the entries.
  return Json{{"data",
               {model("claude-sonnet-4-20250514", "Claude Sonnet 4", "2025-05-22T00:00:00Z"),
                model("claude-3-5-haiku-20241022", "Claude Haiku 3.5", "2024-10-22T00:00:00Z")}},
              {"has_more", false},
              {"first_id", "claude-sonnet-4-20250514"},
              {"last_id", "claude-3-5-haiku-20241022"}}
      .dump();
}

std::string FakeAnthropic::message_reply(const Json& content, const std::string& model) {
  return Json{{"id", "msg_01Fake"},
              {"type", "message"},
              {"role", "assistant"},
              {"model", model},
              {"content", content},
              {"stop_reason", "end_turn"},
              {"stop_sequence", nullptr},
              {"usage", {{"input_tokens", 12}, {"output_tokens", 7}}}}
      .dump();
}

std::string FakeAnthropic::event_stream(const std::string& text, const std::string& model) {
  std::string out;
  // The message starts with empty content and no stop reason; message_delta brings the stop reason
  // and the final token count near the end.
  out += sse("message_start", Json{{"type", "message_start"},
                                   {"message",
                                    {{"id", "msg_01Fake"},
                                     {"type", "message"},
                                     {"role", "assistant"},
                                     {"model", model},
                                     {"content", Json::array()},
                                     {"stop_reason", nullptr},
                                     {"usage", {{"input_tokens", 12}, {"output_tokens", 1}}}}}});
  out += sse("content_block_start",
             Json{{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
  // A data line cut off in the middle of its JSON.
  out += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_de\n\n";
  out += sse("ping", Json{{"type", "ping"}});
  // The whole text comes in this one delta, so a client that skips the broken event before it
  // loses nothing.
  out += sse("content_block_delta", Json{{"type", "content_block_delta"},
                                         {"index", 0},
                                         {"delta", {{"type", "text_delta"}, {"text", text}}}});
  out += sse("content_block_stop", Json{{"type", "content_block_stop"}, {"index", 0}});
  out += sse("message_delta", Json{{"type", "message_delta"},
                                   {"delta", {{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}},
                                   {"usage", {{"output_tokens", 7}}}});
  out += sse("message_stop", Json{{"type", "message_stop"}});
  return out;
}

}  // namespace korvex::test
