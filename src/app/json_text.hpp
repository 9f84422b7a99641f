#pragma once
// An answer written as JSON text before it reaches the responder, for answers
// too large to build as a JSON tree first; and the pieces to write one with.
// Every piece writes exactly the bytes nlohmann's compact dump writes for the
// same value, so an answer keeps its bytes whichever way it was built.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

// A command's result that is sent as it stands.
struct JsonText {
  std::string text;
};

namespace json_text {

// A JSON string; text that is not UTF-8 throws the dump's own type_error
// (the message names the byte and its index), with nothing appended.
void string(std::string& out, std::string_view text);
void integer(std::string& out, std::int64_t value);
// Not finite: null, as the dump writes it.
void number(std::string& out, double value);
// Any value, through the dump.
void value(std::string& out, const nlohmann::ordered_json& value);

}  // namespace json_text
}  // namespace korvex
