/*
 * Percent-encodes text byte by byte, so a multi-byte character becomes several escapes: "ü" (C3
 * BC) gives "%C3%BC".
 */
#include "platform/url_segment.hpp"

namespace korvex::platform {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string percent_encode_segment(std::string_view text) { return percent_encode(text, ":"); }

std::string percent_encode(std::string_view text, std::string_view also_kept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Unsigned, so that bytes above 0x7F shift down to a table index from 0 to 15.
    const auto c = static_cast<unsigned char>(ch);
    // A zero byte is encoded even when `also_kept` contains one.
    if (unreserved(c) || (c != 0 && also_kept.find(ch) != std::string_view::npos)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace korvex::platform
