#pragma once
// trade_history.json in the data folder: a list of trades kept by hand or by
// another tool. The application only reads it, as found; no file is an empty
// history.
#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace korvex {
class App;
}

namespace korvex::bot_handel {

inline constexpr std::string_view kTradeHistoryFileName = "trade_history.json";

struct TradeEntry {
  std::string id;
  std::string timestamp;
  std::string symbol;
  std::string direction;
  double size = 0;
  double price = 0;
  std::string type;
  std::string source;
  std::string note;  // "" when absent
};

void to_json(nlohmann::ordered_json& out, const TradeEntry& entry);

// One entry as an object or an array of its members in order; other members are dropped.
std::expected<TradeEntry, std::string> read_trade_entry(const nlohmann::json& value);

// The file's path, after creating the data folder when it is missing.
std::expected<std::filesystem::path, std::string> trade_history_path(const App& app);

// The file's entries in file order: [] when there is no file or only blanks.
std::expected<std::vector<TradeEntry>, std::string> read_trade_history(const std::filesystem::path& path);

std::expected<std::vector<TradeEntry>, std::string> get_trade_history(const App& app);

}  // namespace korvex::bot_handel
