/*
 * Passes reads, writes and deletes to platform::secret_store through three thin wrappers and
 * builds the page's commands on them. A page write must pass the key list, trimming and a check
 * chosen by the key's prefix before it reaches the store, while a page read is granted for one
 * key. The two migration routines remove an old entry only once the credential store holds a value
 * under the new key, so a failed write leaves the source where it was.
 */
#include "modules/credential_store/credential_store.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/logging.hpp"
#include "modules/credential_store/credential_text.hpp"
#include "platform/utf8_text.hpp"
#include "platform/secret_store.hpp"
#include "shell/json_store.hpp"

namespace korvex::credential_store {

using platform::trim_white_space;
namespace {

constexpr std::string_view kAddressIsPrivateKey =
    "Das ist ein Private Key, keine Adresse — eine Adresse hat nach 0x 40 Zeichen. Den Private Key bitte nirgends "
    "sonst eintragen als bei „Private Key“.";
constexpr std::string_view kNoAddress = "Keine gültige Adresse — erwartet wird 0x und 40 Zeichen (0–9, a–f).";
constexpr std::string_view kPrivateKeyIsAddress =
    "Das ist eine Adresse, kein Private Key — der Private Key hat nach 0x 64 Zeichen, eine Adresse nur 40.";
constexpr std::string_view kNoPrivateKey = "Kein gültiger Private Key — erwartet wird 0x und 64 Zeichen (0–9, a–f).";

constexpr std::string_view kNotStorable = "dieser Zugang wird hier nicht eingetragen";
constexpr std::string_view kNoValue = "kein Wert angegeben";
constexpr std::string_view kNotHandedOut = "dieser Zugang wird nicht herausgegeben";
constexpr std::string_view kNotRemovable = "dieser Zugang wird hier nicht gelöscht";

// The only value the page may read back: the bot server's address.
constexpr std::string_view kReadableKey = "vps_base_url";

// True for empty text as well, so callers pair it with a length check.
bool all_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Strips one prefix at most: "0x0xab" keeps "0xab", whose x then fails all_hex.
std::string_view drop_0x(std::string_view s) {
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  return s;
}

std::string error_text(std::string_view text) { return std::string(text); }

// A failed read counts as no value, so the page can't tell an unreachable store from a missing
// entry.
bool holds_value(std::string_view key) {
  auto value = read_credential(key);
  return value && value->has_value();
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_credential(std::string_view key) {
  return platform::secret_store::read(key);
}

std::expected<void, std::string> write_credential(std::string_view key, std::string_view value) {
  return platform::secret_store::write(key, value);
}

std::expected<void, std::string> delete_credential(std::string_view key) {
  return platform::secret_store::remove(key);
}

bool is_storable_credential_key(std::string_view key) {
  return std::any_of(kPageWritableKeys.begin(), kPageWritableKeys.end(), [key](std::string_view writable) {
    // For "bx_api_key__7" the rest after "bx_api_key" is "__7" and matches; "bx_api_keys" leaves
    // "s" and is refused.
    return key == writable || (key.starts_with(writable) && key.substr(writable.size()).starts_with("__"));
  });
}

std::string account_key(std::string_view name, std::string_view account_id) {
  std::string key(name);
  key += "__";
  key += account_id;
  return key;
}

std::string read_account_credential(std::string_view name, std::string_view account_id) {
  auto value = read_credential(account_key(name, account_id));
  // A store error ends as empty text too; a caller that must tell it from a missing entry needs
  // read_credential.
  if (!value || !value->has_value()) return {};
  return std::string(trim_white_space(**value));
}

std::expected<std::string, std::string> normalize_hl_address(std::string_view text) {
  std::string_view s = trim_white_space(text);
  // The prefix matches in either case and may be followed by blanks: "HL: 0xAB…" loses "HL:", then
  // the blank, then "0x".
  if (s.size() >= 3 && (s[0] == 'h' || s[0] == 'H') && (s[1] == 'l' || s[1] == 'L') && s[2] == ':')
    s = trim_white_space(s.substr(3));
  s = drop_0x(s);
  // The digits keep their upper and lower case, so two spellings of one address stay different
  // texts; a typed "0X" comes out as "0x".
  if (s.size() == 40 && all_hex(s)) return "0x" + std::string(s);
  // 64 hex digits have the length of a private key, so the trader learns of the mix-up instead of
  // getting the general refusal.
  if (s.size() == 64 && all_hex(s)) return std::unexpected(error_text(kAddressIsPrivateKey));
  return std::unexpected(error_text(kNoAddress));
}

std::expected<std::string, std::string> normalize_hl_private_key(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  const std::string_view digits = drop_0x(trimmed);
  if (digits.size() == 64 && all_hex(digits)) return "0x" + std::string(digits);
  // Gets the trimmed text rather than the digits, so an address written with "hl:" is recognised
  // too. Only whether it succeeds matters; the address itself is dropped.
  if (normalize_hl_address(trimmed)) return std::unexpected(error_text(kPrivateKeyIsAddress));
  return std::unexpected(error_text(kNoPrivateKey));
}

// Entries move one at a time: one that can't be read or written stays under its old key and
// doesn't stop the others.
std::size_t migrate_account_credentials(std::optional<std::string_view> old_account_id,
                                        std::string_view new_account_id) {
  std::size_t moved = 0;
  for (const std::string_view name : kHyperliquidKeys) {
    const std::string old_key = old_account_id ? account_key(name, *old_account_id) : std::string(name);
    const std::string new_key = account_key(name, new_account_id);
    // With equal ids the write would land on the same key and the delete after it would erase the
    // only copy.
    if (old_key == new_key) continue;
    auto value = read_credential(old_key);
    // Blank values stay behind and aren't counted, so they can't replace a real value under the
    // new key.
    if (!value || !value->has_value() || trim_white_space(**value).empty()) continue;
    if (!write_credential(new_key, **value)) {
      log::get(kLogTarget)->warn("Zugang {} ließ sich nicht nach {} umziehen", old_key, new_key);
      continue;
    }
    (void)delete_credential(old_key);
    // Counts successful writes; the result of the delete has no influence on the number.
    ++moved;
  }
  return moved;
}

bool move_store_key_to_credentials(App& app, std::string_view store_file, std::string_view store_key,
                                   std::string_view credential_key) {
  auto store = shell::open_json_store(app, store_file);
  if (!store) return false;
  const auto value = (*store)->get(store_key);
  // A missing or non-string entry, like a blank one below, ends the move with the file untouched.
  if (!value || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  if (trim_white_space(text).empty()) return false;

  // A value already in the credential store was set later than the file's
  // leftover; the leftover must not overwrite it, only leave the file.
  auto existing = read_credential(credential_key);
  // Without a readable answer it is unknown whether a newer value exists, so writing now could
  // overwrite it.
  if (!existing) {
    log::get(kLogTarget)->warn("Zugang {} bleibt vorerst in {}: {}", credential_key, store_file, existing.error());
    return false;
  }
  if (existing->has_value()) {
    (*store)->remove(store_key);
    (void)(*store)->save();
    log::get(kLogTarget)->info("Zugang {} lag schon im Schlüsselbund; alter Eintrag aus {} entfernt", credential_key,
                               store_file);
    // False although the entry left the file: true is kept for a value that this call itself
    // carried over.
    return false;
  }

  // The write comes before the removal from the file; if it fails, the file still holds the value
  // for a later attempt.
  if (auto written = write_credential(credential_key, text); !written) {
    log::get(kLogTarget)->warn("Zugang {} bleibt vorerst in {}: {}", credential_key, store_file, written.error());
    return false;
  }
  (*store)->remove(store_key);
  // A failed save only means the same value is written again at the next start.
  (void)(*store)->save();
  log::get(kLogTarget)->info("Zugang {} in den Schlüsselbund übernommen", credential_key);
  return true;
}

CommandResult credential_exists(std::string_view key) { return holds_value(key); }

CommandResult store_credential(std::string_view key, std::string_view value) {
  // Checked before the value is looked at, so a foreign key gets this refusal even with an empty
  // value.
  if (!is_storable_credential_key(key)) return std::unexpected(error_text(kNotStorable));
  const std::string_view trimmed = trim_white_space(value);
  if (trimmed.empty()) return std::unexpected(error_text(kNoValue));

  std::string stored;
  // Testing the prefix covers the account form as well: "hl_master_address__7" goes through the
  // same check as "hl_master_address".
  if (key.starts_with("hl_master_address") || key.starts_with("hl_account_address")) {
    auto address = normalize_hl_address(trimmed);
    if (!address) return std::unexpected(address.error());
    stored = std::move(*address);
  } else if (key.starts_with("hl_private_key")) {
    auto private_key = normalize_hl_private_key(trimmed);
    if (!private_key) return std::unexpected(private_key.error());
    stored = std::move(*private_key);
  } else if (key.starts_with("bx_boerse")) {
    // The lower-case id is what gets stored, so "OKX" is accepted and kept as "okx"; a refusal
    // quotes the name as typed.
    stored = to_lower(trimmed);
    if (std::find(kExchangeIds.begin(), kExchangeIds.end(), stored) == kExchangeIds.end())
      return std::unexpected("unbekannte Börse: " + std::string(trimmed));
  } else {
    // The remaining keys, such as tokens and API secrets, have no known form to check and are just
    // trimmed.
    stored = std::string(trimmed);
  }

  if (auto written = write_credential(key, stored); !written) return std::unexpected(written.error());
  return nullptr;
}

CommandResult load_credential(std::string_view key) {
  // This key isn't among kPageWritableKeys, so the page can read it but can't change or remove it
  // through these commands.
  if (key != kReadableKey) return std::unexpected(error_text(kNotHandedOut));
  auto value = read_credential(key);
  if (!value) return std::unexpected(value.error());
  // A missing entry answers JSON null, which keeps it apart from a store failure.
  if (!value->has_value()) return nullptr;
  return **value;
}

CommandResult remove_credential(std::string_view key) {
  if (!is_storable_credential_key(key)) return std::unexpected(error_text(kNotRemovable));
  if (auto removed = delete_credential(key); !removed) return std::unexpected(removed.error());
  return nullptr;
}

CommandResult credential_overview() {
  auto overview = nlohmann::ordered_json::array();
  // Each row is a pair such as ["bx_api_key", true]; the value itself stays out of the answer.
  for (const std::string_view key : kPageWritableKeys) overview.push_back(nlohmann::ordered_json::array({std::string(key), holds_value(key)}));
  return overview;
}

}  // namespace korvex::credential_store
