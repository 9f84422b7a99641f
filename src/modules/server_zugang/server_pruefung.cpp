/*
 * Asks the server for its facts with one script and turns the printed "key=value" lines into a
 * `ServerFacts`. `server_pruefen` runs the script and hands the outcome to `pruefung_auswerten`,
 * which parses it with `parse_server_facts`, adds the two values that depend on the stored host,
 * and records the set-up flags. Parsing is lenient, so odd output leaves defaults behind, whereas
 * a failed run or a non-zero exit code is an error. The keys in the script and in the parser must
 * be changed together.
 */
#include "modules/server_zugang/server_pruefung.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <system_error>

#include "app/logging.hpp"
#include "config/setup_flags.hpp"
#include "platform/utf8_text.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "modules/skript_marker/skript_marker.hpp"

namespace korvex::server_zugang {
namespace {

using platform::trim_white_space;

// Read only; each line prints "key=value". Kept byte for byte: the server
// side and the parser below agree on exactly these keys.
constexpr std::string_view kServerFactsScript = R"SKRIPT(
echo "hostname=$(hostname)"
echo "system=$( (. /etc/os-release 2>/dev/null && echo "$PRETTY_NAME") || uname -sr)"
echo "ram_mb=$(awk '/MemTotal/ {print int($2/1024)}' /proc/meminfo)"
echo "ram_frei_mb=$(awk '/MemAvailable/ {print int($2/1024)}' /proc/meminfo)"
echo "platte_frei=$(df -h / | awk 'NR==2 {print $4}')"
echo "python=$(python3 --version 2>/dev/null | awk '{print $2}')"
echo "venv=$(python3 -c 'import ensurepip, venv' >/dev/null 2>&1 && echo ja || echo nein)"
echo "nginx=$(command -v nginx >/dev/null 2>&1 && echo ja || echo nein)"
echo "systemd=$(command -v systemctl >/dev/null 2>&1 && echo ja || echo nein)"
echo "root=$( [ "$(id -u)" = 0 ] && echo ja || echo nein)"
echo "bots=$(ls /opt/korvex-bots 2>/dev/null | grep -vE '^(venv|requirements\.txt)$' | tr '\n' ' ')"
echo "vorbereitet=$( [ -x /opt/korvex-bots/venv/bin/python ] && grep -Rqs 'korvex-bots.d' /etc/nginx/sites-enabled/ /etc/nginx/conf.d/ && systemctl is-enabled --quiet korvex-waechter.timer 2>/dev/null && echo ja || echo nein)"
echo "waechter=$(systemctl is-enabled --quiet korvex-waechter.timer 2>/dev/null && echo ja || echo nein)"
echo "ipv4=$(ip -4 -o addr show scope global 2>/dev/null | awk '{print $4}' | cut -d/ -f1 | tr '\n' ' ')"
)SKRIPT";

// Tokens separated by runs of white space (the same white space as trimming).
std::vector<std::string_view> tokens_of(std::string_view text) {
  std::vector<std::string_view> tokens;
  // A rest starts with white space exactly when trimming moves its beginning; this reuses the
  // trimming rules instead of keeping a second list of blanks.
  const auto space_at = [](std::string_view rest) { return trim_white_space(rest).data() != rest.data(); };
  text = trim_white_space(text);
  while (!text.empty()) {
    // The text is trimmed at this point and starts with a visible character, so each round takes
    // at least one byte and the outer loop ends.
    std::size_t end = 0;
    while (end < text.size() && !space_at(text.substr(end))) ++end;
    tokens.push_back(text.substr(0, end));
    text = trim_white_space(text.substr(end));
  }
  return tokens;
}

std::vector<std::string> words_of(std::string_view text) {
  const auto tokens = tokens_of(text);
  return {tokens.begin(), tokens.end()};
}

// An unsigned decimal number with an optional "+"; anything else, or a
// number beyond 64 bits, is 0.
std::uint64_t unsigned_or_zero(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be consumed: "2048" gives 2048, but "2048 MB" stops at the blank and gives
  // 0. A minus sign is rejected too, since `from_chars` does not read one into an unsigned type.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return number;
}

// Four decimal numbers 0–255 without leading zeros, separated by dots.
std::optional<std::array<unsigned, 4>> dotted_ipv4(std::string_view token) {
  std::array<unsigned, 4> parts{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto dot = token.find('.');
    // The first three parts end at the next dot and the fourth takes all that is left. For
    // "1.2.3.4.5" the last part is therefore "4.5", whose dot fails the digit check below.
    const std::string_view part = i < 3 ? token.substr(0, dot) : token;
    if (i < 3 && dot == std::string_view::npos) return std::nullopt;
    // Three characters at most keeps the sum below 1000, so it cannot overflow. "0" passes, "01"
    // does not.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    parts[i] = value;
    if (i < 3) token.remove_prefix(dot + 1);
  }
  return parts;
}

// Addresses nobody outside reaches the server by: unspecified, private,
// loopback, link-local and the carriers' shared range.
bool not_public(const std::array<unsigned, 4>& a) {
  const bool unspecified = a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0;
  // The ranges with partial second numbers are inclusive at both ends: 172.16.x.x and 172.31.x.x
  // are left out, while 172.32.x.x counts as public; likewise 100.64 to 100.127 is left out and
  // 100.128 is not.
  return unspecified || a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254) ||
         (a[0] == 172 && a[1] >= 16 && a[1] <= 31) || (a[0] == 192 && a[1] == 168) ||
         (a[0] == 100 && a[1] >= 64 && a[1] <= 127);
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const ServerFacts& f) {
  // Starting from a fresh object drops whatever `json` held before. An `ordered_json` keeps
  // insertion order, so the order of the assignments below is the order in the output.
  json = nlohmann::ordered_json::object();
  json["hostname"] = f.hostname;
  json["system"] = f.system;
  json["ram_mb"] = f.ram_mb;
  json["ram_frei_mb"] = f.ram_frei_mb;
  json["platte_frei"] = f.platte_frei;
  json["python"] = f.python;
  json["venv"] = f.venv;
  json["nginx"] = f.nginx;
  json["systemd"] = f.systemd;
  json["root"] = f.root;
  json["bots"] = f.bots;
  json["vorbereitet"] = f.vorbereitet;
  json["waechter"] = f.waechter;
  json["ipv4"] = f.ipv4;
  json["adresse_ipv6"] = f.adresse_ipv6;
  json["ipv4_ok"] = f.ipv4_ok;
}

