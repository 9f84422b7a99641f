/*
 * Turns the bytes of a reply into a ReleaseManifest and stops at the first fault with its text.
 * The order is strict JSON, then version, notes and pub_date, then the packages: a platforms
 * member that is present and not null decides for the map, and the url and signature at the top
 * are then not read. package_for later answers from whichever form was filled.
 */
#include "modules/updater/release_manifest.hpp"

#include "app/argument_reader.hpp"
#include "app/strict_json.hpp"

namespace korvex::updater {

namespace {

using Json = nlohmann::json;

// Keeps three cases apart: an absent member gives an empty string with present false, a member of
// another type gives an error, a string gives its text. Callers test the error first and present
// second, since an absent member also returns a value. A null counts as a wrong type here, unlike
// for notes and pub_date.
std::expected<std::string, std::string> text_member(const Json& object, std::string_view key, bool& present) {
  present = false;
  auto found = object.find(std::string(key));
  if (found == object.end()) return std::string();
  present = true;
  if (!found->is_string()) return std::unexpected(invalid_type(*found, "a string"));
  return found->get<std::string>();
}

// Both members are required, and url is tested completely before signature is read because the two
// share the one present flag. Other members of the entry are ignored.
std::expected<PackageEntry, std::string> read_entry(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct ReleaseManifestPlatform"));
  PackageEntry entry;
  bool present = false;
  auto url = text_member(value, "url", present);
  if (!url) return std::unexpected(url.error());
  if (!present) return std::unexpected(strict_json::missing_field("url"));
  auto signature = text_member(value, "signature", present);
  if (!signature) return std::unexpected(signature.error());
  if (!present) return std::unexpected(strict_json::missing_field("signature"));
  entry.url = std::move(*url);
  entry.signature = std::move(*signature);
  return entry;
}

// The bound is tested before any character is read, so a short text is a plain false: in "2026-1"
// the month would need characters 5 and 6, but the text ends after 5.
bool digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The range must have passed digits() before, as nothing is checked here. At most four digits are
// read in this file, far from the limit of int.
int value_of(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// 2024 and 2000 are leap years, 1900 is not.
bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

// A single package answers for any key. The pointer leads into this manifest, so it holds only
// while the manifest lives and its packages stay unchanged; null means that the map lacks the key
// or that neither form is set.
const PackageEntry* ReleaseManifest::package_for(std::string_view key) const {
  if (single) return &*single;
  if (!platforms) return nullptr;
  auto found = platforms->find(key);
  return found == platforms->end() ? nullptr : &found->second;
}

// Works on fixed positions: year at 0, month at 5, day at 8, hour at 11, minute at 14, second at
// 17. The shape up to the seconds is checked before any number is read, so value_of meets digits
// only. From position 19 on the length varies, and `at` walks over the fraction and the offset.
std::expected<void, std::string> check_rfc3339(std::string_view t) {
  auto fail = [](std::string what) { return std::unexpected(std::move(what)); };
  if (!digits(t, 0, 4) || t.size() < 5 || t[4] != '-') return fail("the 'year' component could not be parsed");
  if (!digits(t, 5, 2) || t.size() < 8 || t[7] != '-') return fail("the 'month' component could not be parsed");
  if (!digits(t, 8, 2)) return fail("the 'day' component could not be parsed");
  if (t.size() < 11 || (t[10] != 'T' && t[10] != 't')) return fail("a character literal was not valid");
  if (!digits(t, 11, 2) || t.size() < 14 || t[13] != ':') return fail("the 'hour' component could not be parsed");
  if (!digits(t, 14, 2) || t.size() < 17 || t[16] != ':') return fail("the 'minute' component could not be parsed");
  if (!digits(t, 17, 2)) return fail("the 'second' component could not be parsed");
  const int year = value_of(t, 0, 4), month = value_of(t, 5, 2), day = value_of(t, 8, 2);
  if (month < 1 || month > 12) return fail("the 'month' component was not in range");
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month was held to 1 to 12 just above, which keeps the index inside the table. February
  // 2024 gives 28 + 1 = 29 days, February 2026 gives 28.
  const int days = kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0);
  if (day < 1 || day > days) return fail("the 'day' component was not in range");
  if (value_of(t, 11, 2) > 23) return fail("the 'hour' component was not in range");
  if (value_of(t, 14, 2) > 59) return fail("the 'minute' component was not in range");
  // 60 is let through for a leap second, at whatever time of day it is written.
  if (value_of(t, 17, 2) > 60) return fail("the 'second' component was not in range");
  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    std::size_t end = at + 1;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
    // A dot needs at least one digit after it: "09:30:00.Z" is refused, and the number of digits
    // has no upper limit.
    if (end == at + 1) return fail("the 'subsecond' component could not be parsed");
    at = end;
  }
  if (at >= t.size()) return fail("the 'offset hour' component could not be parsed");
  if (t[at] == 'Z' || t[at] == 'z') {
    ++at;
  } else if (t[at] == '+' || t[at] == '-') {
    // For "+02:00" at position 19 the hours are at 20 and 21, the colon at 22 and the minutes at
    // 23 and 24; adding 6 then puts `at` on 25, the end of a text without a fraction.
    if (!digits(t, at + 1, 2) || at + 3 >= t.size() || t[at + 3] != ':' || !digits(t, at + 4, 2))
      return fail("the 'offset hour' component could not be parsed");
    if (value_of(t, at + 1, 2) > 23 || value_of(t, at + 4, 2) > 59) return fail("the 'offset hour' component was not in range");
    at += 6;
  } else {
    return fail("the 'offset hour' component could not be parsed");
  }
  // Without this test a valid start would carry anything behind it, such as "2026-12-17T09:30:00Z
  // tomorrow".
  if (at != t.size()) return fail("unexpected trailing characters; the end of input was expected");
  return {};
}

std::expected<ReleaseManifest, std::string> read_release_manifest(std::string_view bytes) {
  auto parsed = strict_json::parse(bytes);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& value = *parsed;
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct RemoteRelease"));

  ReleaseManifest manifest;
  bool present = false;
  auto version = text_member(value, "version", present);
  if (!version) return std::unexpected(version.error());
  if (!present) return std::unexpected(strict_json::missing_field("version"));

  // A null counts as absent and leaves the optional empty; any other type than a string fails the
  // whole manifest.
  if (auto notes = value.find("notes"); notes != value.end() && !notes->is_null()) {
    if (!notes->is_string()) return std::unexpected(invalid_type(*notes, "a string"));
    manifest.notes = notes->get<std::string>();
  }
  if (auto date = value.find("pub_date"); date != value.end() && !date->is_null()) {
    if (!date->is_string()) return std::unexpected(invalid_type(*date, "a string"));
    const auto text = date->get<std::string>();
    if (auto checked = check_rfc3339(text); !checked)
      return std::unexpected("invalid value for `pub_date`: " + checked.error());
    manifest.pub_date = text;
  }

  // A leading "v" is allowed, as release tags are often written.
  std::string_view version_text = *version;
  while (!version_text.empty() && version_text.front() == 'v') version_text.remove_prefix(1);
  // Each "v" in front is gone by now, so "v1.4.0" is read as 1.4.0. A text of nothing but "v"
  // arrives empty and is refused by the parser.
  auto semver = parse_semver(version_text);
  if (!semver) return std::unexpected(semver.error());
  manifest.version = std::move(*semver);

  // An empty object still chooses this form: the manifest is read without error, and package_for
  // then finds nothing for any key.
  if (auto platforms = value.find("platforms"); platforms != value.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return std::unexpected(invalid_type(*platforms, "a map"));
    // The transparent std::less<> lets package_for search with a string_view without building a
    // string.
    std::map<std::string, PackageEntry, std::less<>> entries;
    for (const auto& [key, entry] : platforms->items()) {
      auto read = read_entry(entry);
      if (!read) return std::unexpected(read.error());
      entries.emplace(key, std::move(*read));
    }
    manifest.platforms = std::move(entries);
    // Returning here leaves single unset, which keeps the two forms exclusive.
    return manifest;
  }
  auto url = text_member(value, "url", present);
  if (!url) return std::unexpected(url.error());
  // Reached only without a platforms map, so a manifest with neither form is reported as lacking
  // `url`.
  if (!present) return std::unexpected("the `url` field was not set on the updater response");
  auto signature = text_member(value, "signature", present);
  if (!signature) return std::unexpected(signature.error());
  if (!present) return std::unexpected("the `signature` field was not set on the updater response");
  manifest.single = PackageEntry{std::move(*url), std::move(*signature)};
  return manifest;
}

}  // namespace korvex::updater
