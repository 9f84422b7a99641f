/*
 * Fetches the update manifest, decodes it and accepts it only if its download address lies on the
 * server that was asked. fetch_android_manifest leads from the request through the status check
 * and read_stand to the address check, and the first step that fails supplies the error text.
 * is_newer_version stands apart from this: it compares two version texts and has no failure
 * result. No state is kept between calls.
 */
#include "modules/updater/android_manifest.hpp"

#include <charconv>
#include <cstdint>
#include <vector>

#include "app/argument_reader.hpp"
#include "app/strict_json.hpp"
#include "platform/http_client.hpp"
#include "platform/service_urls.hpp"
#include "platform/url_parts.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::updater {

namespace {

std::expected<std::optional<std::string>, std::string> read_optional_text(const nlohmann::json& value) {
  // A null is a valid "no notes" and gives an empty optional inside a success; a value of the
  // wrong type is an error.
  if (value.is_null()) return std::optional<std::string>();
  auto text = argument_detail::read_text(value);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

std::expected<AndroidStand, std::string> read_stand(const nlohmann::json& value) {
  AndroidStand stand;
  auto fields = strict_json::RecordReader::open(value, "struct AndroidStand", strict_json::Forms::object_or_array);
  if (!fields) return std::unexpected(fields.error());
  // The single reads are not checked one by one; finish() gives the verdict, so the record must
  // not be used before it.
  fields->required("version", stand.version, argument_detail::read_text);
  fields->required("url", stand.url, argument_detail::read_text);
  fields->defaulted("notes", stand.notes, read_optional_text);
  if (auto done = fields->finish(); !done) return std::unexpected(done.error());
  return stand;
}

// The host with its port where one is written, as the origin names it.
std::string host_of(std::string_view base_url) {
  auto url = platform::parse_url(base_url);
  // An address that cannot be split is returned whole.
  if (!url || !url->host) return std::string(base_url);
  return url->port ? *url->host + ":" + std::to_string(*url->port) : *url->host;
}

std::string status_error(long status) {
  const char* kind = status >= 500 ? "server" : "client";
  return "HTTP status " + std::string(kind) + " error (" + platform::status_line(status) + ")";
}

// "v1.2.0-rc1" gives 1, 2, 0, because "0-rc1" is not a pure number; an empty text gives a single
// 0.
std::vector<std::uint64_t> version_parts(std::string_view text) {
  text = platform::trim_white_space(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  // The loop runs one step past the last character, so the end of the text closes the last part as
  // a dot would.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i != text.size() && text[i] != '.') continue;
    std::string_view piece = text.substr(start, i - start);
    start = i + 1;
    // std::from_chars accepts no plus sign, so one is taken off first.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // std::from_chars stops at the first non-digit without an error, hence the test of the end
    // pointer; a number too large for 64 bits sets the error and also counts as 0.
    if (piece.empty() || error != std::errc{} || end != piece.data() + piece.size()) value = 0;
    parts.push_back(value);
  }
  return parts;
}

}  // namespace

AndroidQuelle AndroidQuelle::standard() {
  return AndroidQuelle{platform::service_urls().url(platform::Service::updates)};
}

std::expected<std::optional<AndroidStand>, std::string> fetch_android_manifest(const AndroidQuelle& quelle) {
  platform::HttpClientOptions options;
  options.limit = quelle.limit;
  auto client = platform::HttpClient::create(std::move(options));
  if (!client) return std::unexpected(client.error());
  platform::HttpRequest request;
  request.url = quelle.base_url + "/updates/app-b/android.json";
  auto reply = client->send(request);
  if (!reply) return std::unexpected(reply.error().message);
  // Must come before the range check, which would turn "no manifest" into an error.
  if (reply->status == 404) return std::optional<AndroidStand>();
  if (reply->status < 200 || reply->status > 299) return std::unexpected(status_error(reply->status));
  auto stand = strict_json::read_document(reply->body, read_stand);
  if (!stand) return std::unexpected("error decoding response body: " + stand.error());
  const std::string host = host_of(quelle.base_url);
  // The slash after the host matters: without it, a longer host name that merely begins the same
  // way would pass. The scheme is fixed, so a plain http address is refused whatever the base
  // address uses.
  if (!stand->url.starts_with("https://" + host + "/"))
    return std::unexpected("Update-Adresse außerhalb von " + host + ".");
  return std::optional<AndroidStand>(std::move(*stand));
}

bool is_newer_version(std::string_view offered, std::string_view running) {
  const auto a = version_parts(offered), b = version_parts(running);
  // Numbers are compared, not text: 1.10.0 is newer than 1.9.3 because 10 exceeds 9 in the second
  // part.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return a[i] > b[i];
  // Reached when all shared parts are equal: 1.2.0 is newer than 1.2, while equal versions give
  // false.
  return a.size() > b.size();
}

}  // namespace korvex::updater
