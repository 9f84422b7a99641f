#pragma once
// Coin logos for the page, as SVG text: downloaded once from the Hyperliquid
// web app's coin images and kept in the folder `logos` of the data folder. A
// coin without a usable logo gets an empty marker file that holds off further
// downloads for a week.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace korvex::muenz_logo {

inline constexpr std::string_view kLogTarget = "korvex_core_lib::modules::muenz_logo";
inline constexpr std::size_t kMaxLogoBytes = 200'000;
inline constexpr std::size_t kMaxCoinBytes = 20;

// Whether `text` is a logo worth keeping: at most 200,000 bytes; after the
// leading white space (and then one UTF-8 byte-order mark) it begins with
// "<svg", or with "<?xml" and holds "<svg" further on.
bool is_svg_text(std::string_view text);

// The data folder's "logos", created with its parents; nothing when the data
// folder is unknown or the folder cannot be made.
std::optional<std::filesystem::path> logos_folder(const App& app);

struct LogoSettings {
  std::string app_url;  // the web app's base address, no trailing slash
  std::chrono::milliseconds limit{10'000};
  std::chrono::seconds marker_blocks_for{604'800};
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// The SVG text of `coin` (trimmed; ASCII letters and digits, at most 20
// bytes, case kept), from its file or downloaded; nothing when there is none.
// Never fails: a download that finds no logo leaves a marker, one that gets no
// answer is logged at info and tried again on the next call.
std::optional<std::string> muenz_logo(const App& app, std::string_view coin);
std::optional<std::string> muenz_logo(const App& app, std::string_view coin, const LogoSettings& settings);

}  // namespace korvex::muenz_logo
