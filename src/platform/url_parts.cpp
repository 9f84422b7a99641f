/*
 * Parses an address with a libcurl URL handle, copies scheme, host and port into a UrlParts and
 * frees the handle on return.
 */
#include "platform/url_parts.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

#include "platform/utf8_text.hpp"

namespace korvex::platform {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  // A part the URL lacks comes back as an error code and becomes nothing. The text belongs to
  // libcurl, hence the copy before curl_free.
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

bool UrlParts::host_is_ip() const {
  if (!host || host->empty()) return false;
  if (host->front() == '[') return true;
  in_addr v4{};
  // Accepts four-part dotted addresses alone, which suffices after parse_url because the parser
  // has already expanded shorthands.
  return inet_pton(AF_INET, host->c_str(), &v4) == 1;
}

std::optional<UrlParts> parse_url(std::string_view text) {
  const std::string trimmed(trim_white_space(text));
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  // Without the flag, libcurl would refuse schemes it cannot transfer itself.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  UrlParts parts;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  parts.scheme = ascii_lower(*scheme);
  if (auto host = part(url.get(), CURLUPART_HOST); host && !host->empty()) parts.host = ascii_lower(*host);
  if (auto port = part(url.get(), CURLUPART_PORT)) parts.port = std::stol(*port);
  return parts;
}

}  // namespace korvex::platform
