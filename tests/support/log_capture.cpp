#include "support/log_capture.hpp"

#include <algorithm>

#include "app/logging.hpp"

namespace korvex::test {

LogCapture::LogCapture(std::initializer_list<std::string_view> targets) : sink_(std::make_shared<CaptureSink>()) {
  sink_->set_pattern("%l %n: %v");
  for (auto t : targets) {
    targets_.emplace_back(t);
    log::get(t)->sinks().push_back(sink_);
  }
}

LogCapture::~LogCapture() {
  for (const auto& t : targets_) {
    auto& sinks = log::get(t)->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
}

}  // namespace korvex::test
