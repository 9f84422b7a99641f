#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>

#include "app/logging.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/credential_store/credential_text.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "platform/private_files.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::ssh_eingebaut {
namespace {

using platform::trim_white_space;

// The value of a "-o" option is split like a command line: inside double
// quotation marks only "\" and the quotation mark itself need a backslash.
std::string quoted_option_value(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string host_from_base_url(std::string_view base_url) {
  std::string_view text = trim_white_space(base_url);
  if (const auto scheme = text.find("://"); scheme != std::string_view::npos) {
    text.remove_prefix(scheme + 3);
    if (const auto second = text.find("://"); second != std::string_view::npos) text = text.substr(0, second);
  }
  text = text.substr(0, text.find('/'));
  if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    const auto port = text.substr(colon + 1);
    if (port.find_first_not_of("0123456789") == std::string_view::npos) text = text.substr(0, colon);
  }
  return std::string(text);
}

std::expected<ServerAddress, std::string> server_address() {
  ServerAddress address;
  auto host = credential_store::read_credential("server_host");
  if (!host) return std::unexpected(host.error());
  if (*host && !trim_white_space(**host).empty()) {
    address.host = trim_white_space(**host);
  } else if (auto base_url = credential_store::read_credential("vps_base_url"); base_url && *base_url) {
    address.host = trim_white_space(host_from_base_url(**base_url));
  }
  auto user = credential_store::read_credential("server_user");
  if (!user) return std::unexpected(user.error());
  address.user = (*user && !trim_white_space(**user).empty()) ? std::string(trim_white_space(**user)) : "root";
  return address;
}

platform::ProcessRequest openssh_command(std::string_view program) {
  return platform::ProcessRequest{.argv = {std::string(program)}};
}

std::string explain_ssh_error(std::string_view stderr_text, std::string_view host) {
  const std::string lower = credential_store::to_lower(stderr_text);
  const auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  if (has("permission denied"))
    return fmt::format(
        "{} lässt den Schlüssel der App nicht herein. Er muss einmal auf dem Server eingetragen werden "
        "(Bots → Server-Zugang).",
        host);
  if (has("host key verification failed") || has("remote host identification has changed"))
    return fmt::format(
        "{} meldet sich mit einem anderen Server-Schlüssel als beim ersten Kontakt. Die App bricht ab, statt "
        "einem fremden Rechner zu vertrauen.",
        host);
  if (has("could not resolve")) return fmt::format("Die Adresse {} ist unbekannt.", host);
  if (has("timed out") || has("connection refused") || has("no route"))
    return fmt::format("{} ist nicht erreichbar (SSH, Port 22).", host);
  return fmt::format("Anmeldung bei {} gescheitert: {}", host, trim_white_space(stderr_text));
}

std::optional<std::uint16_t> ssh_port_seam() {
  // Read on every call, so a process that sets it anew (one test after the
  // other) gets the current port; told once per value that changes.
  static std::mutex told_mutex;
  static std::string told;
  const char* value = std::getenv("KORVEX_SSH_PORT");
  if (!value || !*value) return std::nullopt;
  const std::string_view text(value);
  unsigned number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  const bool valid = error == std::errc() && end == text.data() + text.size() && number != 0 && number <= 65535;
  {
    std::lock_guard lock(told_mutex);
    if (told != text) {
      told = text;
      if (valid)
        log::get(kLogTarget)->warn("KORVEX_SSH_PORT gesetzt: SSH über Port {} statt 22 (nur für Tests)", number);
      else
        log::get(kLogTarget)->warn("KORVEX_SSH_PORT „{}“ ist keine Portnummer; SSH bleibt bei Port 22", text);
    }
  }
  if (!valid) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

std::vector<std::string> ssh_arguments(const SshRun& run) {
  std::vector<std::string> argv = openssh_command(run.program).argv;
  const std::vector<std::string> fixed = {
      "-F", "/dev/null",  // no configuration file at all
      "-i", run.key_path.string(),
      "-o", "BatchMode=yes",
      "-o", "IdentitiesOnly=yes",
      "-o", "ConnectTimeout=10",
      "-o", "ServerAliveInterval=15",
      "-o", "StrictHostKeyChecking=accept-new",
      "-o", "UserKnownHostsFile=" + quoted_option_value(run.known_hosts_path.string()),
  };
  argv.insert(argv.end(), fixed.begin(), fixed.end());
  if (run.port) {
    argv.push_back("-p");
    argv.push_back(std::to_string(*run.port));
  }
  argv.push_back(run.user + "@" + run.host);
  argv.push_back("bash -s");
  return argv;
}

std::expected<ScriptOutput, std::string> run_ssh(const SshRun& run, std::string_view script,
                                                 std::uint64_t limit_seconds) {
  // ssh would create it readable by everyone on first contact.
  if (auto made = platform::make_private_file(run.known_hosts_path); !made) return std::unexpected(made.error());
  platform::ProcessRequest request = openssh_command(run.program);
  request.argv = ssh_arguments(run);
  request.stdin_text = std::string(script);
  request.deadline_after_input = true;
  // ssh that ends at once (no connection, failed login) closes its input
  // before the script is in: its own exit and message tell why, so the run
  // goes on until it has ended.
  request.stop_on_input_error = false;
  request.start_error_plain = true;
  // A limit too large to count in milliseconds means no deadline at all.
  constexpr auto kMaxSeconds = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max() / 1000);
  if (limit_seconds <= kMaxSeconds)
    request.deadline = std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(limit_seconds) * 1000);

