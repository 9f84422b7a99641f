#pragma once
// A plain TCP front for a fake service that keeps the exact bytes of every
// request (header order and spelling included, which an HTTP server library
// does not keep) and passes each request on to the fake unchanged, its answer
// back to the client. One request per connection, as our client sends them.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korvex::test {

class RecordingFront {
 public:
  explicit RecordingFront(int backend_port);
  ~RecordingFront();
  RecordingFront(const RecordingFront&) = delete;
  RecordingFront& operator=(const RecordingFront&) = delete;

  int port() const { return port_; }
  // Every request as received: head and body bytes, oldest first.
  std::vector<std::string> raw_requests() const;

 private:
  void accept_loop();
  void serve(int client);
  // Notes an open socket for the stop to wake; false (and not noted) once
  // the front is stopping.
  bool track_open(int fd);
  void track_closed(int fd);

  int backend_port_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::set<int> open_;
  std::vector<std::thread> workers_;
  std::vector<std::string> raw_;
};

// The head of a raw request (up to the blank line) and its body.
std::string raw_head(const std::string& request);
std::string raw_body(const std::string& request);
// The header names of a raw head, in the order sent, as spelt.
std::vector<std::string> raw_header_names(const std::string& request);

}  // namespace korvex::test
