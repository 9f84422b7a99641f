#pragma once
// What a pairing package carries: everything a second computer needs to reach
// the same server over SSH and to join the reconciliation. Only ever written
// sealed; its text holds the private key and the sync key.
#include <expected>
#include <string>
#include <string_view>

namespace korvex::kopplung {

struct Paket {
  std::string host;
  std::string user;
  std::string ssh_privat;
  std::string ssh_oeffentlich;
  std::string host_schluessel;  // "ssh-ed25519 " and the Base64 key, no comment
  std::string geheimnis;        // the sync key, standard Base64 with padding
};

// Compact JSON, members in the order above.
std::string paket_schreiben(const Paket& paket);

// All six members are required texts; a repeated member is refused, other
// members are skipped. Errors: the strict JSON reader's text.
std::expected<Paket, std::string> paket_lesen(std::string_view text);

}  // namespace korvex::kopplung
