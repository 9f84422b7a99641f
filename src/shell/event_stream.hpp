#pragma once
// The event streams of the open pages in browser mode: every emitted event is
// queued for each subscribed page and written out by that page's SSE
// connection. A page that stops reading is dropped, never waited for.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::shell {

class EventStream {
 public:
  // Waits up to `within` for frames to write. Empty: nothing arrived (time for
  // a keep-alive line); nothing at all: the stream is closed.
  std::optional<std::vector<std::string>> next(std::chrono::milliseconds within);

  // Without waiting: the frames queued so far (maybe none), or nothing at all
  // once the stream is closed.
  std::optional<std::vector<std::string>> take();

  // `ready` runs (on the publishing thread, so it must only hand the news on)
  // whenever frames arrive or the stream closes, and at once if either
  // already happened.
  void watch(std::function<void()> ready);

 private:
  void signal_arrival();  // under `mutex_`

  friend class EventHub;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> frames_;
  bool closed_ = false;
  std::function<void()> ready_;
};

class EventHub {
 public:
  // Frames a page has not yet read before it is dropped (it reconnects).
  static constexpr std::size_t kMaxQueued = 4096;

  // A new stream, or nothing once the hub is closed.
  std::shared_ptr<EventStream> subscribe();
  void unsubscribe(const std::shared_ptr<EventStream>& stream);

  // Queues one SSE frame for every stream; fails when a stream had to be
  // dropped because its page no longer reads.
  std::expected<void, std::string> publish(std::string_view name, std::string_view payload_json);

  // Ends every stream and refuses new ones (shutdown and restart).
  void close_all();

  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::shared_ptr<EventStream>> streams_;
  bool closed_ = false;
};

// One SSE frame: "event: <name>\ndata: <json>\n\n".
std::string sse_frame(std::string_view name, std::string_view payload_json);

}  // namespace korvex::shell
