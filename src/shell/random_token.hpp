#pragma once
#include <string>

namespace korvex::shell {

// 256 bits from the system's random source, as 64 lowercase hex digits.
std::string random_token();

// Compares in time independent of where the texts differ.
bool same_token(std::string_view a, std::string_view b);

}  // namespace korvex::shell
