#pragma once
// Bytes from programs and files read as UTF-8 text.
#include <cstddef>
#include <string>
#include <string_view>

namespace korvex::platform {

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD, one
// replacement per maximal invalid subpart (the Unicode recommendation, the
// same count other decoders give), so nothing downstream ever sees bad UTF-8.
std::string decode_utf8_lossy(std::string_view bytes);
// The same, keeping the buffer when it is valid already (large outputs).
std::string decode_utf8_lossy_owned(std::string&& bytes);

// The first `characters` code points of valid UTF-8 text (the whole text
// when shorter); a character is never split.
std::string_view utf8_prefix(std::string_view text, std::size_t characters);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Characters (code points) of a UTF-8 text; each byte of an invalid
// sequence counts as one.
std::size_t character_count(std::string_view text);

// Full Unicode case mapping (ICU, language-neutral): one character may become
// several ("ß" → "SS", "İ" → "i̇") and context counts (a final sigma becomes
// "ς"). Invalid UTF-8 comes out as U+FFFD.
std::string to_lower_case(std::string_view text);
std::string to_upper_case(std::string_view text);

// Without leading and trailing Unicode white space (ASCII blanks and line
// breaks, no-break spaces, the wide and narrow spaces of U+2000…U+200A,
// line and paragraph separators, ideographic space). Invalid UTF-8 is kept.
std::string_view trim_white_space(std::string_view text);

// A letter of any script (Alphabetic) or a numeric character of any kind
// (decimal digits, letter numbers like Roman numerals, other numbers like ²).
bool is_letter_or_number(char32_t c);

// A character with Unicode's White_Space property (as `trim_white_space` trims).
bool is_white_space(char32_t c);

}  // namespace korvex::platform
