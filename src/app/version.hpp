#pragma once
#include <string_view>

namespace korvex {

// The build's identity: the identifier names the data folder, the version is
// what the start entry and `get_app_version` report.
inline constexpr std::string_view kAppIdentifier = "com.korvex.core.b";
inline constexpr std::string_view kAppVersion = KORVEX_VERSION;
inline constexpr std::string_view kAppTitle = "Korvex·Core";

}  // namespace korvex
