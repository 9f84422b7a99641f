#pragma once
// What the page hands the archive to save: a name, the key figures for the
// comparison table and the whole analysis as a package text.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::scan_archiv {

struct ArchivEingang {
  static constexpr std::string_view kRecordName = "ArchivEingang";

  std::string name;
  std::optional<std::string> symbol;
  std::optional<std::string> timeframe;
  std::optional<std::string> von;
  std::optional<std::string> bis;
  std::optional<double> rendite;
  std::optional<double> profit_factor;
  std::optional<std::int64_t> trades;
  std::optional<double> exkursion;
  std::optional<double> max_hebel;
  std::optional<double> endkapital;
  std::string paket;

  // An object (other members ignored, none given twice) or an array of
  // exactly the twelve values in declared order; `trades` only as a whole
  // number within 64 bits.
  static std::expected<ArchivEingang, std::string> read(const nlohmann::json& value);
};

}  // namespace korvex::scan_archiv
