#pragma once
// A private Secret Service for the tests of this process: a session bus of
// its own (dbus-run-session) with gnome-keyring unlocked, its keyring files in
// a private HOME that is removed at the end. The user's keyring is never
// reached: from the first `shared()` on, DBUS_SESSION_BUS_ADDRESS of this
// process (and of every program it starts) points at the private bus.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace korvex::test {

class KeyringSession {
 public:
  // Started on first use, ended when the test process ends. Call it before
  // anything in the process touches the credential store.
  static KeyringSession& shared();
  // A further store of its own (another computer's keyring), reached only by
  // the programs handed its `environment()`; this process keeps its bus.
  static std::unique_ptr<KeyringSession> separate();

  const std::string& bus_address() const { return address_; }
  // What a started program needs to reach the same store.
  std::vector<std::pair<std::string, std::string>> environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address_}};
  }

  // Runs `secret-tool` (the Secret Service's own client) on this bus.
  platform::ProcessResult secret_tool(const std::vector<std::string>& args, const std::string& stdin_text = {}) const;

  ~KeyringSession();
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

 private:
  explicit KeyringSession(bool for_this_process = true);
  TempDir home_;
  std::unique_ptr<platform::ChildProcess> session_;
  std::string address_;
};

}  // namespace korvex::test
