/*
 * Lower-cases text byte by byte, with the Kelvin sign as its one mapping outside ASCII.
 */
#include "modules/credential_store/credential_text.hpp"

namespace korvex::credential_store {

std::string to_lower(std::string_view text) {
  static constexpr std::string_view kKelvin = "\u212A";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with(kKelvin)) {
      out += 'k';
      i += kKelvin.size();
      continue;
    }
    const char c = text[i++];
    // Bytes of multi-byte UTF-8 characters lie outside A–Z and pass unchanged.
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace korvex::credential_store
