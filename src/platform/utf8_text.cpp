#include "platform/utf8_text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <array>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace korvex::platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0; then `bad_end` is one past
// the maximal invalid subpart (the lead byte and the continuation bytes that
// still fitted), at least i + 1.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad_end) {
  const auto b = static_cast<unsigned char>(s[i]);
  bad_end = i + 1;
  if (b < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const auto c = static_cast<unsigned char>(s[i + k]);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) return 0;
    bad_end = i + k + 1;
  }
  return need + 1;
}

// Where the first invalid sequence starts at or after `i`, or the size.
// Script output is mostly ASCII: eight bytes at a time while no high bit is set.
std::size_t first_invalid(std::string_view s, std::size_t i, std::size_t& bad_end) {
  while (i < s.size()) {
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= s.size()) break;
    const std::size_t n = sequence_at(s, i, bad_end);
    if (n == 0) return i;
    i += n;
  }
  return s.size();
}

// The multi-byte white space characters in UTF-8.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes of the white space character at the front (or back) of `s`, 0 if none.
std::size_t space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  if (ascii_space(s.front())) return 1;
  // The wide ones all start with a byte above ASCII.
  if (static_cast<unsigned char>(s.front()) < 0x80) return 0;
  for (auto w : kWideSpaces)
    if (s.starts_with(w)) return w.size();
  return 0;
}
std::size_t space_at_back(std::string_view s) {
  if (s.empty()) return 0;
  if (ascii_space(s.back())) return 1;
  // The wide ones all end with a byte above ASCII.
  if (static_cast<unsigned char>(s.back()) < 0x80) return 0;
  for (auto w : kWideSpaces)
    if (s.ends_with(w)) return w.size();
  return 0;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::size_t bad_end = 0;
  std::size_t bad = first_invalid(bytes, 0, bad_end);
  if (bad == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t good_from = 0;
  while (bad < bytes.size()) {
    // One replacement for the bytes that still fitted; the byte that broke the sequence starts anew.
    out.append(bytes.substr(good_from, bad - good_from));
    out.append(kReplacement);
    good_from = bad_end;
    bad = first_invalid(bytes, good_from, bad_end);
  }
  out.append(bytes.substr(good_from));
  return out;
}

std::string decode_utf8_lossy_owned(std::string&& bytes) {
  std::size_t bad_end = 0;
  if (first_invalid(bytes, 0, bad_end) == bytes.size()) return std::move(bytes);
  return decode_utf8_lossy(std::string_view(bytes));
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t bad_end = 0;
  return first_invalid(bytes, 0, bad_end) == bytes.size();
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t bad_end = 0;
    const std::size_t length = sequence_at(text, i, bad_end);
    i += length ? length : 1;
    ++count;
  }
  return count;
}

std::string to_lower_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string to_upper_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t characters) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < characters && at < text.size(); ++n) {
    ++at;  // past the lead byte, then past its continuation bytes
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = space_at_front(text)) text.remove_prefix(n);
  while (std::size_t n = space_at_back(text)) text.remove_suffix(n);
  return text;
}

bool is_letter_or_number(char32_t c) {
  // Most text is ASCII; ICU's property lookup costs more than the rest of a caller's loop.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(code);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return ascii_space(static_cast<char>(c));
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

}  // namespace korvex::platform