  auto logger = log::get(kLogTarget);
  logger->debug("ssh {}@{}: Skript mit {} Bytes, Frist {} s", run.user, run.host, script.size(), limit_seconds);
  auto result = platform::run_process(request);
  if (!result) return std::unexpected("ssh ließ sich nicht starten: " + result.error());
  // A script that ends early (a refusal at its top) leaves the rest of itself
  // unread: ssh closes its input once the remote shell is gone, and the code
  // and output that came back are the script's own.
  if (result->input_error && !result->input_closed_by_reader && result->exit_code != 255 && !result->timed_out)
    return std::unexpected("Skript ließ sich nicht senden: " + *result->input_error);
  if (result->timed_out) return std::unexpected(fmt::format("Der Server hat nach {} s nicht geantwortet.", limit_seconds));
  if (result->io_error) return std::unexpected(*result->io_error);

  ScriptOutput output{.stdout = platform::decode_utf8_lossy_owned(std::move(result->stdout_text)),
                      .stderr = platform::decode_utf8_lossy_owned(std::move(result->stderr_text)),
                      .exit_code = result->exit_code};
  logger->debug("ssh {}@{}: Ende mit Code {}", run.user, run.host, output.exit_code);
  // 255 is how ssh reports a failed connection or login; the output is not the script's.
  if (output.exit_code == 255) return std::unexpected(explain_ssh_error(output.stderr, run.host));
  return output;
}

std::expected<ScriptOutput, std::string> run_server_script(const App& app, std::string_view script,
                                                           std::uint64_t limit_seconds) {
  auto address = server_address();
  if (!address) return std::unexpected(address.error());
  if (address->host.empty()) return std::unexpected(std::string(server_zugang::kKeineServerAdresse));
  if (auto ok = server_zugang::check_server_host(address->host); !ok) return std::unexpected(ok.error());
  if (auto ok = server_zugang::check_server_user(address->user); !ok) return std::unexpected(ok.error());

  auto key_path = server_zugang::app_key_path(app);
  if (!key_path) return std::unexpected(key_path.error());
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(*key_path, ec)))
    return std::unexpected("Die App hat noch keinen Schlüssel. Bots → Server-Zugang.");
  auto folder = server_zugang::ssh_folder(app);
  if (!folder) return std::unexpected(folder.error());

  return run_ssh(SshRun{.host = address->host,
                        .user = address->user,
                        .key_path = *key_path,
                        .known_hosts_path = *folder / "known_hosts",
                        .port = ssh_port_seam()},
                 script, limit_seconds);
}

}  // namespace korvex::ssh_eingebaut
