#pragma once
// Collects what the loggers of the given targets write while it lives.
#include <spdlog/sinks/base_sink.h>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::test {

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    text_.append(formatted.data(), formatted.size());
  }
  void flush_() override {}

 private:
  std::string text_;
};

class LogCapture {
 public:
  explicit LogCapture(std::initializer_list<std::string_view> targets);
  // Also lowers the targets' loggers to `level` while it lives (trace: every
  // line any level would write), and puts their levels back afterwards.
  LogCapture(std::initializer_list<std::string_view> targets, spdlog::level::level_enum level);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything captured so far, one "level target: message" line per entry.
  std::string text() const { return sink_->text(); }
  bool contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }

 private:
  std::shared_ptr<CaptureSink> sink_;
  std::vector<std::string> targets_;
  std::vector<spdlog::level::level_enum> levels_before_;
};

}  // namespace korvex::test
