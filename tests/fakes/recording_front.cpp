/*
 * Relays HTTP requests from a loopback port to a backend port and records their raw bytes on the
 * way. One acceptor thread takes connections and starts a worker for each, which reads a request,
 * stores it, passes it on and streams the answer back. The mutex guards the stop flag, the open
 * sockets, the workers and the recordings. Sockets are listed while in use so that the destructor
 * can shut them down, which ends blocking reads and lets it join the threads.
 */
#include "fakes/recording_front.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace korvex::test {

namespace {

// send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns a
// closed peer into a false result instead of a SIGPIPE that would end the process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::size_t content_length(std::string_view head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The leading line break ties the match to the start of a header line, so "X-Content-Length"
  // does not count.
  const auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // 17 is the length of the searched text, line break and colon included. stoul skips the blank
  // before the number and stops at the line's end.
  return std::stoul(lower.substr(at + 17));
}

}  // namespace

RecordingFront::RecordingFront(int backend_port) : backend_port_(backend_port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address has port 0, so bind lets the system pick a free one, and getsockname then reads
  // back which it was.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 128) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("recording front: no port");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters: first the flag and the open sockets, then the listener, then the acceptor,
// and the workers last.
RecordingFront::~RecordingFront() {
  std::vector<std::thread> workers;
  {
    std::scoped_lock lock(mutex_);
    stopping_ = true;
    // Wakes every worker, also one waiting for a fake that stays silent.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(listener_, SHUT_RDWR);
  // Once the acceptor has ended, no worker can be added, so the swap below catches every one.
  acceptor_.join();
  ::close(listener_);
  {
    std::scoped_lock lock(mutex_);
    workers.swap(workers_);
  }
  // Joined without the lock, because a worker needs the mutex to sign off its sockets and would
  // otherwise never finish.
  for (auto& worker : workers) worker.join();
}

std::vector<std::string> RecordingFront::raw_requests() const {
  std::scoped_lock lock(mutex_);
  return raw_;
}

bool RecordingFront::track_open(int fd) {
  std::scoped_lock lock(mutex_);
  if (stopping_) return false;
  open_.insert(fd);
  return true;
}

void RecordingFront::track_closed(int fd) {
  std::scoped_lock lock(mutex_);
  open_.erase(fd);
}

void RecordingFront::accept_loop() {
  while (true) {
    const int client = ::accept(listener_, nullptr, nullptr);
    // The stop check and the entry into the open set share one lock. Either the destructor finds
    // this client there and shuts it down, or the flag is already seen here.
    std::scoped_lock lock(mutex_);
    if (client < 0 || stopping_) {
      if (client >= 0) ::close(client);
      return;
    }
    open_.insert(client);
    workers_.emplace_back([this, client] { serve(client); });
  }
}

void RecordingFront::serve(int client) {
  std::string request;
  char buffer[1 << 16];
  std::size_t head_end = std::string::npos;
  std::size_t wanted = 0;
  while (true) {
    if (head_end == std::string::npos) {
      head_end = request.find("\r\n\r\n");
      // Total bytes to expect: a head ending at offset 100 with a Content-Length of 20 gives 100 +
      // 4 + 20 = 124.
      if (head_end != std::string::npos) wanted = head_end + 4 + content_length(request.substr(0, head_end + 2));
    }
    // Checked before the next read, since a client waiting for its answer sends nothing more and
    // recv would block.
    if (head_end != std::string::npos && request.size() >= wanted) break;
    const auto got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  if (!request.empty()) {
    std::scoped_lock lock(mutex_);
    // Stored before it is passed on, so a test that has its answer also finds the request. One cut
    // short is kept as far as it came.
    raw_.push_back(request);
  }

  const int backend = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(backend_port_));
  // Noted once connected (the stop's shutdown does nothing to a socket not yet
  // connected). A worker held up on a loaded machine may get here after the
  // stop woke the open sockets: it must not start waiting on a fake that
  // stays silent until it is stopped after the front.
  const bool connected = backend >= 0 && ::connect(backend, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const bool noted = backend >= 0 && track_open(backend);
  if (connected && noted && send_all(backend, request)) {
    // One answer, framed by its Content-Length (the fake always sends one),
    // or whatever comes before the fake closes.
    std::string answer;
    std::size_t answer_end = std::string::npos;
    std::size_t forwarded = 0;
    while (answer_end == std::string::npos || answer.size() < answer_end) {
      const auto got = ::recv(backend, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(got));
      if (answer_end == std::string::npos) {
        if (const auto head = answer.find("\r\n\r\n"); head != std::string::npos)
          answer_end = head + 4 + content_length(answer.substr(0, head + 2));
      }
      // Sends only the new bytes: after pieces of 300 and 200, the second round starts at offset
      // 300.
      if (!send_all(client, std::string_view(answer).substr(forwarded))) break;
      forwarded = answer.size();
    }
  }
  if (backend >= 0) {
    // Removed from the set before closing, because the system may reuse the number and the
    // destructor would then shut down a different socket. Erasing one that was never noted does
    // nothing.
    track_closed(backend);
    ::close(backend);
  }
  track_closed(client);
  ::close(client);
}

// Without a blank line the whole text counts as the head, and raw_body is then empty.
std::string raw_head(const std::string& request) { return request.substr(0, request.find("\r\n\r\n")); }

std::string raw_body(const std::string& request) {
  const auto end = request.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : request.substr(end + 4);
}

std::vector<std::string> raw_header_names(const std::string& request) {
  std::vector<std::string> names;
  const std::string head = raw_head(request);
  // Starts at the first line break, which skips the request line.
  std::size_t line = head.find("\r\n");
  while (line != std::string::npos) {
    const auto next = head.find("\r\n", line + 2);
    // The last header has no line break after it, as raw_head cuts that off, so its text runs to
    // the end.
    const auto text = head.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
    if (auto colon = text.find(':'); colon != std::string::npos) names.push_back(text.substr(0, colon));
    line = next;
  }
  return names;
}

}  // namespace korvex::test
