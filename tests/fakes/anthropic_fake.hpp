#pragma once
// A fake of Anthropic's API in its wire format, reached through a recording
// front that keeps every request's exact bytes:
// - GET /v1/models: the model list in pages ("limit", default 20; "after_id";
//   "has_more", "first_id", "last_id"), for a known key ("x-api-key");
// - POST /v1/messages: a message answer, or with "stream": true the same as
//   server-sent events, one of them malformed;
// - an unknown or missing key gets 401, a request without
//   "anthropic-version" 400, each with the API's error JSON.
// Error replies for scripting: `error`, `rate_limited` (429 with
// "retry-after"), `overloaded` (529), and any FakeReply (a non-JSON body).
#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_service.hpp"
#include "fakes/recording_front.hpp"

namespace korvex::test {

class FakeAnthropic : public FakeService {
 public:
  using Json = nlohmann::ordered_json;

  explicit FakeAnthropic(std::string name = "anthropic");

  void accept_key(const std::string& key);
  // From now on no key is known: every request gets 401.
  void forget_keys();
  // The models listed, in this order (objects as the API writes them).
  void set_models(std::vector<Json> models);
  // The `content` of the next message answers (default: one text block).
  void set_answer(Json content);
  // The `n`-th model-list request from now on (1: the next) gets `reply`.
  void fail_models_request(std::size_t n, FakeReply reply);

  // The recording front's address.
  std::string base_url() const override;
  // Exact bytes of every request that came through the front.
  std::vector<std::string> raw_requests() const { return front_->raw_requests(); }
  std::vector<std::string> raw_requests_to(std::string_view path) const;

  // {"type":"error","error":{"type":…,"message":…}} with `status`.
  static FakeReply error(int status, std::string type, std::string message);
  static FakeReply rate_limited(int retry_after_seconds);
  static FakeReply overloaded();
  // A model entry as the API lists it.
  static Json model(const std::string& id, const std::string& display_name, const std::string& created_at);
  // One page of the standard model list.
  static std::string models_page();
  // A complete message answer with this content.
  static std::string message_reply(const Json& content, const std::string& model = "claude-haiku-5-5");
  // The same answer's text as server-sent events, the third event malformed.
  static std::string event_stream(const std::string& text, const std::string& model = "claude-haiku-5-5");

 private:
  struct State {
    std::mutex mutex;
    std::set<std::string> accepted;
    std::vector<Json> models;
    Json content;
    std::size_t model_requests = 0;
    std::map<std::size_t, FakeReply> model_failures;  // by request number
  };
  // Shared with the handlers, which may still run while the fake goes.
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::unique_ptr<RecordingFront> front_;
};

}  // namespace korvex::test
