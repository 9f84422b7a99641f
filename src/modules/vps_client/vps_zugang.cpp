/*
 * Checks and stores the server address and the two passwords in the credential store, and writes a
 * bot's signal pair into its database row. Both writers follow the same path: trim the input,
 * refuse it with a German text for the trader, and only then touch storage. Empty input has a
 * meaning of its own: an empty password keeps the stored one, while an empty signal pair clears
 * the columns.
 */
#include "modules/vps_client/vps_zugang.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/logging.hpp"
#include "db/connection.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/vps_client/bot_requests.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "platform/url_parts.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::vps_client {
namespace {

constexpr std::string_view kKeineAdresse = "Keine VPS-Adresse angegeben.";
constexpr std::string_view kKeinSteuerPasswortAngegeben = "Kein Steuer-Passwort angegeben.";
constexpr std::string_view kPaarUnvollstaendig =
    "Signal-Symbol und Zeitrahmen gehören zusammen — bitte beide eintragen oder beide leeren.";

// Absent and blank input both come out as an empty string, so save_vps_credentials has just one
// "not given" case to handle.
std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(platform::trim_white_space(*text)) : std::string();
}

// An empty secret passes, since it stands for "keep the stored one". The length is counted in
// characters and not with size(), because an umlaut takes two bytes in UTF-8.
std::expected<void, std::string> check_length(std::string_view label, const std::string& secret) {
  if (!secret.empty() && platform::character_count(secret) < kMindestLaenge)
    return std::unexpected(fmt::format(
        "Das {} ist zu kurz: mindestens {} Zeichen (am einfachsten über „Erzeugen“).", label, kMindestLaenge));
  return {};
}

// Lower case is missing on purpose of the order: set_bot_signal_profile converts the symbol to
// upper case before it tests it here.
bool symbol_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '-' || c == '.' || c == '_';
}
bool ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

// Bytes of an umlaut fail whether char is signed (negative, below 0x20) or unsigned (above 0x7e).
// Empty text passes, which save_vps_credentials needs when the control password is left out.
bool printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

std::expected<void, std::string> save_vps_credentials(const std::string& base_url,
                                                      const std::optional<std::string>& control_secret,
                                                      const std::optional<std::string>& webhook_secret) {
  std::string_view base = platform::trim_white_space(base_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  const std::string control = trimmed(control_secret);
  const std::string signal = trimmed(webhook_secret);

  if (base.empty()) return std::unexpected(std::string(kKeineAdresse));
  if (!is_allowed_bot_url(base)) return std::unexpected(std::string(kNurHttps));
  // The control password may be left out only when one is already stored, so the first save has to
  // bring it.
  if (control.empty() && !read_control_secret()) return std::unexpected(std::string(kKeinSteuerPasswortAngegeben));
  if (auto checked = check_length("Steuer-Passwort", control); !checked) return checked;
  if (!printable_ascii(control)) return std::unexpected(std::string(kSteuerPasswortNurAscii));
  // A missing signal password is no error, and the ASCII rule is not applied to it; that rule
  // comes from the header that carries the control password.
  if (auto checked = check_length("Signal-Passwort", signal); !checked) return checked;

  // A failed write returns at once; the entries after it keep their old values.
  if (auto written = credential_store::write_credential("vps_base_url", base); !written) return written;
  // A server set up anew has a new certificate: its old pin must go.
  if (auto pin = tls_pin_key(base)) (void)credential_store::delete_credential(*pin);
  // Without this guard a blank field would overwrite the stored password with an empty one.
  if (!control.empty()) {
    if (auto written = credential_store::write_credential("vps_control_secret", control); !written) return written;
  }
  if (!signal.empty()) {
    if (auto written = credential_store::write_credential("vps_webhook_secret", signal); !written) return written;
  }
  // The address may carry a user name; the host alone is enough here.
  const auto parts = platform::parse_url(base);
  log::get(kLogTarget)->info("VPS-Verbindung gespeichert ({}; Steuer-Passwort {}, Signal-Passwort {})",
                             parts && parts->host ? *parts->host : std::string("?"), control.empty() ? "unverändert" : "neu",
                             signal.empty() ? "unverändert" : "neu");
  return {};
}

std::expected<void, std::string> clear_vps_credentials() {
  // Once the address is gone, get_vps_credentials answers false, even if a later deletion fails.
  for (std::string_view key : {"vps_base_url", "vps_control_secret", "vps_webhook_secret"})
    if (auto deleted = credential_store::delete_credential(key); !deleted) return deleted;
  return {};
}

bool get_vps_credentials() {
  auto base = credential_store::read_credential("vps_base_url");
  // Covers three cases in turn: the store could not be read, there is no entry, or the entry is
  // blank.
  if (!base || !*base || platform::trim_white_space(**base).empty()) return false;
  return read_control_secret().has_value();
}

std::expected<void, std::string> set_bot_signal_profile(AppState& state, std::int64_t bot_id,
                                                        const std::string& symbol, const std::string& timeframe) {
  // Only the symbol changes case: " btcusdt " becomes "BTCUSDT", while "1D" and "1d" remain two
  // different time frames.
  const std::string sym = platform::to_upper_case(platform::trim_white_space(symbol));
  const std::string frame(platform::trim_white_space(timeframe));
  // Both stay unset when both inputs are empty, and the update below then clears the columns.
  std::optional<std::string> stored_symbol;
  std::optional<std::string> stored_frame;
  if (!sym.empty() || !frame.empty()) {
    // At least one of the two is filled here, so an empty one means half a pair.
    if (sym.empty() || frame.empty()) return std::unexpected(std::string(kPaarUnvollstaendig));
    if (!std::all_of(sym.begin(), sym.end(), symbol_character))
      return std::unexpected(fmt::format("„{}“ ist kein Symbol, wie Korvex·Signal es schickt (z. B. BTCUSDT).", sym));
    if (!std::all_of(frame.begin(), frame.end(), ascii_alnum))
      return std::unexpected(
          fmt::format("„{}“ ist kein Zeitrahmen, wie Korvex·Signal ihn schickt (z. B. 60 oder 1D).", frame));
    stored_symbol = sym;
    stored_frame = frame;
  }

  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  auto changed = db::catch_sqlite([&] {
    auto& update =
        (*db)->cached("UPDATE bot_instances SET signal_symbol = ?2, signal_timeframe = ?3 WHERE id = ?1");
    update.bind(1, bot_id);
    if (stored_symbol) update.bind(2, *stored_symbol); else update.bind(2);
    if (stored_frame) update.bind(3, *stored_frame); else update.bind(3);
    const int rows = update.exec();
    // The statement comes from the connection's cache and is used again, so it must not be left in
    // the middle of a run.
    update.reset();
    return rows;
  });
  if (!changed) return std::unexpected(changed.error());
  // SQLite counts a matched row even when its values stay the same, so saving the same pair twice
  // succeeds and 0 means that no row has this id.
  if (*changed == 0) return std::unexpected(fmt::format("Den Bot mit der Nummer {} gibt es nicht.", bot_id));
  return {};
}

}  // namespace korvex::vps_client
