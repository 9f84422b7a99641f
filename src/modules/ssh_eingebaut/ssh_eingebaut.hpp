#pragma once
// The one way a script reaches the trader's server: a new `ssh` process per
// run (no shell, no user configuration), the application's own key and
// known_hosts, the script fed whole to a remote "bash -s", and a time limit
// that starts once the script is written. The runner keeps no state between
// runs, takes no lock and never touches the database; runs may overlap.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace korvex {
class App;
}

namespace korvex::ssh_eingebaut {

inline constexpr std::string_view kLogTarget = "korvex_core_lib::modules::ssh_eingebaut";

// The whole output of one run, decoded as UTF-8 (invalid bytes become U+FFFD),
// and the exit code. Exit code 255 never reaches a caller as output.
struct ScriptOutput {
  std::string stdout;
  std::string stderr;
  std::int32_t exit_code = 0;
};

// The stored server target, trimmed; the host may be empty, the user never is.
struct ServerAddress {
  std::string host;
  std::string user;
};

// From the credential store: `server_host` (else the host of `vps_base_url`)
// and `server_user` (else "root"). No checks; a store error on `server_host`
// or `server_user` is the answer, one on `vps_base_url` counts as no address.
std::expected<ServerAddress, std::string> server_address();

// The host part of a bot base address: after "://" (up to a second "://"),
// before the first "/", without a ":" and all-digit port at the end.
std::string host_from_base_url(std::string_view base_url);

// A not yet started command for "ssh" or "ssh-keygen", found through PATH.
platform::ProcessRequest openssh_command(std::string_view program);

// The German text for a failed connection, from what `ssh` wrote to standard error.
std::string explain_ssh_error(std::string_view stderr_text, std::string_view host);

// The port from KORVEX_SSH_PORT (tests only; logged at warn when it
// changes), read on every call; none means the server's port 22.
std::optional<std::uint16_t> ssh_port_seam();

// Everything one `ssh` run needs besides the script.
struct SshRun {
  std::string host;
  std::string user;
  std::filesystem::path key_path;
  std::filesystem::path known_hosts_path;
  std::optional<std::uint16_t> port;  // none: port 22, no "-p"
  std::string program = "ssh";        // through PATH, as `openssh_command` finds it
};

// The full argument vector, program first.
std::vector<std::string> ssh_arguments(const SshRun& run);

// Runs the script over `ssh` with the time limit in seconds (counted once the
// script is written) and answers the output, or the trader's error text.
std::expected<ScriptOutput, std::string> run_ssh(const SshRun& run, std::string_view script,
                                                 std::uint64_t limit_seconds);

// The stored target, checked; the application's key and known_hosts; then
// `run_ssh`. Blocks: call it from a worker thread.
std::expected<ScriptOutput, std::string> run_server_script(const App& app, std::string_view script,
                                                           std::uint64_t limit_seconds);

}  // namespace korvex::ssh_eingebaut
