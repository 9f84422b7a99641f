/*
 * Keeps what the application needs to reach the trader's server: its SSH key pair, the known_hosts
 * file and the checked host and user name. The files live in one private folder that `ssh_folder`
 * creates on demand, and every path is derived from it; host and user go to the credential store.
 * Key creation and fingerprint lookup are left to ssh-keygen, whose output `keygen_fingerprint`
 * reads. Results carry either a value or an error text for the user, and "nothing there yet" is
 * often a normal, empty value. Host and user are checked before saving and again when read for
 * use.
 */
#include "modules/server_zugang/server_zugang.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "app/app.hpp"
#include "config/setup_flags.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/utf8_text.hpp"
#include "modules/skript_marker/skript_marker.hpp"
#include "platform/atomic_file.hpp"
#include "platform/private_files.hpp"
#include "platform/process.hpp"

namespace korvex::server_zugang {
namespace {

using platform::trim_white_space;
namespace fs = std::filesystem;

// The private mode covers the key and known_hosts, the public mode only the ".pub" file. The
// folder needs its execute bit so that its owner can enter it.
constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kPublicMode = 0644;
constexpr mode_t kFolderMode = 0700;

// The whole file, or the system's error text.
std::expected<std::string, std::string> read_file(const fs::path& path) {
  // `O_CLOEXEC` keeps the descriptor from being inherited by a program that another thread starts
  // while the file is being read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::string content;
  char buffer[16384];
  for (;;) {
    // Three outcomes: a positive count is appended, 0 is the end of the file, and a negative value
    // is an error unless a signal interrupted the call (`EINTR`), in which case the read is
    // repeated.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      content.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      // The text is taken before `close`, which may change `errno`.
      const std::string error = std::strerror(errno);
      ::close(fd);
      return std::unexpected(error);
    }
  }
  ::close(fd);
  return content;
}

// The file as UTF-8 text; bytes that are not UTF-8 are an error, as for any read failure.
std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  auto content = read_file(path);
  // A failed read skips the check and is returned with its own error text.
  if (content && !platform::is_valid_utf8(*content))
    return std::unexpected(std::string("Die Datei enthält keinen UTF-8-Text"));
  return content;
}

// Fields separated by runs of white space (Unicode's, as `trim_white_space` knows it).
std::vector<std::string_view> fields_of(std::string_view text) {
  std::vector<std::string_view> fields;
  // True when the rest begins with white space, because trimming then moves its start.
  const auto space_at = [](std::string_view rest) { return trim_white_space(rest).data() != rest.data(); };
  text = trim_white_space(text);
  while (!text.empty()) {
    std::size_t end = 0;
    while (end < text.size() && !space_at(text.substr(end))) ++end;
    fields.push_back(text.substr(0, end));
    text = trim_white_space(text.substr(end));
  }
  return fields;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // Continues behind the replacement, so a `to` that contains `from` is not replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool only_chars(std::string_view text, bool (*allowed)(char)) {
  for (char c : text)
    if (!allowed(c)) return false;
  return true;
}

bool lower_letter(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
// The colon admits IPv6 addresses. Brackets, blanks, quotes and "@" are not in the set, so a host
// cannot carry a user part or shell syntax.
bool host_char(char c) { return lower_letter(c) || (c >= 'A' && c <= 'Z') || digit(c) || c == '-' || c == '.' || c == ':'; }
bool user_char(char c) { return lower_letter(c) || digit(c) || c == '_' || c == '-'; }

}  // namespace

std::expected<fs::path, std::string> ssh_folder(const App& app) {
  auto data = app.data_dir();
  if (!data) return std::unexpected(data.error());
  const fs::path folder = *data / "ssh";
  std::error_code ec;
  // An existing folder is returned as it is; its mode is set only when it is created here.
  if (fs::is_directory(folder, ec)) return folder;
  // The parent has to exist first, since `mkdir` creates only the last level of a path.
  if (auto made = platform::make_private_folder(*data); !made) return std::unexpected(made.error());
  // Only the user may list or enter it: it holds the private key.
  if (::mkdir(folder.c_str(), kFolderMode) != 0) {
    // `errno` is saved at once because the `is_directory` call below may overwrite it.
    const int error = errno;
    if (error == EEXIST && fs::is_directory(folder, ec)) return folder;  // made meanwhile by another caller
    return std::unexpected(std::string(std::strerror(error)));
  }
  ::chmod(folder.c_str(), kFolderMode);  // whatever the umask took away
  return folder;
}

std::expected<fs::path, std::string> app_key_path(const App& app) {
  auto folder = ssh_folder(app);
  if (!folder) return std::unexpected(folder.error());
  return *folder / kKeyFileName;
}

fs::path public_key_path(const fs::path& private_key_path) {
  fs::path pub = private_key_path;
  // Appends to the whole name instead of replacing an extension, which matches the name ssh-keygen
  // gives the public half.
  pub += ".pub";
  return pub;
}

