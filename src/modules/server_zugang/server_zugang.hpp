#pragma once
// The application's own SSH identity and known_hosts (one folder in the data
// folder; the user's personal SSH setup is never used), the rules for a
// server address and user name, the stored server target, and the command
// that stores it. File work is plain blocking calls; no application lock
// guards the SSH folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"

namespace korvex {
class App;
}

namespace korvex::server_zugang {

inline constexpr std::string_view kLogTarget = "korvex_core_lib::modules::server_zugang";
inline constexpr std::string_view kKeineServerAdresse = "Keine Server-Adresse hinterlegt. Bots → Server-Zugang.";
inline constexpr std::string_view kKeyFileName = "korvex_core_ed25519";

// "ssh" in the data folder, created (mode 0700) when missing.
std::expected<std::filesystem::path, std::string> ssh_folder(const App& app);

// The private key path in the SSH folder; whether the file exists is not checked.
std::expected<std::filesystem::path, std::string> app_key_path(const App& app);

// The public half beside the private key: the same name with ".pub".
std::filesystem::path public_key_path(const std::filesystem::path& private_key_path);

// The private key's text; nothing when the file is not there.
std::expected<std::optional<std::string>, std::string> read_app_private_key(const App& app);

// Takes over a key pair made on another computer: the private key (0600) and
// the public key (0644) are each replaced whole or not at all.
std::expected<void, std::string> store_app_key_pair(const App& app, std::string_view private_text,
                                                    std::string_view public_text);

// Replaces every known_hosts line of exactly this host by one "host type key"
// line at the end; the file (0600) is replaced whole or not at all.
std::expected<void, std::string> add_known_host(const App& app, std::string_view host, std::string_view key_text);

// Nothing, or the German refusal naming the text as given.
std::expected<void, std::string> check_server_host(std::string_view host);
std::expected<void, std::string> check_server_user(std::string_view user);

// The stored target with both checks (host first); no host stored is an error.
std::expected<ssh_eingebaut::ServerAddress, std::string> server_target();

// The stored host with its check; the user is not looked at.
std::expected<std::string, std::string> validated_server_host();

// Makes the key pair with ssh-keygen unless a private key file exists
// (whatever it holds). Overlapping calls start ssh-keygen once.
std::expected<void, std::string> ensure_app_key(const App& app);

// The public key line, trimmed.
std::expected<std::string, std::string> read_app_public_key(const App& app);

// The SHA256 fingerprint recorded in known_hosts for the host (ED25519
// preferred), empty when there is none or anything fails; only an error of
// the SSH folder is passed on.
std::expected<std::string, std::string> lookup_server_fingerprint(const App& app, std::string_view host);

// The first "SHA256:" field of an `ssh-keygen -l` listing, only in lines that
// hold `filter` when one is given; comment lines are skipped.
std::optional<std::string> keygen_fingerprint(std::string_view listing, std::optional<std::string_view> filter);

// The command: trims both, an empty user becomes "root", checks both, stores
// host then user in the credential store, and resets the server flags
// (connected, prepared, IPv4) to unknown.
std::expected<void, std::string> save_server_zugang(App& app, std::string_view host, std::string_view user);

}  // namespace korvex::server_zugang
