#pragma once
// The base addresses of every outside service, without a trailing slash. Each
// has a built-in default and a test seam KORVEX_URL_<NAME> that is read once,
// before any thread runs, and logged at warn when it takes effect. The page
// never reaches them.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::platform {

enum class Service : std::size_t {
  hyperliquid,       // main-net API (/info, /exchange)
  hyperliquid_test,  // test-net API
  hyperliquid_app,   // web app (/coins/<NAME>.svg)
  binance,
  bingx,
  bitget,
  bybit,
  cryptocom,
  gate,
  kucoin,
  mexc,
  okx,
  telegram,
  anthropic,
  updates,   // the maker's update server
  signal_a,  // the maker's two signal hosts
  signal_b,
  scan,      // the maker's scan service
  // The morning briefing's market-data services.
  yahoo,
  fmp,
  fred,
  databento,
};
inline constexpr std::size_t kServiceCount = static_cast<std::size_t>(Service::databento) + 1;

struct ServiceEntry {
  Service service;
  std::string_view seam;         // the environment variable
  std::string_view default_url;  // scheme and host, no trailing slash
};

// Every service with its seam and default, in declaration order.
const std::array<ServiceEntry, kServiceCount>& service_table();

class ServiceUrls {
 public:
  // The value of an environment variable, nothing when unset.
  using Lookup = std::function<std::optional<std::string>(std::string_view variable)>;

  // The built-in defaults.
  static ServiceUrls defaults();
  // The defaults with every seam that `lookup` answers applied: an http:// or
  // https:// address replaces its default (trailing slashes dropped) and is
  // logged at warn; any other value is ignored with a warning. Each seam is
  // logged here once and never again.
  static ServiceUrls from(const Lookup& lookup);

  const std::string& url(Service service) const { return urls_[static_cast<std::size_t>(service)]; }
  // A copy with one address replaced (tests point a service at a fake).
  ServiceUrls with(Service service, std::string url) const;

 private:
  std::array<std::string, kServiceCount> urls_;
};

// The process's table, from the environment on first use. `run` calls it
// before the first thread starts, so the environment is read exactly once.
const ServiceUrls& service_urls();

}  // namespace korvex::platform
