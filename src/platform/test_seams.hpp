#pragma once
// Seams that relax a check of a downloaded file (its size and digest), and one
// that holds a background loop back for a test. They
// exist only in builds with the CMake option KORVEX_TEST_SEAMS and act only
// with KORVEX_TESTHOOKS=1; each is logged at warn when it takes effect.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::platform {

struct ExpectedFile {
  std::uint64_t bytes = 0;
  std::string sha256;  // lower-case hex
};

// "BYTES:SHA256" (decimal size, 64 lower-case hex digits); nothing otherwise.
std::optional<ExpectedFile> parse_expected_file(std::string_view text);

// The expectation named by the environment variable `variable`, or nothing
// (no seams built, KORVEX_TESTHOOKS not 1, variable unset or malformed).
std::optional<ExpectedFile> expected_file_seam(const char* variable);

// The update packages' public key from KORVEX_TEST_UPDATE_PUBKEY (the Base64
// of a PEM public key, 152 characters), or nothing under the same conditions.
std::optional<std::string> update_pubkey_seam();

// True when KORVEX_TEST_OHNE_ABGLEICHSCHLEIFE=1 asks to leave the background
// reconciliation loop unstarted (a test that runs every reconciliation itself
// and swaps the server's state in between), under the same conditions.
bool abgleich_schleife_angehalten();

}  // namespace korvex::platform
