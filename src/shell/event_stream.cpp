/*
 * Fans each published event out to the queues of the subscribed streams, where a reader collects
 * them by waiting, by polling, or after a ready callback. Publishing and closing lock the hub
 * first and then one stream at a time; readers lock only their stream, so the order cannot invert.
 */
#include "shell/event_stream.hpp"

namespace korvex::shell {

std::optional<std::vector<std::string>> EventStream::next(std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, within, [&] { return closed_ || !frames_.empty(); });
  // Closing wins over queued frames: whatever was still unread is not delivered.
  if (closed_) return std::nullopt;
  std::vector<std::string> out(std::make_move_iterator(frames_.begin()), std::make_move_iterator(frames_.end()));
  frames_.clear();
  return out;
}

std::optional<std::vector<std::string>> EventStream::take() { return next(std::chrono::milliseconds(0)); }

void EventStream::watch(std::function<void()> ready) {
  std::scoped_lock lock(mutex_);
  ready_ = std::move(ready);
  if (closed_ || !frames_.empty()) ready_();
}

void EventStream::signal_arrival() {
  arrived_.notify_all();
  // Runs with the stream's mutex held, and the hub's too when publishing or closing, so a callback
  // that called `take` or `publish` directly would deadlock.
  if (ready_) ready_();
}

std::shared_ptr<EventStream> EventHub::subscribe() {
  std::scoped_lock lock(mutex_);
  if (closed_) return nullptr;
  auto stream = std::make_shared<EventStream>();
  streams_.insert(stream);
  return stream;
}

void EventHub::unsubscribe(const std::shared_ptr<EventStream>& stream) {
  std::scoped_lock lock(mutex_);
  streams_.erase(stream);
}

std::expected<void, std::string> EventHub::publish(std::string_view name, std::string_view payload_json) {
  const std::string frame = sse_frame(name, payload_json);
  bool dropped = false;
  std::scoped_lock lock(mutex_);
  for (auto it = streams_.begin(); it != streams_.end();) {
    auto& stream = **it;
    std::scoped_lock stream_lock(stream.mutex_);
    if (stream.frames_.size() >= kMaxQueued) {
      stream.closed_ = true;
      stream.signal_arrival();
      it = streams_.erase(it);
      dropped = true;
      continue;
    }
    stream.frames_.push_back(frame);
    stream.signal_arrival();
    ++it;
  }
  // The remaining streams have received the frame even when this reports a failure.
  if (dropped) return std::unexpected("Ereignis nicht an jede Seite zugestellt: eine Seite liest nicht mehr mit");
  return {};
}

void EventHub::close_all() {
  std::scoped_lock lock(mutex_);
  // Set under the same lock that `subscribe` takes, so no stream can slip in after the loop and
  // stay open.
  closed_ = true;
  for (const auto& stream : streams_) {
    std::scoped_lock stream_lock(stream->mutex_);
    stream->closed_ = true;
    stream->signal_arrival();
  }
  streams_.clear();
}

std::size_t EventHub::size() const {
  std::scoped_lock lock(mutex_);
  return streams_.size();
}

std::string sse_frame(std::string_view name, std::string_view payload_json) {
  std::string frame;
  // The 16 extra bytes are the fixed text: 7 for "event: ", 7 for the line break and "data: ", 2
  // for the closing line breaks.
  frame.reserve(name.size() + payload_json.size() + 16);
  frame.append("event: ").append(name).append("\ndata: ").append(payload_json).append("\n\n");
  return frame;
}

}  // namespace korvex::shell
