/*
 * Holds a compile-time table of service, environment variable and default address, and builds
 * ServiceUrls objects from it. `from` starts with the defaults and overwrites an entry when the
 * lookup supplies an address that passes the check. `service_urls` does this once against the real
 * environment and keeps the result for the life of the process. The table and the addresses inside
 * ServiceUrls are both indexed by the enum's number, so row order matters.
 */
#include "platform/service_urls.hpp"

#include <cstdlib>
#include <utility>

#include "app/logging.hpp"

// The maker's own hosts come from the build (CMake cache values); an
// unconfigured build keeps a placeholder on the reserved .invalid domain, so
// its requests fail visibly instead of reaching a stranger.
#ifndef KORVEX_UPDATES_URL
#define KORVEX_UPDATES_URL "https://updates.korvex-core.invalid"
#endif
#ifndef KORVEX_SIGNAL_A_URL
#define KORVEX_SIGNAL_A_URL "https://signal-a.korvex-core.invalid"
#endif
#ifndef KORVEX_SIGNAL_B_URL
#define KORVEX_SIGNAL_B_URL "https://signal-b.korvex-core.invalid"
#endif
#ifndef KORVEX_SCAN_URL
#define KORVEX_SCAN_URL "https://scan.korvex-core.invalid"
#endif

namespace korvex::platform {

namespace {

// The rows hold string views, so the KORVEX_*_URL macros must expand to string literals.
// kServiceCount is derived from `databento`; a service added after it would not be counted unless
// that constant moves too.
constexpr std::array<ServiceEntry, kServiceCount> kTable = {{
    {Service::hyperliquid, "KORVEX_URL_HYPERLIQUID", "https://api.hyperliquid.xyz"},
    {Service::hyperliquid_test, "KORVEX_URL_HYPERLIQUID_TEST", "https://api.hyperliquid-testnet.xyz"},
    {Service::hyperliquid_app, "KORVEX_URL_HYPERLIQUID_APP", "https://app.hyperliquid.xyz"},
    {Service::binance, "KORVEX_URL_BINANCE", "https://fapi.binance.com"},
    {Service::bingx, "KORVEX_URL_BINGX", "https://open-api.bingx.com"},
    {Service::bitget, "KORVEX_URL_BITGET", "https://api.bitget.com"},
    {Service::bybit, "KORVEX_URL_BYBIT", "https://api.bybit.com"},
    {Service::cryptocom, "KORVEX_URL_CRYPTOCOM", "https://api.crypto.com"},
    {Service::gate, "KORVEX_URL_GATE", "https://api.gateio.ws"},
    {Service::kucoin, "KORVEX_URL_KUCOIN", "https://api-futures.kucoin.com"},
    {Service::mexc, "KORVEX_URL_MEXC", "https://contract.mexc.com"},
    {Service::okx, "KORVEX_URL_OKX", "https://www.okx.com"},
    {Service::telegram, "KORVEX_URL_TELEGRAM", "https://api.telegram.org"},
    {Service::anthropic, "KORVEX_URL_ANTHROPIC", "https://api.anthropic.com"},
    {Service::updates, "KORVEX_URL_UPDATES", KORVEX_UPDATES_URL},
    {Service::signal_a, "KORVEX_URL_SIGNAL_A", KORVEX_SIGNAL_A_URL},
    {Service::signal_b, "KORVEX_URL_SIGNAL_B", KORVEX_SIGNAL_B_URL},
    {Service::scan, "KORVEX_URL_SCAN", KORVEX_SCAN_URL},
    {Service::yahoo, "KORVEX_URL_YAHOO", "https://query1.finance.yahoo.com"},
    {Service::fmp, "KORVEX_URL_FMP", "https://financialmodelingprep.com"},
    {Service::fred, "KORVEX_URL_FRED", "https://api.stlouisfed.org"},
    {Service::databento, "KORVEX_URL_DATABENTO", "https://hist.databento.com"},
}};

// Catches swapped rows and also a forgotten one: the array then ends in a zero-initialised row
// whose service is 0 instead of its own index.
constexpr bool table_in_order() {
  for (std::size_t i = 0; i < kTable.size(); ++i)
    if (static_cast<std::size_t>(kTable[i].service) != i) return false;
  return true;
}
static_assert(table_in_order(), "service table rows follow the enum");

// Folds `text` but not `prefix`, so the prefix must already be lower case. ASCII letters are
// folded by hand, independent of the locale.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// An address with something after the scheme, or nothing.
std::optional<std::string> accepted_address(std::string value) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!starts_with_ignoring_case(value, scheme)) continue;
    while (value.size() > scheme.size() && value.back() == '/') value.pop_back();
    if (value.size() == scheme.size() || value[scheme.size()] == '/') return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace

const std::array<ServiceEntry, kServiceCount>& service_table() { return kTable; }

ServiceUrls ServiceUrls::defaults() {
  ServiceUrls urls;
  for (const auto& entry : kTable) urls.urls_[static_cast<std::size_t>(entry.service)] = entry.default_url;
  return urls;
}

ServiceUrls ServiceUrls::from(const Lookup& lookup) {
  ServiceUrls urls = defaults();
  auto logger = log::get(log::kLib);
  for (const auto& entry : kTable) {
    auto value = lookup(entry.seam);
    // A variable set to the empty string counts as unset and causes no warning.
    if (!value || value->empty()) continue;
    auto address = accepted_address(*value);
    if (!address) {
      logger->warn("{} „{}“ ist keine http- oder https-Adresse; es bleibt {}", entry.seam, *value,
                   entry.default_url);
      continue;
    }
    logger->warn("{} gesetzt: {} statt {} (nur für Tests)", entry.seam, *address, entry.default_url);
    // Moves the address out, so it has to follow the log line that still prints it.
    urls.urls_[static_cast<std::size_t>(entry.service)] = std::move(*address);
  }
  return urls;
}

// Stores the address as given, without the check and slash trimming that `from` applies; the
// caller passes it without a trailing slash.
ServiceUrls ServiceUrls::with(Service service, std::string url) const {
  ServiceUrls copy = *this;
  copy.urls_[static_cast<std::size_t>(service)] = std::move(url);
  return copy;
}

const ServiceUrls& service_urls() {
  // A function-local static is initialised once, even with several threads calling, so later
  // changes to the environment have no effect.
  static const ServiceUrls urls = ServiceUrls::from([](std::string_view variable) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise; the result is copied
    // because a later environment change may invalidate the pointer.
    const char* value = std::getenv(std::string(variable).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
  return urls;
}

}  // namespace korvex::platform
