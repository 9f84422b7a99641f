#pragma once
// Amounts stay the exchange's decimal texts in the database; these read such
// a text as a number. One rule for the import (which keeps a text only when it
// reads) and for every sum built from stored texts.
#include <optional>
#include <string_view>

namespace korvex::bot_handel {

// The text as a decimal floating-point number: an optional sign, digits with
// an optional point and exponent, or inf, infinity and nan in any letter case.
// No surrounding white space, no thousands separators, no decimal comma.
std::optional<double> als_gleitkommazahl(std::string_view text);

// A stored amount text, trimmed, as a number; 0 when it does not read.
double zahl_aus_text(std::string_view text);

}  // namespace korvex::bot_handel
