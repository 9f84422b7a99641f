#include "app/json_dump.hpp"

namespace korvex::json_dump {
namespace {

using Json = nlohmann::ordered_json;

std::size_t text_hoechstens(const std::string& text) {
  std::size_t n = text.size() + 2;  // the quotes
  for (const unsigned char c : text) {
    if (c < 0x20) n += 5;                       // \u00XX at most
    else if (c == '"' || c == '\\') n += 1;     // a backslash before it
    else if (c >= 0x80) n += 2;                 // one broken byte becomes U+FFFD (three bytes)
  }
  return n;
}

}  // namespace

std::size_t laenge_hoechstens(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      std::size_t n = 2;
      for (const auto& [key, member] : value.items()) n += text_hoechstens(key) + 2 + laenge_hoechstens(member);
      return n;
    }
    case Json::value_t::array: {
      std::size_t n = 2;
      for (const auto& element : value) n += laenge_hoechstens(element) + 1;
      return n;
    }
    case Json::value_t::string:
      return text_hoechstens(value.get_ref<const std::string&>());
    case Json::value_t::binary:
      // {"bytes":[…],"subtype":…}: up to four characters per byte.
      return 64 + 4 * value.get_binary().size();
    default:
      return 32;  // null, true, false and numbers
  }
}

std::string kompakt(const Json& value) {
  std::string text;
  text.reserve(laenge_hoechstens(value));
  anhaengen(text, value);
  return text;
}

void anhaengen(std::string& out, const Json& value) {
  nlohmann::detail::serializer<Json> dump(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                          Json::error_handler_t::replace);
  dump.dump(value, false, false, 0);
}

}  // namespace korvex::json_dump
