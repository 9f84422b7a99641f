#pragma once
// Browser mode hands its port and token to the process that replaces it on a
// restart, so the open page (its cookie, its address) keeps working. The hand-
// over is a 0600 file in the data folder, read and deleted by the new process;
// it is accepted only by the same process id (a restart keeps the id), so a
// stale file never leaks into a later, unrelated start.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace korvex::shell {

inline constexpr const char* kHandoverFile = "neustart-uebergabe.json";

struct Handover {
  std::uint16_t port = 0;
  std::string token;
};

std::expected<void, std::string> write_handover(const std::filesystem::path& data_dir, const Handover& handover);

// Reads and deletes the file; nothing when absent, foreign, unsafe or unreadable.
std::optional<Handover> take_handover(const std::filesystem::path& data_dir);

}  // namespace korvex::shell
