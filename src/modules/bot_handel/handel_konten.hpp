#pragma once
// The accounts whose trades are imported and listed, their display names, and
// what the credential store says about each account's exchange and address.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"

namespace korvex::bot_handel {

// An account on which bots trade, with its display name.
struct BotKonto {
  std::string konto;
  std::string name;

  bool operator==(const BotKonto&) const = default;
};

// The accounts of the registered bots, ordered by id, each named by
// `konto_anzeigename`. On a connection the caller has locked; fails with the
// database's text.
std::expected<std::vector<BotKonto>, std::string> accounts_with_bots(db::Connection& connection);

// The names of the account's bots joined with " / " (by sort order), else the
// account's own name, else the id itself. Never fails.
std::string konto_anzeigename(db::Connection& connection, std::string_view konto);

// The base address of the account's first bot (lowest id); nothing without one.
std::expected<std::optional<std::string>, std::string> erster_bot_des_kontos(db::Connection& connection,
                                                                            std::string_view konto);

// The account's exchange id, trimmed and lower-cased; nothing for a Hyperliquid
// account (no entry, unreadable, empty or "hyperliquid"). Takes no lock.
std::optional<std::string> konto_boerse(std::string_view konto);

inline constexpr std::string_view kKeineAdresse = "Keine Account Address hinterlegt (Setup → „API-Zugänge“).";

// The account's Hyperliquid address, checked and normalised, or the German
// refusal. Takes no lock.
std::expected<std::string, std::string> konto_adresse(std::string_view konto);

}  // namespace korvex::bot_handel
