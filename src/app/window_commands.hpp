#pragma once
// Small operations of the application window: opening outside pages in the
// default browser, for the guided set-up and the bots' web panel.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// Checks an address for the browser and answers its normalised form: blanks
// around it are trimmed; https with any host, http only for localhost,
// 127.0.0.1 and [::1]. Failures: "Ungültige Adresse" or "Die Adresse muss
// mit https:// beginnen.".
std::expected<std::string, std::string> browser_address(std::string_view text);

// Opens a checked address in the default browser without waiting for it.
std::expected<void, std::string> open_url(std::string_view address);

// The fixed page of an `einrichtung_link` key (exact, case-sensitive), if any.
std::optional<std::string_view> einrichtung_address(std::string_view ziel);

// Opens the page of an allow-list key; any other key answers "Unbekannte Seite".
std::expected<void, std::string> einrichtung_link(std::string_view ziel);

}  // namespace korvex
