#pragma once
// One open event stream (GET /events) of a running korvex-core in browser
// mode, read on a thread of its own until the program closes it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "browser_shell_session.hpp"

namespace korvex::test {

// What one open event stream has received so far.
class StreamReader {
 public:
  explicit StreamReader(const BrowserSession& session) {
    thread_ = std::thread([this, session] {
      auto client = session.client();
      client.Get("/events", {{"Cookie", session.cookie()}}, [this](const char* data, std::size_t size) {
        std::scoped_lock lock(mutex_);
        text_.append(data, size);
        changed_.notify_all();
        return true;
      });
      std::scoped_lock lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~StreamReader() {
    if (thread_.joinable()) thread_.join();
  }
  // Everything received so far.
  std::string text() {
    std::scoped_lock lock(mutex_);
    return text_;
  }
  bool wait_for(const std::string& needle, std::chrono::seconds within = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return text_.find(needle) != std::string::npos || ended_; }) &&
           text_.find(needle) != std::string::npos;
  }
  bool wait_for_end(std::chrono::seconds within = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace korvex::test
