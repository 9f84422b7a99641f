/*
 * Turns bytes into Base64 text and back, and cuts text into lines. Both directions share one
 * alphabet: encode indexes it directly, decode goes through its inverse table. decode first checks
 * symbols, length, padding and unused bits, and produces bytes only once the whole text has
 * passed.
 */
#include "platform/base64.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace korvex::platform::base64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNone = 0xff;

// Inverse of kAlphabet, built at compile time. kNone lies above the largest symbol value, 63, so
// it can't be mistaken for one.
constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNone);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}();

std::string invalid_symbol(unsigned char byte, std::size_t offset) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
}

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                                (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // The missing bytes stay zero, which keeps the unused bits of the last symbol zero, as decode
  // demands: "M" (0x4d) gives the values 19 and 16, hence "TQ==".
  std::uint32_t group = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
  if (rest == 2) group |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
  out += kAlphabet[(group >> 18) & 63];
  out += kAlphabet[(group >> 12) & 63];
  out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
  out += '=';
  return out;
}

std::expected<std::string, std::string> decode(std::string_view text) {
  std::size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::size_t symbols = text.size() - padding;
  // Trailing "=" are already set apart, so one found here stands before the end and fails as a
  // foreign symbol.
  for (std::size_t i = 0; i < symbols; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (kValues[byte] == kNone) return std::unexpected(invalid_symbol(byte, i));
  }
  const std::size_t left = symbols % 4;
  if (left == 1) return std::unexpected(fmt::format("Invalid input length: {}", symbols));
  const std::size_t wanted = left == 0 ? 0 : 4 - left;
  // Points at the first surplus "=": in "TQ===" two symbols want two, so the offset is 4.
  if (padding > wanted) return std::unexpected(invalid_symbol('=', symbols + wanted));
  if (padding < wanted) return std::unexpected(std::string("Invalid padding"));
  if (left != 0) {
    // Two symbols carry one byte (4 bits unused), three carry two (2 unused).
    const std::uint8_t unused = left == 2 ? 0x0f : 0x03;
    // "TR==" fails here: R is 17, its low four bits are 1, and no decoded byte would hold them.
    const auto last = static_cast<unsigned char>(text[symbols - 1]);
    if ((kValues[last] & unused) != 0)
      return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.", last, symbols - 1));
  }

  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    // Older bits drop off the top of the unsigned value harmlessly, since fewer than eight are
    // pending between rounds.
    bits = (bits << 6) | kValues[static_cast<unsigned char>(text[i])];
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

std::string in_lines(std::string_view text, std::size_t width) {
  std::string out;
  if (width == 0) width = text.size();
  out.reserve(text.size() + text.size() / width + 1);
  // substr stops at the end of the text: 100 characters at width 76 give lines of 76 and 24.
  for (std::size_t at = 0; at < text.size(); at += width) {
    out.append(text.substr(at, width));
    out += '\n';
  }
  return out;
}

}  // namespace korvex::platform::base64
