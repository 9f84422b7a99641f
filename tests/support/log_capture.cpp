/*
 * Adds one shared sink to the loggers of several targets and takes it out again on destruction.
 * The pattern set here gives the captured lines their form.
 */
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

// The delegated constructor fills targets_ first; levels_before_ then gets one entry per target in
// the same order.
LogCapture::LogCapture(std::initializer_list<std::string_view> targets, spdlog::level::level_enum level)
    : LogCapture(targets) {
  for (const auto& t : targets_) {
    auto logger = log::get(t);
    levels_before_.push_back(logger->level());
    logger->set_level(level);
  }
}

LogCapture::~LogCapture() {
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    auto logger = log::get(targets_[i]);
    auto& sinks = logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    // Without a level argument levels_before_ is empty and the levels stay untouched.
    if (i < levels_before_.size()) logger->set_level(levels_before_[i]);
  }
}

}  // namespace korvex::test