// There are three results: an error when the path or the file cannot be read, an empty optional
// when no key exists yet, and otherwise the key text. Callers have to tell the first two apart.
std::expected<std::optional<std::string>, std::string> read_app_private_key(const App& app) {
  auto path = app_key_path(app);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  if (!fs::exists(fs::status(*path, ec)) || ec) return std::optional<std::string>();
  auto text = read_text_file(*path);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

std::expected<void, std::string> store_app_key_pair(const App& app, std::string_view private_text,
                                                    std::string_view public_text) {
  // A rough check that both halves were handed over and not swapped; it does not parse the keys or
  // test that they belong together.
  if (private_text.find("PRIVATE KEY") == std::string_view::npos || !public_text.starts_with("ssh-"))
    return std::unexpected(std::string("Kopplung: Der übernommene Schlüssel ist unvollständig."));
  auto path = app_key_path(app);
  if (!path) return std::unexpected(path.error());

  std::string private_content(private_text);
  // The final newline is added before line ends are converted, so the stored key has plain "\n"
  // throughout, including its last line.
  if (!private_content.ends_with('\n')) private_content += '\n';
  private_content = replace_all(std::move(private_content), "\r\n", "\n");
  // The private half is written first; if that fails, the public file is left untouched.
  if (auto written = platform::write_file_atomically(*path, private_content, kPrivateMode); !written)
    return written;

  const std::string public_content = std::string(trim_white_space(public_text)) + "\n";
  return platform::write_file_atomically(public_key_path(*path), public_content, kPublicMode);
}

std::expected<void, std::string> add_known_host(const App& app, std::string_view host, std::string_view key_text) {
  const auto key_fields = fields_of(key_text);
  std::string key;
  // Only the first two fields, key type and key data, are kept: "ssh-ed25519 KEY name" becomes
  // "ssh-ed25519 KEY". The trailing comment is dropped, and any run of blanks becomes a single
  // one.
  for (std::size_t i = 0; i < key_fields.size() && i < 2; ++i) key += (i ? " " : "") + std::string(key_fields[i]);
  if (!key.starts_with("ssh-") && !key.starts_with("ecdsa-"))
    return std::unexpected(std::string("Kopplung: Server-Schlüssel unlesbar."));

  auto folder = ssh_folder(app);
  if (!folder) return std::unexpected(folder.error());
  const fs::path path = *folder / "known_hosts";
  // A file that does not exist yet counts as empty, so the first call creates it with one entry.
  const std::string old = read_text_file(path).value_or("");

  std::string content;
  for (auto line : skript_marker::skript_zeilen(old)) {
    const auto line_fields = fields_of(line);
    // Drops all earlier lines whose first field is exactly this host, whatever their key type, so
    // afterwards the host has one entry with the new key. Lines that name the host in another
    // form, such as a list "host,address", do not match and stay.
    if (!line_fields.empty() && line_fields.front() == host) continue;
    content.append(line).append("\n");
  }
  content.append(host).append(" ").append(key).append("\n");
  return platform::write_file_atomically(path, content, kPrivateMode);
}

std::expected<void, std::string> check_server_host(std::string_view host) {
  // A leading "-" is refused because ssh would read such a host as an option. The check covers
  // length and characters only; it does not resolve the name.
  if (host.empty() || host.size() > 253 || host.front() == '-' || !only_chars(host, host_char))
    return std::unexpected(fmt::format("„{}“ ist keine Server-Adresse (z. B. 203.0.113.10).", host));
  return {};
}

std::expected<void, std::string> check_server_user(std::string_view user) {
  // The first character is tested separately: "_bot" and "root" pass, while "1bot" and "-bot" fail
  // although digits and "-" are allowed further on.
  const bool first_ok = !user.empty() && (lower_letter(user.front()) || user.front() == '_');
  if (!first_ok || user.size() > 32 || !only_chars(user, user_char))
    return std::unexpected(fmt::format("„{}“ ist kein Benutzername für den Server (meist root).", user));
  return {};
}

std::expected<ssh_eingebaut::ServerAddress, std::string> server_target() {
  auto address = ssh_eingebaut::server_address();
  if (!address) return std::unexpected(address.error());
  // An empty host gets its own message, because otherwise the format check would complain about an
  // empty address instead of saying that none is stored.
  if (address->host.empty()) return std::unexpected(std::string(kKeineServerAdresse));
  if (auto ok = check_server_host(address->host); !ok) return std::unexpected(ok.error());
  if (auto ok = check_server_user(address->user); !ok) return std::unexpected(ok.error());
  return address;
}

// Unlike `server_target`, this leaves the user name unchecked, so work that needs only the host,
// such as choosing the certificate target, does not fail over a bad user.
std::expected<std::string, std::string> validated_server_host() {
  auto address = ssh_eingebaut::server_address();
  if (!address) return std::unexpected(address.error());
  if (address->host.empty()) return std::unexpected(std::string(kKeineServerAdresse));
  if (auto ok = check_server_host(address->host); !ok) return std::unexpected(ok.error());
  return address->host;
}

std::expected<void, std::string> ensure_app_key(const App& app) {
  // A second ssh-keygen on the same path would ask whether to overwrite.
  static std::mutex one_keygen_at_a_time;
  // The lock is taken before the existence check: a second thread waits, then finds the finished
  // key and returns without starting ssh-keygen. It covers threads of this process only.
  std::scoped_lock lock(one_keygen_at_a_time);
  auto path = app_key_path(app);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  if (fs::exists(fs::status(*path, ec)) && !ec) return {};

  auto request = ssh_eingebaut::openssh_command("ssh-keygen");
  // With "-f" ssh-keygen writes the private key to this path and the public one beside it with
  // ".pub" added, where `public_key_path` looks for it. "-q" suppresses its progress output.
  request.argv.insert(request.argv.end(),
                      {"-t", "ed25519", "-N", "", "-C", "korvex-core", "-q", "-f", path->string()});
  request.start_error_plain = true;
  auto result = platform::run_process(request);
  if (!result) return std::unexpected("ssh-keygen ließ sich nicht starten: " + result.error());
  if (result->exit_code != 0) {
    // The program's output may hold any bytes; decoding with replacement keeps the message valid
    // UTF-8.
    const std::string error = platform::decode_utf8_lossy(result->stderr_text);
    return std::unexpected("Der Schlüssel der App ließ sich nicht anlegen: " +
                           std::string(trim_white_space(error)));
  }
  return {};
}

std::expected<std::string, std::string> read_app_public_key(const App& app) {
  auto path = app_key_path(app);
  if (!path) return std::unexpected(path.error());
  auto text = read_text_file(public_key_path(*path));
  if (!text) return std::unexpected("Öffentlicher Schlüssel unlesbar: " + text.error());
  return std::string(trim_white_space(*text));
}

std::expected<std::string, std::string> lookup_server_fingerprint(const App& app, std::string_view host) {
  // An empty string means that no fingerprint is known, which covers a missing host, no
  // known_hosts file and a failed ssh-keygen run. Only a failure to get the folder is reported as
  // an error.
  if (host.empty()) return std::string();
  auto folder = ssh_folder(app);
  if (!folder) return std::unexpected(folder.error());
  const fs::path known_hosts = *folder / "known_hosts";
  std::error_code ec;
  if (!fs::exists(known_hosts, ec)) return std::string();

  auto request = ssh_eingebaut::openssh_command("ssh-keygen");
  // "-F" searches the file for the host and "-l" prints fingerprints instead of the keys.
  request.argv.insert(request.argv.end(), {"-l", "-F", std::string(host), "-f", known_hosts.string()});
  auto result = platform::run_process(request);
  if (!result) return std::string();
  const std::string listing = platform::decode_utf8_lossy(result->stdout_text);
  // An ED25519 key is preferred when the host has several; otherwise the first fingerprint of any
  // type is taken.
  if (auto found = keygen_fingerprint(listing, "ED25519")) return *found;
  return keygen_fingerprint(listing, std::nullopt).value_or("");
}

std::optional<std::string> keygen_fingerprint(std::string_view listing, std::optional<std::string_view> filter) {
  for (auto line : skript_marker::skript_zeilen(listing)) {
    // ssh-keygen puts a "# Host … found" line before each match; it carries no fingerprint.
    if (line.starts_with('#')) continue;
    if (filter && line.find(*filter) == std::string_view::npos) continue;
    // Looking for the prefix instead of a fixed column keeps this independent of how many fields
    // come before the fingerprint. The returned text includes "SHA256:".
    for (auto field : fields_of(line))
      if (field.size() >= 7 && field.starts_with("SHA256:")) return std::string(field);
  }
  return std::nullopt;
}

std::expected<void, std::string> save_server_zugang(App& app, std::string_view host, std::string_view user) {
  const std::string clean_host(trim_white_space(host));
  std::string clean_user(trim_white_space(user));
  // The default is set after trimming, so a user name of blanks also becomes "root" and then
  // passes the check below.
  if (clean_user.empty()) clean_user = "root";
  // Both values are checked before either is written, so a bad user name cannot leave a new host
  // stored beside the old user.
  if (auto ok = check_server_host(clean_host); !ok) return ok;
  if (auto ok = check_server_user(clean_user); !ok) return ok;

  if (auto written = credential_store::write_credential("server_host", clean_host); !written) return written;
  if (auto written = credential_store::write_credential("server_user", clean_user); !written) return written;

  // A new target: what was learnt about the old server no longer holds.
  config::set_server_flags(app, std::nullopt, std::nullopt);
  // The IPv4 flag is not part of the pair reset above and needs its own call. Both resets run only
  // after both writes have succeeded.
  config::set_setting_flag(app, config::kServerIpv4, std::nullopt);
  return {};
}

}  // namespace korvex::server_zugang
