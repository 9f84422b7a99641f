#pragma once
// The trader's market choice for the briefing, kept under `markets` in the
// store file briefing.json.
#include <nlohmann/json.hpp>

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {
class App;
}

namespace korvex::briefing {

inline constexpr std::string_view kStoreFile = "briefing.json";
inline constexpr std::string_view kMarketsKey = "markets";

struct MarketGroup {
  static constexpr std::string_view kRecordName = "MarketGroup";
  bool enabled = false;
  std::vector<std::string> symbols;
  bool operator==(const MarketGroup&) const = default;
  // Both members required, any other ignored; object or array form.
  static std::expected<MarketGroup, std::string> read(const nlohmann::json& value);
};

struct MarketConfig {
  static constexpr std::string_view kRecordName = "MarketConfig";
  // Any group name is kept; std::string orders by unsigned bytes.
  std::map<std::string, MarketGroup> markets;
  bool operator==(const MarketConfig&) const = default;
  static std::expected<MarketConfig, std::string> read(const nlohmann::json& value);
};

void to_json(nlohmann::ordered_json& out, const MarketGroup& group);
void to_json(nlohmann::ordered_json& out, const MarketConfig& config);

// The choice used whenever no readable stored one exists.
MarketConfig default_market_config();

// The stored choice, or the default when the store, the key or its value is
// missing or unreadable. Logs and writes nothing.
MarketConfig load_market_config(const App& app);

// Stores the whole choice under `markets` and saves the file at once.
std::expected<void, std::string> save_market_config(const App& app, const MarketConfig& markets);

}  // namespace korvex::briefing
