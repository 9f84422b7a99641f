#pragma once
// One call of the page as a front end delivers it: the command name, the JSON
// object of arguments, and the responder that settles the page's promise.
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace korvex {

class Responder {
 public:
  // Receives (true, JSON text of the value) or (false, JSON text of the error string).
  using Settle = std::function<void(bool ok, std::string json_text)>;

  explicit Responder(Settle settle) : state_(std::make_shared<State>(std::move(settle))) {}

  // The value written as JSON; a value the writer refuses (e.g. text that is
  // not UTF-8) rejects with the writer's message instead.
  void resolve(const nlohmann::ordered_json& value) const {
    std::string text;
    try {
      text = value.dump();
    } catch (const std::exception& e) {
      reject(e.what());
      return;
    }
    settle(true, std::move(text));
  }

  // A value already written as JSON text, sent as it stands.
  void resolve_text(std::string json_text) const { settle(true, std::move(json_text)); }

  // The error text as a JSON string; never throws, whatever bytes it holds.
  void reject(std::string_view error) const {
    settle(false, nlohmann::json(std::string(error)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  bool settled() const { return state_->done.load(); }

 private:
  struct State {
    explicit State(Settle s) : settle(std::move(s)) {}
    Settle settle;
    std::atomic<bool> done{false};
  };
  // Only the first answer reaches the page.
  void settle(bool ok, std::string text) const {
    if (state_->done.exchange(true)) return;
    state_->settle(ok, std::move(text));
  }
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string command;
  nlohmann::json payload = nlohmann::json::object();
  Responder responder;
};

// The text a front end rejects with when `invoke_handler` does not know a name.
inline std::string command_not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace korvex