std::string_view server_facts_script() { return kServerFactsScript; }

std::vector<std::string> public_ipv4_addresses(std::string_view value) {
  std::vector<std::string> kept;
  for (auto token : tokens_of(value)) {
    // A token that is not a dotted IPv4 address is skipped without an error; duplicates are kept,
    // since nothing compares the entries.
    const auto address = dotted_ipv4(token);
    if (address && !not_public(*address)) kept.emplace_back(token);
  }
  return kept;
}

ServerFacts parse_server_facts(std::string_view output) {
  ServerFacts facts;
  for (auto line : skript_marker::skript_zeilen(output)) {
    // The split is at the first "=", so a value may contain more of them: "system=A=B" gives the
    // value "A=B". Lines without any "=", such as a login banner, are ignored.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim_white_space(line.substr(0, equals));
    const std::string_view value = trim_white_space(line.substr(equals + 1));
    const bool ja = value == "ja";
    // Keys that match no branch are ignored, and a key that appears twice takes its last value.
    // The yes/no facts use the comparison above, so "Ja" or an empty value counts as no.
    if (key == "hostname") facts.hostname = value;
    else if (key == "system") facts.system = value;
    else if (key == "platte_frei") facts.platte_frei = value;
    else if (key == "python") facts.python = value;
    else if (key == "ram_mb") facts.ram_mb = unsigned_or_zero(value);
    else if (key == "ram_frei_mb") facts.ram_frei_mb = unsigned_or_zero(value);
    else if (key == "venv") facts.venv = ja;
    else if (key == "nginx") facts.nginx = ja;
    else if (key == "systemd") facts.systemd = ja;
    else if (key == "root") facts.root = ja;
    else if (key == "vorbereitet") facts.vorbereitet = ja;
    else if (key == "waechter") facts.waechter = ja;
    else if (key == "bots") facts.bots = words_of(value);
    else if (key == "ipv4") facts.ipv4 = public_ipv4_addresses(value);
  }
  return facts;
}

std::expected<ServerFacts, std::string> pruefung_auswerten(
    App& app, const std::expected<ssh_eingebaut::ScriptOutput, std::string>& lauf) {
  auto logger = log::get(kLogTarget);
  // The order of the two tests matters: `lauf->exit_code` may be read only when there is a result.
  // Both cases share the flag update and differ in the message.
  if (!lauf || lauf->exit_code != 0) {
    // The server did not answer as it should: connected no, prepared unknown.
    config::set_server_flags(app, false, std::nullopt);
    if (!lauf) {
      logger->info("Serverprüfung gescheitert: {}", lauf.error());
      return std::unexpected(lauf.error());
    }
    logger->info("Serverprüfung: Skript endete mit Code {}", lauf->exit_code);
    return std::unexpected("Der Server meldet einen Fehler: " + std::string(trim_white_space(lauf->stderr)));
  }

  ServerFacts facts = parse_server_facts(lauf->stdout);
  // If the stored address cannot be read, the function returns before the flag calls below, so the
  // flags keep their earlier values although the script itself ran.
  auto address = ssh_eingebaut::server_address();
  if (!address) return std::unexpected(address.error());
  // A colon occurs in neither a host name nor an IPv4 address, so finding one marks the host as
  // IPv6.
  facts.adresse_ipv6 = address->host.find(':') != std::string::npos;
  facts.ipv4_ok = !facts.adresse_ipv6 && !facts.ipv4.empty();

  // All three flag calls come after the facts are complete, because `ipv4_ok` is worked out only
  // just above.
  config::set_server_flags(app, true, facts.vorbereitet);
  config::set_setting_flag(app, config::kServerIpv4, facts.ipv4_ok);
  config::set_setting_flag(app, config::kWaechterAktiv, facts.waechter);
  logger->info("Server {} geprüft: vorbereitet {}, Wächter {}", facts.hostname, config::flag_text(facts.vorbereitet),
               config::flag_text(facts.waechter));
  return facts;
}

std::expected<ServerFacts, std::string> server_pruefen(App& app) {
  // The runner's result is passed on unopened, so a failed connection is recorded in the same
  // place as a failed script.
  return pruefung_auswerten(app, ssh_eingebaut::run_server_script(app, server_facts_script(), kServerPruefenFrist));
}

}  // namespace korvex::server_zugang
