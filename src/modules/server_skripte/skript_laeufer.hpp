#pragma once
// The script runner as every command that acts on the stored server sees it:
// one script in, its `ScriptOutput` or the runner's error text out. The
// application runs every script over SSH (`run_server_script`); tests hand
// the commands a runner with canned outputs, or one that wraps the SSH runner
// to count runs or change the script.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"

namespace korvex {
class App;
}

namespace korvex::server_skripte {

class SkriptLaeufer {
 public:
  virtual ~SkriptLaeufer() = default;
  // Blocks until the script has ended or the limit (seconds) has passed.
  virtual std::expected<ssh_eingebaut::ScriptOutput, std::string> ausfuehren(std::string_view skript,
                                                                           std::uint64_t frist_sekunden) = 0;
};

// The stored server over the application's own SSH key.
class SshLaeufer final : public SkriptLaeufer {
 public:
  explicit SshLaeufer(const App& app) : app_(app) {}
  std::expected<ssh_eingebaut::ScriptOutput, std::string> ausfuehren(std::string_view skript,
                                                                   std::uint64_t frist_sekunden) override {
    return ssh_eingebaut::run_server_script(app_, skript, frist_sekunden);
  }

 private:
  const App& app_;
};

}  // namespace korvex::server_skripte
