#include "app/json_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace korvex::json_text {

void string(std::string& out, std::string_view text) {
  // Printable ASCII without quote and backslash is written as it is; anything
  // else (escapes, multi-byte UTF-8, broken bytes) goes through the dump.
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7e || c == '"' || c == '\\') {
      out += nlohmann::ordered_json(text).dump();
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

void integer(std::string& out, std::int64_t value) {
  std::array<char, 24> buffer;
  const char* const end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

void number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The dump's own shortest round-trip form ("1.0", "1e-07", …).
  std::array<char, 64> buffer;
  char* const end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

void value(std::string& out, const nlohmann::ordered_json& value) { out += value.dump(); }

}  // namespace korvex::json_text
