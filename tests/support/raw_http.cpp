/*
 * Speaks HTTP over a plain blocking socket, with small helpers to build requests and take replies
 * apart. Reads go through receive(), which appends to pending_; the public methods look for what
 * they need there and call it again until they have it, the peer ends or the deadline passes.
 * Bytes beyond one reply stay in pending_ for the next call, so replies on a kept-open connection
 * can be read one after another.
 */
#include "support/raw_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <utility>

namespace korvex::test {

RawConnection::RawConnection(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect leaves fd_ at -1, the one sign of "not connected" that the other methods
  // test.
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(std::string_view data) {
  // One send may take only part of the data, so the rest is offered again until nothing is left.
  while (fd_ >= 0 && !data.empty()) {
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return fd_ >= 0;
}

// The deadline is a point in time, not a length, so callers can loop over this without each round
// extending the wait. False with ended_ unset means the time ran out or poll failed.
bool RawConnection::receive(std::chrono::steady_clock::time_point until) {
  if (fd_ < 0 || ended_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[65536];
  const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  pending_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::string RawConnection::read_reply(std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  std::size_t head_end;
  while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos)
    if (!receive(until)) return std::exchange(pending_, {});
  std::size_t length = 0;
  const std::string head = pending_.substr(0, head_end);
  // Only these two spellings are recognised; without either the length stays 0 and the reply ends
  // at its blank line.
  for (std::string_view name : {"\r\nContent-Length: ", "\r\ncontent-length: "})
    if (auto at = head.find(name); at != std::string::npos) length = std::stoul(head.substr(at + name.size()));
  // With the blank line found at 80 and a length of 20, the reply is 80 + 4 + 20 = 104 bytes.
  const std::size_t total = head_end + 4 + length;
  while (pending_.size() < total)
    if (!receive(until)) return std::exchange(pending_, {});
  std::string reply = pending_.substr(0, total);
  pending_.erase(0, total);
  return reply;
}

std::string RawConnection::read_until(std::string_view needle, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (pending_.find(needle) == std::string::npos)
    if (!receive(until)) break;
  // A copy: the text stays in pending_, so a later read_reply or read_until sees it again.
  return pending_;
}

bool RawConnection::closed_by_peer(std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (receive(until)) pending_.clear();
  // The loop also stops when the time is up; ended_ tells that apart from a close.
  return ended_;
}

int status_of(std::string_view reply) {
  // "HTTP/1.1 " takes 9 characters and the code the next 3, hence at least 12.
  if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
  return std::stoi(std::string(reply.substr(9, 3)));
}

std::string body_of(std::string_view reply) {
  const auto at = reply.find("\r\n\r\n");
  return at == std::string_view::npos ? std::string() : std::string(reply.substr(at + 4));
}

std::string request_head(std::string_view method, std::string_view target, std::uint16_t port,
                         std::string_view cookie, std::string_view extra_fields) {
  std::string head = fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", method, target, port);
  if (!cookie.empty()) head += fmt::format("Cookie: {}\r\n", cookie);
  // The blank line that ends the head is not added here: the extra fields bring it, or the caller
  // sends it later.
  head += extra_fields;
  return head;
}

// "hello" in chunks of 2 gives sizes 2, 2, 1 and then the closing 0; sizes are written in hex. The
// chunk size must be above 0, or no piece would ever shorten the body.
std::string chunked(std::string_view body, std::size_t chunk) {
  std::string out;
  while (!body.empty()) {
    const auto piece = body.substr(0, chunk);
    out += fmt::format("{:x}\r\n", piece.size());
    out += piece;
    out += "\r\n";
    body.remove_prefix(piece.size());
  }
  return out + "0\r\n\r\n";
}

}  // namespace korvex::test
