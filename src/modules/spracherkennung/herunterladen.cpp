/*
 * Fetches a file over HTTP into a part file and gives it the target's name only once it is
 * complete and verified. The HTTP client drives the work through two callbacks: the head callback
 * opens the part file, the piece callback writes, hashes and counts, and both leave a disk error
 * in a shared variable that is looked at once the request returns. After that the order is fixed:
 * flush and close, compare size and digest, rename, last progress event. A failure on the way
 * destroys the part file object, which deletes what was written.
 */
#include "modules/spracherkennung/herunterladen.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include "app/app.hpp"
#include "platform/digest.hpp"
#include "platform/http_client.hpp"

namespace korvex::spracherkennung {

namespace {

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Lets the unique_ptr free the OpenSSL context on every return path.
struct DigestDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The open part file: closed, and removed unless kept, when it goes.
class PartFile {
 public:
  explicit PartFile(std::filesystem::path path) : path_(std::move(path)) {}
  // The error-code form of remove keeps a file system error from throwing out of the destructor; a
  // file that could not be created is simply not there to remove.
  ~PartFile() {
    close_fd();
    if (!kept_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  // A copy would close the same descriptor twice and delete the file under the other object.
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  std::optional<std::string> create() {
    // O_TRUNC empties a leftover from an interrupted run, which is needed because digest and byte
    // count start at zero too.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return system_text(errno);
    return std::nullopt;
  }
  std::optional<std::string> write_all(std::string_view piece) {
    // The system may take only part of a piece, so the loop cuts off what was taken and offers the
    // rest; an interrupting signal only repeats the call.
    while (!piece.empty()) {
      const ssize_t written = ::write(fd_, piece.data(), piece.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return system_text(errno);
      }
      piece.remove_prefix(static_cast<std::size_t>(written));
      written_ += written;
    }
    start_write_back();
    return std::nullopt;
  }
  std::optional<std::string> flush_and_close() {
    if (::fsync(fd_) != 0) return system_text(errno);
    const int fd = fd_;
    // Forgotten before the close, so the destructor does not close the number again when close
    // reports an error; by then it could belong to another file.
    fd_ = -1;
    if (::close(fd) != 0) return system_text(errno);
    return std::nullopt;
  }
  std::optional<std::string> move_onto(const std::filesystem::path& ziel) {
    std::error_code error;
    // The part file lies in the target's folder, so this is a rename within one directory that
    // replaces an existing target in one step.
    std::filesystem::rename(path_, ziel, error);
    if (error) return error.message();
    kept_ = true;
    return std::nullopt;
  }

 private:
  // The disk's write-back follows the file as it grows, so the flush at the
  // end finds little left (a 372 MB file would otherwise wait for all of it
  // there); waiting for the range four steps back bounds the unwritten pages.
  // Failures here are left to that flush to report.
  void start_write_back() {
    constexpr off_t kStep = 8 << 20;
    constexpr off_t kAhead = 4 * kStep;
    // With 40 MiB written and 32 MiB started, this call waits for bytes 0 to 8 MiB and starts 32
    // to 40 MiB. Until 32 MiB are started there is no range far enough back to wait for.
    if (written_ - started_ < kStep) return;
    if (started_ >= kAhead)
      ::sync_file_range(fd_, started_ - kAhead, kStep,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
    started_ = written_;
  }
  void close_fd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::filesystem::path path_;
  int fd_ = -1;
  off_t written_ = 0;
  off_t started_ = 0;  // write-back has been started up to here
  bool kept_ = false;
};

}  // namespace

void to_json(nlohmann::ordered_json& out, const Fortschritt& fortschritt) {
  out = nlohmann::ordered_json::object();
  out["geladen"] = fortschritt.geladen;
  out["gesamt"] = fortschritt.gesamt;
}

std::filesystem::path part_file_path(const std::filesystem::path& ziel) {
  // The extension is replaced in place, hence the copy: modell.bin gives modell.teil.
  std::filesystem::path part = ziel;
  return part.replace_extension("teil");
}

std::expected<void, std::string> download_with_progress(const LadeAuftrag& auftrag, const ProgressSender& send,
                                                        const DownloadLimits& limits) {
  if (auftrag.ziel.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(auftrag.ziel.parent_path(), error);
    if (error) return std::unexpected(error.message());
  }
  const std::filesystem::path part_path = part_file_path(auftrag.ziel);

  platform::HttpClientOptions options;
  options.limit = std::chrono::milliseconds{0};
  options.connect_limit = limits.connect;
  options.stall_limit = limits.stall;
  options.body_cap = 0;
  auto client = platform::HttpClient::create(std::move(options));
  if (!client) return std::unexpected(client.error());

  std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
    return std::unexpected(std::string("SHA-256 nicht verfügbar"));

  std::optional<PartFile> part;
  std::optional<std::string> file_error;
  std::uint64_t geladen = 0;
  // Only for display: the expected size serves until the server names a length. The final check
  // uses auftrag.bytes, whatever the server said.
  std::uint64_t gesamt = auftrag.bytes;
  auto last_event = limits.now();

  platform::BodySink sink;
  sink.on_head = [&](long status, std::optional<std::uint64_t> length) {
    // Refused before the part file is created, so the body of an error page is not stored.
    if (status < 200 || status > 299) return false;
    if (length) gesamt = *length;
    part.emplace(part_path);
    if ((file_error = part->create())) return false;
    last_event = limits.now();
    return true;
  };
  sink.on_piece = [&](std::string_view piece) {
    // Relies on the part file opened by on_head. Hash and count follow only after a full write, so
    // they cover what the file holds.
    if ((file_error = part->write_all(piece))) return false;
    EVP_DigestUpdate(digest.get(), piece.data(), piece.size());
    geladen += piece.size();
    const auto now = limits.now();
    // At the default 200 ms, pieces arriving every 50 ms cause an event on about every fourth one;
    // the next event's total includes the bytes in between.
    if (now - last_event >= limits.event_interval) {
      last_event = now;
      if (send) send(auftrag.ereignis, Fortschritt{geladen, gesamt});
    }
    return true;
  };

  platform::HttpRequest request;
  request.url = auftrag.adresse;
  auto response = client->send(request, sink);
  // Looked at before the response, because a transfer stopped by a disk error could otherwise be
  // reported as a network failure.
  if (file_error) return std::unexpected(*file_error);
  if (!response) return std::unexpected("netz: " + response.error().message);
  if (response->status < 200 || response->status > 299)
    return std::unexpected("netz: " + platform::status_line(response->status));
  if (!part) {  // a body-less success still gives an (empty) part file
    // The empty file passes the check below only if 0 bytes and the digest of empty data are
    // expected.
    part.emplace(part_path);
    if (auto error = part->create()) return std::unexpected(*error);
  }
  // Flushed before the rename, so the target's name does not appear ahead of its data, and closed
  // here so that a late write error still fails the download.
  if (auto error = part->flush_and_close()) return std::unexpected(*error);

  platform::Sha256 sum{};
  unsigned int sum_length = 0;
  EVP_DigestFinal_ex(digest.get(), sum.data(), &sum_length);
  if (geladen != auftrag.bytes || platform::hex_lower(sum) != auftrag.sha256)
    return std::unexpected(std::string("pruefsumme"));
  if (auto error = part->move_onto(auftrag.ziel)) return std::unexpected(*error);
  // Sent regardless of the interval, since the last pieces may have fallen inside it. Both numbers
  // are the bytes received, so the display ends full even if the server gave another length.
  if (send) send(auftrag.ereignis, Fortschritt{geladen, geladen});
  return {};
}

std::expected<void, std::string> download_with_progress(App& app, const LadeAuftrag& auftrag,
                                                        const DownloadLimits& limits) {
  // Capturing the application by reference holds because the call blocks until the last event is
  // sent. A failed emit is dropped and does not stop the download.
  return download_with_progress(
      auftrag,
      [&app](std::string_view ereignis, const Fortschritt& fortschritt) {
        (void)app.emit(ereignis, nlohmann::ordered_json(fortschritt));
      },
      limits);
}

}  // namespace korvex::spracherkennung
