#pragma once
// Calls a command the way a front end does and waits for its answer.
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/invocation.hpp"
#include "support/test_app.hpp"

namespace korvex::test {

struct Answer {
  bool ok = false;
  std::string json;  // the value, or the error as a JSON string
  std::thread::id thread;

  // The error text (the JSON string read back).
  std::string error() const { return nlohmann::json::parse(json).get<std::string>(); }
};

struct Call {
  std::future<Answer> answer;  // before `invocation`: its responder fills it
  Invocation invocation;

  Call(std::string command, nlohmann::json payload) : invocation{std::move(command), std::move(payload), make()} {}

  bool answered_now() const { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // The answer, waiting generously for a task on the worker pool: this only
  // guards against a hang, and a small loaded machine may take its time.
  std::optional<Answer> wait() {
    if (answer.wait_for(std::chrono::seconds(300)) != std::future_status::ready) return std::nullopt;
    return answer.get();
  }

 private:
  Responder make() {
    auto promise = std::make_shared<std::promise<Answer>>();
    answer = promise->get_future();
    return Responder([promise](bool ok, std::string text) {
      promise->set_value(Answer{ok, std::move(text), std::this_thread::get_id()});
    });
  }
};

}  // namespace korvex::test
