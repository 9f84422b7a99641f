#pragma once
// A URL read by libcurl's URL parser (any scheme), the way every caller that
// keys something on an address must read it.
#include <optional>
#include <string>
#include <string_view>

namespace korvex::platform {

struct UrlParts {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // lower case; IPv6 in square brackets; nothing when the URL has none
  std::optional<long> port;         // only when written in the URL
  bool host_is_ip() const;          // dotted IPv4 or bracketed IPv6
};

// The text trimmed of white space and parsed; nothing when it is no URL.
// Dotted IPv4 shorthands are written out by the parser ("127.1" gives
// 127.0.0.1); IPv6 addresses keep their written form, lower-cased.
std::optional<UrlParts> parse_url(std::string_view text);

}  // namespace korvex::platform
