#pragma once
// A real OpenSSH server on 127.0.0.1 for the tests of this process: its own
// configuration, host key and authorized_keys in a temporary folder, a free
// port, started by the constructor and stopped by the destructor. Logins go
// to a test user whose shell reads no slow dotfiles (scripts/setup creates
// it); when the tests do not run as root, to the current user.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace korvex::test {

// A port on 127.0.0.1 that nothing listens on right now.
std::uint16_t free_local_port();

// Makes an ED25519 key pair without passphrase at `private_key` and answers
// the public key line (type, Base64 key, comment).
std::string make_key_pair(const std::filesystem::path& private_key);

class SshdServer {
 public:
  // Starts sshd with these public key lines authorised for the login user.
  explicit SshdServer(const std::vector<std::string>& authorized_keys);
  ~SshdServer();
  SshdServer(const SshdServer&) = delete;
  SshdServer& operator=(const SshdServer&) = delete;

  std::uint16_t port() const { return port_; }
  static std::string login_user();
  // The host key as a known_hosts key text: type and Base64 key.
  const std::string& host_key() const { return host_key_; }
  // sshd's own log, for failure messages.
  std::string log() const;

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  std::string host_key_;
  std::optional<platform::ChildProcess> sshd_;
};

}  // namespace korvex::test
