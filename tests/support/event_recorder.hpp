#pragma once
// The page's side of an in-process app: every event the app emits, as the
// front end receives it (name and payload text), in order.
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"

namespace korvex::test {

class EventRecorder : public FrontEnd {
 public:
  std::expected<void, std::string> deliver_event(std::string_view name, std::string_view payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), std::string(payload));
    return {};
  }
  void request_restart() override {}

  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The payload texts of the events named `name`, in order.
  std::vector<std::string> payloads(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [event, payload] : events())
      if (event == name) out.push_back(payload);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace korvex::test
