/*
 * Supplies the parts the bot scripts are pasted from: upload fragments, checks, systemd units and
 * timers, and nginx configuration. The builders share no state and insert their values unescaped,
 * so slugs and paths must be checked beforehand. Some parts depend on each other: a bot's unit and
 * its snippet need the same port, and the snippet names the zones that bremse_bauen defines,
 * without which nginx refuses the configuration. bot_adresse_zerlegen works the other way and
 * recovers a slug from an address.
 */
#include "modules/server_skripte/server_skripte.hpp"

#include <fmt/format.h>

#include "platform/utf8_text.hpp"
#include "modules/skript_marker/skript_marker.hpp"
#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"

namespace korvex::server_skripte {
namespace {

// Independent of the locale; bytes outside A to Z stay as they are.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace

std::expected<std::string, std::string> datei_hochladen(std::string_view path, std::string_view content,
                                                        std::string_view mode) {
  // Lines as the shell sees them end at "\n"; a "\r" before it still makes the marker line.
  for (auto line : skript_marker::skript_zeilen(content))
    if (line == kEndeMarkierung) return std::unexpected(fmt::format("{}: Inhalt enthält die Ende-Markierung.", path));

  // The umask keeps a newly created file closed to others until chmod sets its mode, and it stays
  // in force for whatever the same shell runs next. The quoted marker prevents expansion inside
  // the content. The path stands in single quotes and must not contain one.
  std::string fragment = fmt::format("umask 077\ncat > '{}' <<'{}'\n", path, kEndeMarkierung);
  fragment.append(content);
  // The marker needs its own line. Empty content gets a newline too, so that file ends up with one
  // blank line.
  if (content.empty() || !content.ends_with('\n')) fragment.push_back('\n');
  fragment.append(fmt::format("{}\nchmod {} '{}'\n", kEndeMarkierung, mode, path));
  return fragment;
}

// One to 24 characters from a to z and 0 to 9, which rules out quotes, slashes, dots and spaces.
// "venv" and "panel" name folders the scripts use themselves; a bot called "venv" would share its
// folder with the Python environment.
bool slug_gueltig(std::string_view slug) {
  if (slug.empty() || slug.size() > 24 || slug == "venv" || slug == "panel") return false;
  for (char c : slug)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::string bot_dienst_name(std::string_view slug) { return fmt::format("korvex-bot-{}.service", slug); }

// The id test makes the step repeatable: useradd runs only while the user is missing.
std::string benutzer_anlegen() {
  return fmt::format(
      "id -u korvex >/dev/null 2>&1 || useradd --system --no-create-home --home-dir {} --shell /usr/sbin/nologin "
      "korvex\n",
      kBotOrdner);
}

// Either a missing venv Python or no nginx file mentioning korvex-bots.d stops the script. Text
// and exit code come from the same marker, which must carry a code because it is dereferenced
// here.
std::string vorbereitung_pruefen() {
  return fmt::format(
      "if [ ! -x {0}/venv/bin/python ] || ! grep -Rqs 'korvex-bots.d' /etc/nginx/sites-enabled/ /etc/nginx/conf.d/; "
      "then\n"
      "  echo {1}\n"
      "  exit {2}\n"
      "fi\n",
      kBotOrdner, skript_marker::kNichtVorbereitet.text, *skript_marker::kNichtVorbereitet.exit_code);
}

std::string bot_dienst_unit_bauen(std::string_view slug, std::uint16_t port) {
  return fmt::format(
      "[Unit]\n"
      "Description=Korvex·Core Bot {0}\n"
      "After=network-online.target\n"
      "Wants=network-online.target\n"
      "\n"
      "[Service]\n"
      "User=korvex\n"
      "Group=korvex\n"
      "Environment=HOME={2}/{0}\n"
      "WorkingDirectory={2}/{0}\n"
      "ExecStart={2}/venv/bin/python -m uvicorn webhook:app --host 127.0.0.1 --port {1}\n"
      "Restart=always\n"
      "RestartSec=5\n"
      "NoNewPrivileges=yes\n"
      "ProtectSystem=strict\n"
      "ProtectHome=yes\n"
      "PrivateTmp=yes\n"
      "ReadWritePaths={2}/{0}\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n",
      slug, port, kBotOrdner);
}

std::string bot_snippet_bauen(std::string_view slug, std::uint16_t port) {
  // Both locations pass the full path on: the bot routes /SLUG/status etc. itself.
  // The bot takes no body over 64 KiB either; here it is refused before it travels on.
  const auto location = [&](std::string_view match, std::string_view zone, int burst) {
    // proxy_pass has nothing after the port, which is what makes nginx hand the request path on
    // unchanged.
    return fmt::format(
        "    location {} {{\n"
        "        limit_req zone={} burst={} nodelay;\n"
        "        client_max_body_size 64k;\n"
        "        proxy_pass http://127.0.0.1:{};\n"
        "        proxy_set_header Host $host;\n"
        "        proxy_set_header X-Real-IP $remote_addr;\n"
        "    }}\n",
        match, zone, burst, port);
  };
  // For "abc" the first location matches exactly /abc and the second everything below /abc/. With
  // separate zones, frequent status requests do not use up the allowance of the first.
  return fmt::format("    # Korvex·Core Bot {}\n", slug) + location(fmt::format("= /{}", slug), "korvex_bots", 20) +
         location(fmt::format("/{}/", slug), "korvex_status", 60);
}

// Per client address, 30r/m is one request every two seconds and 180r/m three per second; the
// bursts in the snippet let short peaks through. 10m is the zone's memory, not a time. Without the
// last line nginx would answer 503.
std::string bremse_bauen() {
  return "# Korvex·Core: Mengenbremse für die Bots\n"
         "limit_req_zone $binary_remote_addr zone=korvex_bots:10m rate=30r/m;\n"
         "limit_req_zone $binary_remote_addr zone=korvex_status:10m rate=180r/m;\n"
         "limit_req_status 429;\n";
}

std::string waechter_dienst_bauen() {
  return fmt::format(
      "[Unit]\n"
      "Description=Korvex·Core Wächter — startet stehende Bots neu und meldet es über Telegram\n"
      "\n"
      "[Service]\n"
      "Type=oneshot\n"
      "ExecStart=/usr/bin/python3 {}/waechter.py\n",
      kBotOrdner);
}

// By default systemd may shift a timer by up to a minute, too coarse for a run every minute;
// AccuracySec narrows that to 5 seconds.
std::string waechter_timer_bauen() {
  return "[Unit]\n"
         "Description=Korvex·Core Wächter, jede Minute\n"
         "\n"
         "[Timer]\n"
         "OnCalendar=minutely\n"
         "AccuracySec=5s\n"
         "\n"
         "[Install]\n"
         "WantedBy=timers.target\n";
}

std::string wochen_dienst_bauen() {
  return fmt::format(
      "[Unit]\n"
      "Description=Korvex·Core Wochenprüfung — trägt die Einstellung der Bots noch?\n"
      "\n"
      "[Service]\n"
      "Type=oneshot\n"
      "ExecStart=/usr/bin/python3 {}/waechter.py woche\n",
      kBotOrdner);
}

// Persistent makes up for a run missed while the server was off. The random delay puts the start
// between about 07:00 and 07:15.
std::string wochen_timer_bauen() {
  return "[Unit]\n"
         "Description=Korvex·Core Wochenprüfung, sonntags\n"
         "\n"
         "[Timer]\n"
         "OnCalendar=Sun *-*-* 07:00:00\n"
         "Persistent=true\n"
         "RandomizedDelaySec=15min\n"
         "\n"
         "[Install]\n"
         "WantedBy=timers.target\n";
}

// renew skips certificates that are not close to expiry, so frequent runs cost little.
std::string zertifikat_dienst_bauen() {
  return "[Unit]\n"
         "Description=Korvex-Core: Zertifikat erneuern\n"
         "[Service]\n"
         "Type=oneshot\n"
         "ExecStart=/opt/korvex-certbot/bin/certbot renew --quiet --config-dir /etc/korvex-certbot "
         "--work-dir /var/lib/korvex-certbot --logs-dir /var/log/korvex-certbot\n";
}

// The calendar line means 04:23 and 16:23; with the delay the first run starts between about 04:23
// and 05:08.
std::string zertifikat_timer_bauen() {
  return "[Unit]\n"
         "Description=Korvex-Core: Zertifikat zweimal taeglich pruefen\n"
         "[Timer]\n"
         "OnCalendar=*-*-* 04,16:23:00\n"
         "RandomizedDelaySec=45min\n"
         "Persistent=true\n"
         "[Install]\n"
         "WantedBy=timers.target\n";
}

// Gives the slug only if the host is this server, in any letter case, and the path is exactly one
// valid slug. Trailing slashes are dropped first, so "/abc/" counts as "abc", and an address
// without a path gives nullopt.
std::optional<std::string> bot_adresse_zerlegen(std::string_view base_url, std::string_view server_host) {
  std::string_view text = platform::trim_white_space(base_url);
  while (text.ends_with('/')) text.remove_suffix(1);

  const auto scheme = text.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(scheme + 3);
  // Everything from a second "://" on is cut off before the path is read.
  if (const auto second = rest.find("://"); second != std::string_view::npos) rest = rest.substr(0, second);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;

  // The authority without an all-digit port, as the runner reads the host of an address.
  const std::string host = ssh_eingebaut::host_from_base_url(text);
  if (!equal_ignoring_ascii_case(host, server_host)) return std::nullopt;

  // The slug rule also refuses deeper paths and queries: "abc/status" is rejected, not shortened
  // to "abc".
  const std::string_view path = rest.substr(slash + 1);
  if (!slug_gueltig(path)) return std::nullopt;
  return std::string(path);
}

}  // namespace korvex::server_skripte
