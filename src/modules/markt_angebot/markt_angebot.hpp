#pragma once
// Which of the ten exchanges list a market as a perpetual, and in which quote
// currencies, from the maker's market list. The list is fetched from the
// update server and kept in memory for a while; a stale one is never used.
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/poison_mutex.hpp"

namespace korvex::markt_angebot {

using Json = nlohmann::ordered_json;  // keys keep their order, also on the wire

struct Boerse {
  std::string_view id;
  std::string_view name;  // as the page shows it
};

// The exchanges of the answer, in its order.
inline constexpr std::array<Boerse, 10> kBoersen = {{
    {"binance", "Binance"},
    {"bybit", "Bybit"},
    {"bitget", "Bitget"},
    {"okx", "OKX"},
    {"mexc", "MEXC"},
    {"gate", "Gate"},
    {"bingx", "BingX"},
    {"kucoin", "KuCoin"},
    {"cryptocom", "Crypto.com"},
    {"hyperliquid", "Hyperliquid"},
}};

inline constexpr std::string_view kMaerktePath = "/updates/maerkte.json";
inline constexpr std::string_view kInvalidSymbol = "Kein gültiges Symbol angegeben.";

// The answer for the canonical `symbol` from the market list `document`:
// {basis, stand, boersen: ten {id, name, bekannt, gefuehrt, symbol,
// waehrungen}}. Oddly shaped parts of the document count as missing. Pure.
Json markt_angebot_bauen(const Json& document, std::string_view symbol);

class MarktAngebot {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  struct Settings {
    std::string updates_url;  // the update server's base address, no trailing slash
    std::chrono::milliseconds limit{12'000};
    std::chrono::seconds fresh_for{1800};  // a list this old is fetched anew
    Clock clock = [] { return std::chrono::steady_clock::now(); };
  };

  explicit MarktAngebot(Settings settings);
  MarktAngebot(const MarktAngebot&) = delete;
  MarktAngebot& operator=(const MarktAngebot&) = delete;

  // The answer for `symbol` as typed, or an error text: the symbol refused,
  // the cache's lock poisoned, or the list could not be fetched (the client's
  // text, "HTTP-Status …", or the parser's text). Blocks while fetching.
  std::expected<Json, std::string> abfragen(std::string_view symbol);

 private:
  struct Slot {
    std::shared_ptr<const Json> document;  // shared with callers, never changed
    std::chrono::steady_clock::time_point stored;
  };

  std::expected<std::shared_ptr<const Json>, std::string> fresh_document();
  std::expected<Json, std::string> fetch() const;

  Settings settings_;
  PoisonMutex<std::optional<Slot>> slot_{std::nullopt};
};

// The process's one cache, on the update server of the service table.
MarktAngebot& markt_angebot_cache();

// The page's command: `abfragen` on the process's cache.
std::expected<Json, std::string> markt_angebot(std::string_view symbol);

}  // namespace korvex::markt_angebot
