/*
 * Keeps three-way set-up flags as texts in the settings table and reads them back as Tristand.
 * set_setting_flag and set_server_flags take the `db` lock and write through write_setting_flag,
 * which, like read_setting_value, expects a connection already locked. The key builders and
 * waechter_marker touch no database.
 */
#include "config/setup_flags.hpp"

#include <fmt/format.h>

#include <cctype>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "config/settings.hpp"
#include "modules/skript_marker/skript_marker.hpp"

namespace korvex::config {
namespace {

std::string_view trim_blank(std::string_view text) {
  // isspace is undefined for negative values, which a plain char can hold for bytes of UTF-8 text.
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view flag_text(std::optional<bool> flag) {
  if (!flag) return "";
  return *flag ? "ja" : "nein";
}

void write_setting_flag(db::Connection& connection, std::string_view key, std::optional<bool> flag) {
  // A failed write is dropped: the flag keeps its old value and the next
  // milestone writes it again.
  (void)write_setting(connection, key, flag_text(flag));
}

void set_setting_flag(App& app, std::string_view key, std::optional<bool> flag) {
  auto state = app.state();
  // Without a state or a lock the flag is silently not written; callers get no sign of it.
  if (!state) return;
  auto db = state->db.lock();
  if (!db) return;
  write_setting_flag(**db, key, flag);
}

void set_server_flags(App& app, std::optional<bool> verbunden, std::optional<bool> vorbereitet) {
  auto state = app.state();
  if (!state) return;
  // One lock span for both flags, so no other holder of the lock reads one new and one old.
  auto db = state->db.lock();
  if (!db) return;
  write_setting_flag(**db, kServerVerbunden, verbunden);
  write_setting_flag(**db, kServerVorbereitet, vorbereitet);
}

Tristand read_setting_value(db::Connection& connection, std::string_view key) {
  auto value = read_setting(connection, key);
  // A failed read and a missing row both count as unknown, never as "nein".
  if (!value || !value->has_value()) return Tristand::unbekannt;
  if (**value == "ja") return Tristand::ja;
  if (**value == "nein") return Tristand::nein;
  return Tristand::unbekannt;
}

// Blanks and case do not split the key: bot 7 with " long " gives "alarm_7_LONG".
std::string alarm_key(std::int64_t bot_id, std::string_view direction) {
  std::string upper(trim_blank(direction));
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return fmt::format("alarm_{}_{}", bot_id, upper);
}

std::string bot_gestartet_key(std::int64_t bot_id) { return fmt::format("bot_{}_gestartet", bot_id); }

std::optional<bool> waechter_marker(std::string_view script_output) {
  // There is no default branch, so the compiler can warn when a new state is not handled.
  switch (skript_marker::waechter_stand_lesen(script_output)) {
    case skript_marker::WaechterStand::an:
      return true;
    case skript_marker::WaechterStand::aus:
      return false;
    case skript_marker::WaechterStand::unbekannt:
      break;
  }
  return std::nullopt;
}

}  // namespace korvex::config
