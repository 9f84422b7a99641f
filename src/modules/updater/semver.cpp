/*
 * Reads, writes and orders semantic versions. parse_semver cuts the text from the back, first the
 * build data, then the pre-release, then the three numbers. Its refusal of leading zeros is what
 * lets the comparison order numeric identifiers by length. Build data is kept for text() but does
 * not count in the ordering, so two versions that are equal under == can print differently.
 */
#include "modules/updater/semver.hpp"

#include <charconv>

namespace korvex::updater {

namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool identifier_chars(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

// With the digits checked first, from_chars can fail only by overflow: 18446744073709551615 is
// read, one more is refused. A lone "0" is fine, "01" is not.
std::expected<std::uint64_t, std::string> number(std::string_view text, std::string_view what) {
  if (!all_digits(text)) return std::unexpected("unexpected character in " + std::string(what) + " version number");
  if (text.size() > 1 && text[0] == '0')
    return std::unexpected("invalid leading zero in " + std::string(what) + " version number");
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size())
    return std::unexpected("value of " + std::string(what) + " version number exceeds u64::MAX");
  return value;
}

// Empty parts are kept, and callers rely on it: "a..b" gives three parts, and the empty one then
// fails its check. An empty text gives one empty part. The views point into text and must not
// outlive it.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the final part, which no separator ends, is
  // stored too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == at) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Numbers are compared as text, so their length has no limit: "9" sorts before "10" because it is
// shorter.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a), b_num = all_digits(b);
  if (a_num && b_num) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a.compare(b) <=> 0;
  }
  // Just one of the two is a number here, and that one sorts first: "1" before "alpha".
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::string SemVer::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // The identifiers "rc" and "1" become "-rc.1".
  for (std::size_t i = 0; i < pre.size(); ++i) out += (i == 0 ? "-" : ".") + pre[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Only one side has a pre-release here, so 1.0.0 is larger than 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  // All shared identifiers are equal, so the longer list wins: 1.0.0-rc comes before 1.0.0-rc.1.
  // Two releases both have size 0 and are equal.
  return a.pre.size() <=> b.pre.size();
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  if (text.empty()) return std::unexpected("empty string, expected a semver version");
  std::string_view core = text;
  std::string_view build, pre;
  bool has_pre = false;
  // The plus is cut before the dash because build data may contain dashes: in "1.0.0+a-b" the dash
  // must not start a pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    for (auto part : split(build, '.'))
      if (!identifier_chars(part)) return std::unexpected("invalid build metadata");
  }
  // Only the first dash separates; in "1.0.0-x-y" the identifier is "x-y".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
    for (auto part : split(pre, '.')) {
      if (!identifier_chars(part)) return std::unexpected("invalid pre-release identifier");
      // Applies to purely numeric identifiers: "01" is refused, "0" and "01a" pass. Build data has
      // no such rule, so "+001" is accepted.
      if (all_digits(part) && part.size() > 1 && part[0] == '0')
        return std::unexpected("invalid leading zero in pre-release identifier");
    }
  }
  const auto numbers = split(core, '.');
  if (numbers.size() != 3) return std::unexpected("unexpected end of input while parsing version number");
  SemVer version;
  auto major = number(numbers[0], "major");
  if (!major) return std::unexpected(major.error());
  auto minor = number(numbers[1], "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = number(numbers[2], "patch");
  if (!patch) return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  if (has_pre)
    for (auto part : split(pre, '.')) version.pre.emplace_back(part);
  version.build = std::string(build);
  return version;
}

}  // namespace korvex::updater
