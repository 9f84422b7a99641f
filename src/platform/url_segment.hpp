#pragma once
// One path segment of a request address built from outside text (a token, a
// name): whatever the text holds, it stays one segment and cannot add a
// query, a fragment or another path step.
#include <string>
#include <string_view>

namespace korvex::platform {

// Unreserved characters (letters, digits, "-", ".", "_", "~") and ":" stay as
// they are; every other byte becomes %XX (upper-case hex).
std::string percent_encode_segment(std::string_view text);

// Unreserved characters and those of `also_kept` stay; every other byte
// becomes %XX (upper-case hex). With nothing else kept, a query value stays
// one value whatever it holds ("&", "#", "+", a blank).
std::string percent_encode(std::string_view text, std::string_view also_kept = {});

}  // namespace korvex::platform
