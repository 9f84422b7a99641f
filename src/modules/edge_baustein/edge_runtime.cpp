/*
 * Decides at start whether this process uses the runtime in the data folder, and reports its state
 * later. pin_edge_runtime hands the real environment and credential store to pin_decision, which
 * takes both as functions and changes nothing itself; only a returned Pin leads to the variables
 * and the `pinned` flag being set. Readiness is read from disk on each question, while the pin is
 * settled once per process.
 */
#include "modules/edge_baustein/edge_runtime.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "app/app.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/digest.hpp"
#include "platform/process_environment.hpp"

namespace korvex::edge_baustein {

namespace {

std::atomic<bool> pinned{false};

// The error_code overload does not throw on a file system error; an entry whose status cannot be
// read counts as absent.
bool answers_metadata(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::optional<std::filesystem::path> edge_runtime_dir(const std::expected<std::filesystem::path, std::string>& data_dir) {
  if (!data_dir) return std::nullopt;
  return *data_dir / "edge-152";
}

bool edge_runtime_ready(const std::filesystem::path& runtime_dir) {
  if (!answers_metadata(runtime_dir / kMarker)) return false;
  return edge_executable_present(runtime_dir);
}

bool edge_executable_present(const std::filesystem::path& runtime_dir) {
  return answers_metadata(runtime_dir / kUnterordner / kProgramm);
}

std::expected<std::string, std::string> file_sha256_hex(const std::filesystem::path& runtime_dir) {
  const auto path = runtime_dir / kUnterordner / kProgramm;
  // Plain reads: a folder or an unreadable file in the executable's place is
  // an error text here, never an exception (this also runs at start).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()).message());
  std::string bytes;
  // 64 KiB per read; the pieces are gathered in `bytes` because the digest is taken over the whole
  // content at once.
  char piece[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, piece, sizeof piece);
    // A signal interrupted the read before any byte arrived: just ask again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved before close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(std::error_code(error, std::system_category()).message());
    }
    // End of file. An empty file ends here at once and yields the digest of empty input, not an
    // error.
    if (got == 0) break;
    bytes.append(piece, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return platform::hex_lower(platform::sha256(bytes));
}

std::optional<Pin> pin_decision(const std::expected<std::filesystem::path, std::string>& data_dir,
                                const VariableLookup& present, const CredentialReader& read) {
  // A folder chosen from outside always wins.
  if (present(kFolderVariable)) return std::nullopt;
  const auto dir = edge_runtime_dir(data_dir);
  // The cheap checks come first; the executable is hashed only when marker, executable and stored
  // digest are all there.
  if (!dir || !edge_runtime_ready(*dir)) return std::nullopt;
  auto stored = read(kDigestKey);
  // Two layers: a failed read of the store, and a store without this key. Both mean no pin.
  if (!stored || !*stored) return std::nullopt;
  auto computed = file_sha256_hex(*dir);
  if (!computed) return std::nullopt;
  // Byte for byte: no trimming, no case folding.
  if (**stored != *computed) return std::nullopt;
  return Pin{*dir / kUnterordner, *dir / "profil"};
}

void pin_edge_runtime(const std::expected<std::filesystem::path, std::string>& data_dir) {
  // A variable set to an empty value still counts as present, since getenv then returns a non-null
  // pointer.
  auto pin = pin_decision(
      data_dir, [](const char* name) { return std::getenv(name) != nullptr; },
      [](std::string_view key) { return credential_store::read_credential(key); });
  if (!pin) return;
  platform::set_for_this_process(kFolderVariable, pin->folder.string());
  platform::set_for_this_process(kProfileVariable, pin->profile.string());
  pinned.store(true);
}

bool edge_pinned() { return pinned.load(); }

void to_json(nlohmann::ordered_json& out, const EdgeStand& stand) {
  out = nlohmann::ordered_json::object();
  out["moeglich"] = stand.moeglich;
  out["angeheftet"] = stand.angeheftet;
  out["geladen"] = stand.geladen;
  out["bytes"] = stand.bytes;
}

// `geladen` and `angeheftet` can differ: after an installation in a running process the first is
// true while the second stays false until a later start pins the runtime. `moeglich` keeps its
// default.
EdgeStand edge_stand(const App& app, std::uint64_t bytes) {
  EdgeStand stand;
  stand.bytes = bytes;
  stand.angeheftet = edge_pinned();
  if (auto dir = edge_runtime_dir(app.data_dir())) stand.geladen = edge_runtime_ready(*dir);
  return stand;
}

}  // namespace korvex::edge_baustein
