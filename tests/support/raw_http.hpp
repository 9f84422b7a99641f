#pragma once
// A bare TCP connection to 127.0.0.1 for requests no HTTP client would send:
// slow heads, oversized heads, hand-written framing. Writes never raise
// SIGPIPE; reads wait with a deadline.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvex::test {

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False once the peer has closed or reset the connection.
  bool send(std::string_view data);
  // One reply: its head and the body its Content-Length names, or what
  // arrived before the peer closed or the time ran out.
  std::string read_reply(std::chrono::milliseconds within = std::chrono::seconds(20));
  // Everything until the text holds `needle`, the peer closes or the time runs out.
  std::string read_until(std::string_view needle, std::chrono::milliseconds within = std::chrono::seconds(20));
  // True when the peer closes within the time (what it still sends is dropped).
  bool closed_by_peer(std::chrono::milliseconds within = std::chrono::seconds(5));

 private:
  // Appends what arrives within the time; false on end or error.
  bool receive(std::chrono::steady_clock::time_point until);
  int fd_ = -1;
  std::string pending_;
  bool ended_ = false;
};

// The status of a reply ("HTTP/1.1 431 …" → 431), 0 when there is none.
int status_of(std::string_view reply);
// The body of a reply (after the blank line).
std::string body_of(std::string_view reply);

// A request head for browser mode: Host of `port`, the cookie when given.
std::string request_head(std::string_view method, std::string_view target, std::uint16_t port,
                         std::string_view cookie, std::string_view extra_fields = {});

// `body` in chunks of `chunk` bytes, with the closing chunk.
std::string chunked(std::string_view body, std::size_t chunk = 1u << 20);

}  // namespace korvex::test
