/*
 * Gathers the stored server target, the fingerprint on record for its host and the application's
 * public key into one answer for the page. The steps run in turn and the first error ends the
 * command, so a key pair is made only after the target and the fingerprint lookup went through.
 */
#include "modules/server_zugang/server_zugang_info.hpp"

#include <fmt/format.h>

#include "modules/server_zugang/server_zugang.hpp"
#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"

namespace korvex::server_zugang {

void to_json(nlohmann::ordered_json& json, const ServerAccessInfo& info) {
  json = nlohmann::ordered_json::object();
  json["host"] = info.host;
  json["user"] = info.user;
  json["public_key"] = info.public_key;
  json["abdruck"] = info.abdruck;
}

std::string known_hosts_name(std::string_view host) {
  // Without this case, a set port such as 2222 would turn an empty host into "[]:2222".
  if (host.empty()) return {};
  if (const auto port = ssh_eingebaut::ssh_port_seam()) return fmt::format("[{}]:{}", host, *port);
  return std::string(host);
}

std::expected<ServerAccessInfo, std::string> get_server_zugang(App& app) {
  auto address = ssh_eingebaut::server_address();
  if (!address) return std::unexpected(address.error());
  auto abdruck = lookup_server_fingerprint(app, known_hosts_name(address->host));
  if (!abdruck) return std::unexpected(abdruck.error());
  // Must come before the read below: on first use there is no public key to read yet.
  if (auto made = ensure_app_key(app); !made) return std::unexpected(made.error());
  auto public_key = read_app_public_key(app);
  if (!public_key) return std::unexpected(public_key.error());
  return ServerAccessInfo{.host = std::move(address->host),
                          .user = std::move(address->user),
                          .public_key = std::move(*public_key),
                          .abdruck = std::move(*abdruck)};
}

}  // namespace korvex::server_zugang
