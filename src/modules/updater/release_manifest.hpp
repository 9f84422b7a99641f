#pragma once
// The release manifest of the update server: `version`, optional `notes` and
// `pub_date`, and either `platforms` (platform key → `url` and `signature`)
// or one `url` and `signature` at the top for a single package.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "modules/updater/semver.hpp"

namespace korvex::updater {

struct PackageEntry {
  std::string url;
  std::string signature;  // Base64 of the raw signature
};

struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // as written, after its check
  // Exactly one of the two forms.
  std::optional<std::map<std::string, PackageEntry, std::less<>>> platforms;
  std::optional<PackageEntry> single;

  // The package for `key`: the single one, or the entry of that platform.
  const PackageEntry* package_for(std::string_view key) const;
};

// The manifest read from the reply's bytes (a repeated member refused), or
// the reader's English text: "the `url` field was not set on the updater
// response", "invalid value for `pub_date`: …" and the like.
std::expected<ReleaseManifest, std::string> read_release_manifest(std::string_view bytes);

// Whether `text` is a date-time as RFC 3339 writes it
// (2026-12-17T09:30:00Z, fractions and a ±hh:mm offset allowed); the fault
// found otherwise.
std::expected<void, std::string> check_rfc3339(std::string_view text);

}  // namespace korvex::updater
