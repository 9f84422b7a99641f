#pragma once
// The one way to the maker's scan service (Korvex·Scan): one JSON object
// posted to one path, answered by the whole reply object or one German text
// for the trader. Callers never see HTTP.
#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace korvex::scan_dienst {

using Json = nlohmann::ordered_json;  // bodies and replies keep their member order

inline constexpr std::string_view kPrefix = "/scan/v1";
inline constexpr std::string_view kNichtErreichbar = "Korvex·Scan ist gerade nicht erreichbar. Bitte gleich noch einmal.";
inline constexpr std::string_view kAbgelehnt = "Korvex·Scan hat abgelehnt.";

// "Korvex·Scan hat unlesbar geantwortet (502 Bad Gateway)."; a code without a
// standard phrase shows "<unknown status code>" after the number.
std::string unlesbar(long status);

// Posts `body` (compact, "Content-Type: application/json" and no other header
// of ours) to `base_url` + "/scan/v1" + `path` with a client built for this
// request alone; `limit` covers connecting, sending, waiting and reading.
// Answers the reply when it is an object whose `ok` is JSON true; otherwise a
// string `text` of the reply (even an empty one), "Korvex·Scan hat
// abgelehnt.", the unreadable-reply text, the not-reachable text, or the
// client builder's own text. Never retries, logs nothing, blocks.
std::expected<Json, std::string> scan_dienst_anfrage(std::string_view base_url, std::string_view path, Json body,
                                                      std::chrono::seconds limit);

// The scan service's base address of this process (the KORVEX_URL_SCAN seam
// or the built-in default).
const std::string& scan_basis();

// A job id of the service: "s" and 24 hexadecimal digits (either case).
bool lauf_id_pruefen(std::string_view lauf);

}  // namespace korvex::scan_dienst
