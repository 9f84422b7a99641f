#pragma once
// Standard Base64 (RFC 4648: A–Z, a–z, 0–9, "+", "/") with "=" padding, read
// strictly: the padding must be the canonical one and the last symbol may not
// carry bits that the decoded bytes leave unused, so every byte string has
// exactly one accepted text. Bytes travel in std::string. OpenSSL's
// EVP_DecodeBlock is not used: it takes missing padding, stray bits and
// blanks without complaint.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace korvex::platform::base64 {

// The bytes as one unbroken text with padding.
std::string encode(std::string_view bytes);

// The bytes of a canonical text, or the first fault found, reading from the
// front: "Invalid symbol {byte value}, offset {position}." for a character
// outside the alphabet (an "=" before the end or beyond the padding counts),
// "Invalid input length: {symbols}" when the symbols leave one alone in the
// last group, "Invalid padding" when the padding is short, and
// "Invalid last symbol {byte value}, offset {position}." for stray bits.
// No white space is skipped: the caller trims.
std::expected<std::string, std::string> decode(std::string_view text);

// The text cut into lines of `width` characters, each line (the last, shorter
// one too) ending with a line feed; nothing for an empty text.
std::string in_lines(std::string_view text, std::size_t width = 76);

}  // namespace korvex::platform::base64
