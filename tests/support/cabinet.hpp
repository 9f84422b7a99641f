#pragma once
// Cabinets built for the tests with Debian's `gcab`: the given files, by
// their paths relative to a folder (stored as `a\b`), stored or MSZIP.
#include <filesystem>
#include <map>
#include <string>

namespace korvex::test {

enum class CabKompression { keine, mszip };

// Writes `files` (relative path with '/' → bytes) below `work`, packs them
// and answers the cabinet's bytes. Throws with gcab's output when it fails.
std::string build_cabinet(const std::filesystem::path& work, const std::map<std::string, std::string>& files,
                          CabKompression kompression);

// `cabinet` with the one stored name `from` replaced by `to` (same length).
std::string rename_entry(std::string cabinet, const std::string& from, const std::string& to);

}  // namespace korvex::test
