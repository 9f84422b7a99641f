#pragma once
// Text rule of the credential commands: lower-casing an exchange name as
// typed. (Surrounding white space: `platform::trim_white_space`.)
#include <string>
#include <string_view>

namespace korvex::credential_store {

// ASCII letters lower-cased; the Kelvin sign becomes "k" (its Unicode lower
// case), every other character is kept as it is.
std::string to_lower(std::string_view text);

}  // namespace korvex::credential_store
