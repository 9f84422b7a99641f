#pragma once
// A compact JSON dump into a text allocated once. A text that grows while the
// dump runs holds its old and its doubled buffer at the same moment; for a
// body of several megabytes (images) that is the largest cost in memory.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace korvex::json_dump {

// At least the length of `kompakt(value)`: every byte counted as the widest
// form the dump may give it (an escape, or the replacement character for
// broken UTF-8).
std::size_t laenge_hoechstens(const nlohmann::ordered_json& value);

// Exactly `value.dump()` without indent, non-ASCII kept, broken UTF-8 replaced.
std::string kompakt(const nlohmann::ordered_json& value);

// The same bytes appended to `out`, for texts written piece by piece.
void anhaengen(std::string& out, const nlohmann::ordered_json& value);

}  // namespace korvex::json_dump
