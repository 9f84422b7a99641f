#pragma once
// The probe of the maker's signal service: a POST without credentials to
// "/v1/signal" on each of the two build-fixed hosts. A live host refuses it
// with status 403 and its refusal marker in the body; only that counts as
// an answer, so a stray server or a captive portal does not.
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::connection_monitor {

// The word the signal service puts into its refusal of a request without credentials.
inline constexpr std::string_view kSignalRefusalMarker = "zirpel_abgelehnt";
inline constexpr std::string_view kSignalPath = "/v1/signal";
inline constexpr std::string_view kSignalProbeBody = R"({"einstellung":""})";

// A state of the status bar with its detail ("2/3"), or null.
struct CheckState {
  std::string state;
  std::optional<std::string> detail;

  bool operator==(const CheckState&) const = default;
};

struct SignalProbeSettings {
  std::array<std::string, 2> hosts;  // base addresses, first and second host
  std::chrono::milliseconds limit{8'000};
  // Trusted besides the compiled-in anchors (KORVEX_CA_FILE by default).
  std::optional<std::filesystem::path> extra_anchor;

  // The hosts behind KORVEX_URL_SIGNAL_A and KORVEX_URL_SIGNAL_B.
  static SignalProbeSettings standard();
};

// The host's base address without its trailing "/" and the probe path.
std::string signal_probe_url(std::string_view base_url);

// True when the host refuses the probe with 403 and the marker.
bool signal_host_answers(std::string_view base_url, const SignalProbeSettings& settings);

// Both hosts, one after the other: "ok" 2/2, "warn" 1/2, "error" 0/2.
CheckState check_signal_service(const SignalProbeSettings& settings);

}  // namespace korvex::connection_monitor
