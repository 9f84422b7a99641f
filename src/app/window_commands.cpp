/*
 * Checks addresses, opens them in the default browser and registers the window's commands. A
 * set-up key goes through einrichtung_link, is looked up in a fixed table and then takes the same
 * path as a free address: open_url, browser_address, and platform::open_in_browser with the
 * normalised text. libcurl's URL parser splits and rebuilds the address, and a refusal travels
 * back unchanged as the error text.
 */
#include "app/window_commands.hpp"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <utility>

#include "app/command_registrations.hpp"
#include "app/version.hpp"
#include "platform/open_url.hpp"
#include "shell/restart.hpp"

namespace korvex {
namespace {

constexpr std::string_view kUngueltig = "Ungültige Adresse";
constexpr std::string_view kNurHttps = "Die Adresse muss mit https:// beginnen.";

// The count must match the entries: too small does not compile, too large leaves an entry with an
// empty key that an empty `ziel` would find.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kEinrichtungSeiten{{
    {"vultr", "https://www.vultr.com/"},
    {"digitalocean", "https://www.digitalocean.com/"},
    {"anthropic", "https://console.anthropic.com/"},
    {"anthropic_guthaben", "https://console.anthropic.com/settings/billing"},
    {"anthropic_schluessel", "https://console.anthropic.com/settings/keys"},
    {"botfather", "https://t.me/BotFather"},
    {"userinfobot", "https://t.me/userinfobot"},
    {"boerse_binance", "https://www.binance.com/"},
    {"boerse_bybit", "https://www.bybit.com/"},
    {"boerse_okx", "https://www.okx.com/"},
    {"boerse_bitget", "https://www.bitget.com/"},
    {"boerse_mexc", "https://www.mexc.com/"},
    {"boerse_kucoin", "https://www.kucoin.com/"},
    {"boerse_gate", "https://www.gate.io/"},
    {"boerse_bingx", "https://bingx.com/"},
    {"boerse_cryptocom", "https://crypto.com/exchange"},
}};

// The result is a view into `s`, so it lives no longer than the caller's text.
std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(kBlank);
  // Without this exit a text of blanks only would reach substr with npos, which throws.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

// Only ASCII letters change, whatever the locale; schemes and the local host names need no more.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "scheme:" at the start, as URLs write it (a letter, then letters, digits, + - .).
std::optional<std::string> scheme_prefix(std::string_view s) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(s[0])) return std::nullopt;
  // The first character is already checked. "MAILTO:x" yields "mailto", "a b:c" nothing;
  // "example.com:8080" yields "example.com", since dots are allowed.
  for (char c : s.substr(1, colon - 1))
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  return lower(s.substr(0, colon));
}

struct UrlHandleFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

// curl allocates the text and the caller owns it, so it is copied and then released with
// curl_free. A part the address does not have comes back as an error code, hence as nothing.
std::optional<std::string> url_part(CURLU* h, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(h, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::expected<std::string, std::string> browser_address(std::string_view text) {
  // The copy also supplies the terminating zero that c_str() needs below; a trimmed view has none
  // at its end.
  const std::string address(trim(text));
  if (address.empty()) return std::unexpected(std::string(kUngueltig));

  std::unique_ptr<CURLU, UrlHandleFree> url(curl_url());
  if (!url) return std::unexpected(std::string(kUngueltig));
  // Schemes curl cannot transfer still parse, so that they can be refused by name further down.
  // Spaces inside the address are accepted and encoded rather than failing the parse.
  const auto parsed = curl_url_set(url.get(), CURLUPART_URL, address.c_str(),
                                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  if (parsed != CURLUE_OK) {
    // An address of another kind (mailto:, javascript:, …) is refused for its
    // scheme, whatever follows it.
    const auto scheme = scheme_prefix(address);
    if (scheme && *scheme != "http" && *scheme != "https") return std::unexpected(std::string(kNurHttps));
    return std::unexpected(std::string(kUngueltig));
  }

  const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  const auto host = url_part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) {
    if (scheme && *scheme != "http" && *scheme != "https") return std::unexpected(std::string(kNurHttps));
    return std::unexpected(std::string(kUngueltig));
  }
  const std::string host_name = lower(*host);
  // The whole host is compared, so "localhost.example.com" is not local. curl keeps the brackets
  // of an IPv6 host, so they belong in the literal.
  const bool local = host_name == "localhost" || host_name == "127.0.0.1" || host_name == "[::1]";
  if (!(lower(*scheme) == "https" || (lower(*scheme) == "http" && local)))
    return std::unexpected(std::string(kNurHttps));

  // Host names compare without case; the normalised form writes them in lower case.
  if (host_name != *host && curl_url_set(url.get(), CURLUPART_HOST, host_name.c_str(), 0) != CURLUE_OK)
    return std::unexpected(std::string(kUngueltig));
  // Rebuilt from the parsed handle, so the browser gets the address as it was checked here, not
  // the raw input.
  auto normalised = url_part(url.get(), CURLUPART_URL);
  if (!normalised) return std::unexpected(std::string(kUngueltig));
  return *normalised;
}

std::expected<void, std::string> open_url(std::string_view address) {
  auto checked = browser_address(address);
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (auto opened = platform::open_in_browser(*checked); !opened)
    return std::unexpected("Browser ließ sich nicht öffnen: " + opened.error());
  return {};
}

std::optional<std::string_view> einrichtung_address(std::string_view ziel) {
  // The answered view points at a literal in the table and stays valid for the whole run.
  for (const auto& [key, address] : kEinrichtungSeiten)
    if (key == ziel) return address;
  return std::nullopt;
}

std::expected<void, std::string> einrichtung_link(std::string_view ziel) {
  const auto address = einrichtung_address(ziel);
  if (!address) return std::unexpected(std::string("Unbekannte Seite"));
  return open_url(*address);
}

void register_window_commands(CommandRegistry& registry) {
  registry.add<"get_app_version">([] { return std::string(kAppVersion); });
  // The window has no protection to switch; the flag is only accepted.
  registry.add<"bildschirm_schuetzen">([](bool /*an*/) {});
  // Takes a key, not an address, so this command opens only pages from the table.
  registry.add<"einrichtung_link">([](const std::string& ziel) { return einrichtung_link(ziel); });
  registry.add<"app_neustart">([](App& app) { app_neustart(app); });
}

}  // namespace korvex
