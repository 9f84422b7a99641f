/*
 * Checks an event name by decoding it as UTF-8 one code point at a time; the first malformed
 * sequence or disallowed character rejects the whole name. The decoder moves the caller's index
 * past what it has read, and the checking loop relies on that to advance. ASCII is judged by a
 * fixed list, everything above it by a locale table looked up once per process.
 */
#include "shell/event_name.hpp"

#include <fmt/format.h>

#include <locale>
#include <optional>

namespace korvex::shell {
namespace {

// Strict UTF-8: the next code point, or nothing for a malformed sequence
// (overlong forms, surrogates and values above U+10FFFF included).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return char32_t(text[i++]);
  std::size_t extra;
  char32_t cp, min;
  if ((lead & 0xE0) == 0xC0) extra = 1, cp = lead & 0x1F, min = 0x80;
  else if ((lead & 0xF0) == 0xE0) extra = 2, cp = lead & 0x0F, min = 0x800;
  else if ((lead & 0xF8) == 0xF0) extra = 3, cp = lead & 0x07, min = 0x10000;
  else return std::nullopt;
  // A sequence cut off by the end of the text fails here, before its missing bytes are read: a
  // lone 0xC3 at index 0 needs one more byte, and 0 + 1 >= 1.
  if (i + extra >= text.size()) return std::nullopt;
  for (std::size_t k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // The minimum catches overlong forms: 0xC0 0xAF decodes to 0x2F, below the 0x80 a two-byte form
  // must reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += extra + 1;
  return cp;
}

// Letters and digits beyond ASCII, by the Unicode tables of the C.UTF-8
// locale; without that locale only ASCII names pass.
bool unicode_alnum(char32_t cp) {
  static const std::ctype<wchar_t>* facet = []() -> const std::ctype<wchar_t>* {
    try {
      // Static as well, because the facet pointer stays valid only while a locale holding it
      // exists.
      static const std::locale utf8("C.UTF-8");
      return &std::use_facet<std::ctype<wchar_t>>(utf8);
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return facet && facet->is(std::ctype_base::alnum, static_cast<wchar_t>(cp));
}

bool allowed(char32_t cp) {
  if (cp < 0x80) {
    const char c = static_cast<char>(cp);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  }
  return unicode_alnum(cp);
}

}  // namespace

std::expected<void, std::string> check_event_name(std::string_view name) {
  const auto invalid = [&] {
    return std::unexpected(fmt::format("Ungültiger Ereignisname \"{}\": erlaubt sind Buchstaben, Ziffern, -, /, : und _",
                                       std::string(name.substr(0, 100))));
  };
  if (name.empty()) return invalid();
  for (std::size_t i = 0; i < name.size();) {
    auto cp = next_code_point(name, i);
    if (!cp || !allowed(*cp)) return invalid();
  }
  return {};
}

}  // namespace korvex::shell
