#pragma once
// Whether the operating system lets applications use the microphone. Windows
// keeps the consent per hive (HKLM, HKCU) and is asked with its `reg` tool;
// Linux has no such store, so this platform reports the consent as granted.
#include <optional>
#include <string>
#include <string_view>

namespace korvex::platform {

class ConsentSource {
 public:
  virtual ~ConsentSource() = default;
  // The consent tool's standard output for `hive`; nothing when the tool
  // cannot be started.
  virtual std::optional<std::string> query(std::string_view hive) = 0;
};

// This platform's answer: granted, no tool run.
class GrantedConsent final : public ConsentSource {
 public:
  std::optional<std::string> query(std::string_view) override { return std::string(); }
};

}  // namespace korvex::platform
