#pragma once
// The fixed web runtime in the data folder: where it lives, when it counts as
// ready, the digest check of its executable and the pin at start that points
// the web view at it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvex {
class App;
}

namespace korvex::edge_baustein {

inline constexpr const char* kUnterordner = "Microsoft.WebView2.FixedVersionRuntime.152.0.4191.62.x64";
inline constexpr const char* kProgramm = "msedgewebview2.exe";
inline constexpr const char* kMarker = "bereit";
inline constexpr const char* kDigestKey = "edge152_exe_sha256";
inline constexpr const char* kFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
inline constexpr const char* kProfileVariable = "WEBVIEW2_USER_DATA_FOLDER";
inline constexpr std::uint64_t kCabBytes = 371'877'369;

// data folder/edge-152; nothing without a data folder. Not created here.
std::optional<std::filesystem::path> edge_runtime_dir(const std::expected<std::filesystem::path, std::string>& data_dir);

// The marker and the executable both exist.
bool edge_runtime_ready(const std::filesystem::path& runtime_dir);

// The executable exists in the runtime subfolder (whatever kind of entry).
bool edge_executable_present(const std::filesystem::path& runtime_dir);

// SHA-256 (lower-case hex) of the executable in the runtime subfolder, or the
// system's text of the read failure.
std::expected<std::string, std::string> file_sha256_hex(const std::filesystem::path& runtime_dir);

using CredentialReader = std::function<std::expected<std::optional<std::string>, std::string>(std::string_view key)>;
using VariableLookup = std::function<bool(const char* name)>;  // present in the environment

struct Pin {
  std::filesystem::path folder;   // the runtime subfolder
  std::filesystem::path profile;  // the runtime folder's `profil`
};

// The pin this process would take, or nothing; changes nothing.
std::optional<Pin> pin_decision(const std::expected<std::filesystem::path, std::string>& data_dir,
                                const VariableLookup& present, const CredentialReader& read);

// Once at start, before any thread of ours: sets both variables for this
// process and marks it pinned when the runtime is ready and its digest matches.
void pin_edge_runtime(const std::expected<std::filesystem::path, std::string>& data_dir);

bool edge_pinned();

struct EdgeStand {
  bool moeglich = true;
  bool angeheftet = false;
  bool geladen = false;
  std::uint64_t bytes = kCabBytes;
};
void to_json(nlohmann::ordered_json& out, const EdgeStand& stand);

// `bytes`: the cabinet's expected size (the build's, or the test seam's).
EdgeStand edge_stand(const App& app, std::uint64_t bytes = kCabBytes);

}  // namespace korvex::edge_baustein
