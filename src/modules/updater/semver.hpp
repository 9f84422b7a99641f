#pragma once
// Semantic versions (2.0.0) as release manifests and the build name them:
// MAJOR.MINOR.PATCH, an optional pre-release after "-" and build data after
// "+". Ordering follows the standard: build data is ignored, a pre-release
// comes before its release, pre-release identifiers compare numerically when
// both are numbers, else by their bytes, and a numeric one sorts first.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers, empty for a release
  std::string build;

  std::string text() const;
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

// The version, or an English text naming the fault.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace korvex::updater
