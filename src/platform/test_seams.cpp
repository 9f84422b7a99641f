/*
 * Reads test settings from the environment. In a build with KORVEX_TEST_SEAMS each seam function
 * first requires KORVEX_TESTHOOKS to be exactly "1" and then looks at its own variable; in other
 * builds they answer nothing or false without reading the environment. The parser for size and
 * digest is compiled either way and touches no outside state.
 */
#include "platform/test_seams.hpp"

#include <charconv>
#include <cstdlib>

#include "app/logging.hpp"

namespace korvex::platform {

std::optional<ExpectedFile> parse_expected_file(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  ExpectedFile file;
  const char* first = text.data();
  const char* last = text.data() + colon;
  auto [end, error] = std::from_chars(first, last, file.bytes);
  // from_chars takes no sign or blank for an unsigned number and reports overflow; the end test
  // refuses leftovers, so "12x:" fails although 12 was read.
  if (error != std::errc{} || end != last) return std::nullopt;
  // The digest is everything after the first colon, so a second colon or a trailing newline makes
  // the length wrong.
  const std::string_view digest = text.substr(colon + 1);
  if (digest.size() != 64) return std::nullopt;
  for (char c : digest)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  file.sha256 = std::string(digest);
  return file;
}

std::optional<ExpectedFile> expected_file_seam(const char* variable) {
#ifdef KORVEX_TEST_SEAMS
  const char* hooks = std::getenv("KORVEX_TESTHOOKS");
  if (!hooks || std::string_view(hooks) != "1") return std::nullopt;
  const char* value = std::getenv(variable);
  if (!value) return std::nullopt;
  auto file = parse_expected_file(value);
  if (!file) {
    log::get(log::kLib)->warn("{} ungültig (erwartet BYTES:SHA256), nicht beachtet", variable);
    return std::nullopt;
  }
  log::get(log::kLib)->warn("{} gesetzt: erwartet {} Bytes mit eigenem Prüfwert (nur für Tests)", variable, file->bytes);
  return file;
#else
  (void)variable;
  return std::nullopt;
#endif
}

std::optional<std::string> update_pubkey_seam() {
#ifdef KORVEX_TEST_SEAMS
  // The static keeps the first answer, so the variable is read and the warning logged once per
  // process; expected_file_seam does both on each call.
  static const std::optional<std::string> key = []() -> std::optional<std::string> {
    const char* hooks = std::getenv("KORVEX_TESTHOOKS");
    if (!hooks || std::string_view(hooks) != "1") return std::nullopt;
    const char* value = std::getenv("KORVEX_TEST_UPDATE_PUBKEY");
    if (!value) return std::nullopt;
    if (std::string_view(value).size() != 152) {
      log::get(log::kLib)->warn("KORVEX_TEST_UPDATE_PUBKEY ungültig (erwartet 152 Zeichen), nicht beachtet");
      return std::nullopt;
    }
    log::get(log::kLib)->warn("KORVEX_TEST_UPDATE_PUBKEY gesetzt: Updates werden mit einem Testschlüssel geprüft (nur für Tests)");
    return std::string(value);
  }();
  return key;
#else
  return std::nullopt;
#endif
}

// Evaluated afresh and logged on each call that answers true; a value other than "1" is passed
// over silently.
bool abgleich_schleife_angehalten() {
#ifdef KORVEX_TEST_SEAMS
  const char* hooks = std::getenv("KORVEX_TESTHOOKS");
  if (!hooks || std::string_view(hooks) != "1") return false;
  const char* value = std::getenv("KORVEX_TEST_OHNE_ABGLEICHSCHLEIFE");
  if (!value || std::string_view(value) != "1") return false;
  log::get(log::kLib)->warn("KORVEX_TEST_OHNE_ABGLEICHSCHLEIFE gesetzt: der Abgleich läuft nur auf Anfrage (nur für Tests)");
  return true;
#else
  return false;
#endif
}

}  // namespace korvex::platform
