#include "modules/muenz_logo/muenz_logo.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "app/logging.hpp"
#include "platform/atomic_file.hpp"
#include "platform/http_client.hpp"
#include "platform/service_urls.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::muenz_logo {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr mode_t kFileMode = 0644;

bool ascii_letter_or_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// One byte past the limit is enough to know a file is too long.
std::optional<std::string> read_logo_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(kMaxLogoBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // Only text is served; a file that is no UTF-8 counts as unreadable.
  if (!platform::is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

// A marker that says no logo was found less than `blocks_for` ago. One
// written in the future (a clock set back) blocks nothing.
bool marker_blocks(const std::filesystem::path& marker, const LogoSettings& settings) {
  struct stat info {};
  if (::stat(marker.c_str(), &info) != 0) return false;
  const auto written = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                                       std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  const auto now = settings.now();
  return written <= now && now - written < settings.marker_blocks_for;
}

}  // namespace

bool is_svg_text(std::string_view text) {
  if (text.size() > kMaxLogoBytes) return false;
  // Trimming the end as well changes nothing below: "<svg" is four bytes that are no white space.
  std::string_view rest = text.substr(static_cast<std::size_t>(platform::trim_white_space(text).data() - text.data()));
  if (rest.size() <= 2) return false;
  if (rest.starts_with(kByteOrderMark)) rest.remove_prefix(kByteOrderMark.size());
  if (rest.size() < 4) return false;
  if (rest.starts_with("<svg")) return true;
  return rest.starts_with("<?xml") && rest.find("<svg", 5) != std::string_view::npos;
}

std::optional<std::filesystem::path> logos_folder(const App& app) {
  auto data = app.data_dir();
  if (!data) return std::nullopt;
  auto folder = *data / "logos";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::nullopt;
  return folder;
}

std::optional<std::string> muenz_logo(const App& app, std::string_view coin) {
  return muenz_logo(app, coin, LogoSettings{platform::service_urls().url(platform::Service::hyperliquid_app)});
}

std::optional<std::string> muenz_logo(const App& app, std::string_view coin_as_sent, const LogoSettings& settings) {
  // The coin names files and the address: only plain letters and digits.
  const std::string coin(platform::trim_white_space(coin_as_sent));
  if (coin.empty() || coin.size() > kMaxCoinBytes || !std::all_of(coin.begin(), coin.end(), ascii_letter_or_digit))
    return std::nullopt;
  const auto folder = logos_folder(app);
  if (!folder) return std::nullopt;
  const auto logo_file = *folder / (coin + ".svg");
  const auto marker = *folder / (coin + ".fehlt");

  if (auto cached = read_logo_file(logo_file); cached && is_svg_text(*cached)) return cached;
  if (marker_blocks(marker, settings)) return std::nullopt;

  auto log_failure = [&](const std::string& text) { log::get(kLogTarget)->info("Logo {} nicht geholt: {}", coin, text); };
  platform::HttpClientOptions options;
  options.limit = settings.limit;
  options.body_cap = kMaxLogoBytes + 1;
  auto client = platform::HttpClient::create(std::move(options));
  if (!client) {
    log_failure(client.error());
    return std::nullopt;
  }
  auto response = client->send(platform::HttpRequest{"GET", settings.app_url + "/coins/" + coin + ".svg", {}, {}});
  // A body past the cap is simply too long for a logo, not a lost connection.
  if (!response && !response.error().over_cap) {
    log_failure(response.error().message);
    return std::nullopt;
  }
  std::optional<std::string> body;
  if (response && response->status >= 200 && response->status <= 299) body = response->text();
  if (!body || !is_svg_text(*body)) {
    (void)platform::write_file_atomically(marker, "", kFileMode);
    return std::nullopt;
  }
  // A fresh hidden name per download: two downloads of one coin never write
  // into the same file, and the last rename wins.
  (void)platform::write_file_atomically(logo_file, *body, kFileMode);
  std::error_code ignored;
  std::filesystem::remove(marker, ignored);
  return body;
}

}  // namespace korvex::muenz_logo
