#pragma once
// Text rules of the credential commands: what counts as surrounding white
// space, and lower-casing an exchange name as typed.
#include <string>
#include <string_view>

namespace korvex::credential_store {

// Without leading and trailing Unicode white space (ASCII blanks and line
// breaks, no-break spaces, the wide and narrow spaces of U+2000…U+200A,
// line and paragraph separators, ideographic space). Invalid UTF-8 is kept.
std::string_view trim_white_space(std::string_view text);

// ASCII letters lower-cased; the Kelvin sign becomes "k" (its Unicode lower
// case), every other character is kept as it is.
std::string to_lower(std::string_view text);

}  // namespace korvex::credential_store
