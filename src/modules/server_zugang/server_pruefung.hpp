#pragma once
// The server facts check: a short read-only script on the trader's server
// prints one "key=value" line per fact; the answer tells the page what the
// server has, and four set-up flags remember whether it answered, is
// prepared, is reachable by IPv4 and has its watcher running.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"

namespace korvex {
class App;
}

namespace korvex::server_zugang {

// The answer of `server_pruefen`. A yes/no fact is true only for exactly "ja".
struct ServerFacts {
  std::string hostname;
  std::string system;
  std::uint64_t ram_mb = 0;
  std::uint64_t ram_frei_mb = 0;
  std::string platte_frei;
  std::string python;
  bool venv = false;
  bool nginx = false;
  bool systemd = false;
  bool root = false;
  std::vector<std::string> bots;
  bool vorbereitet = false;
  bool waechter = false;
  std::vector<std::string> ipv4;  // public addresses only
  bool adresse_ipv6 = false;      // the stored host is an IPv6 address
  bool ipv4_ok = false;           // reached by IPv4 and has a public IPv4 address

  bool operator==(const ServerFacts&) const = default;
};

// Members in the order the page reads them.
void to_json(nlohmann::ordered_json& json, const ServerFacts& facts);

// How long the facts script may take once it is sent, in seconds.
inline constexpr std::uint64_t kServerPruefenFrist = 30;

// The facts script, byte for byte as the server runs it (LF line ends, no
// "set -e": a failing command only leaves its value empty).
std::string_view server_facts_script();

// The facts from the script's output; missing or unreadable values keep
// their defaults. `adresse_ipv6` and `ipv4_ok` stay false: they depend on
// the stored host, not on the output.
ServerFacts parse_server_facts(std::string_view output);

// The dotted IPv4 addresses among the blank-separated tokens, in their
// order, without 0.0.0.0 and the private, loopback, link-local and shared
// ranges.
std::vector<std::string> public_ipv4_addresses(std::string_view value);

// The command: runs the facts script on the stored server (30 s) and
// records the flags `server_verbunden`, `server_vorbereitet`, `server_ipv4`
// and `waechter_aktiv`. Blocks: call it from a worker thread.
std::expected<ServerFacts, std::string> server_pruefen(App& app);

// What `server_pruefen` does with the runner's answer for the facts script:
// a failed run or a non-zero exit marks the server as not answering and
// rejects; otherwise the facts are parsed, completed from the stored host and
// recorded.
std::expected<ServerFacts, std::string> pruefung_auswerten(
    App& app, const std::expected<ssh_eingebaut::ScriptOutput, std::string>& lauf);

}  // namespace korvex::server_zugang
