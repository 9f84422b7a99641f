#pragma once
// What the page shows of the server access: the stored target as stored,
// the application's public key (made on first use) for the trader to install
// on the server, and the fingerprint under which the server's host key is
// recorded. Nothing here touches the server.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvex {
class App;
}

namespace korvex::server_zugang {

struct ServerAccessInfo {
  std::string host;        // as stored, not checked; empty when none
  std::string user;        // as stored, else "root"
  std::string public_key;  // the application's public key line, trimmed
  std::string abdruck;     // "SHA256:…" of the recorded host key, empty when unknown

  bool operator==(const ServerAccessInfo&) const = default;
};

void to_json(nlohmann::ordered_json& json, const ServerAccessInfo& info);

// The name under which ssh records the host in known_hosts: the host
// itself on port 22, "[host]:port" when the SSH port seam points elsewhere.
std::string known_hosts_name(std::string_view host);

// The command. Only a store error, an unusable SSH folder or a failing key
// pair reject it; a fingerprint that cannot be looked up is empty. Blocks
// (ssh-keygen): call it from a worker thread.
std::expected<ServerAccessInfo, std::string> get_server_zugang(App& app);

}  // namespace korvex::server_zugang
