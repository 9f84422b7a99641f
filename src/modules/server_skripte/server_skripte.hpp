#pragma once
// What every script for the trader's server shares: the one way a file is
// written on the server (a quoted heredoc), the fixed texts several scripts
// write there (a bot's unit and web-server locations, the rate-limit zones,
// the watcher, weekly-check and certificate-renewal units), and how the slug
// of a bot on the stored server is read back from its base address. The
// marker lines the scripts print are read by `skript_marker`.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::server_skripte {

inline constexpr std::string_view kBotOrdner = "/opt/korvex-bots";
inline constexpr std::string_view kEndeMarkierung = "KORVEX_DATEI_ENDE";

// Time limits of the script runs, in seconds.
inline constexpr std::uint64_t kLimitPortProbe = 30;
inline constexpr std::uint64_t kLimitStrategie = 60;
inline constexpr std::uint64_t kLimitZugangEntfernenPanel = 120;  // credential push, removal, control panel
inline constexpr std::uint64_t kLimitInstallUpdate = 180;
inline constexpr std::uint64_t kLimitVorbereitung = 900;

// The unit file name of a bot: "korvex-bot-" + slug + ".service".
std::string bot_dienst_name(std::string_view slug);

// The line that creates the bots' system user on first use and leaves it alone afterwards.
std::string benutzer_anlegen();

// Ends the script with "NICHT_VORBEREITET" and code 4 unless the shared
// environment's python is executable and some enabled site or conf.d file
// includes the bots' snippet folder.
std::string vorbereitung_pruefen();

// A fragment that writes `content` to `path` with `mode` ("644" or "600"):
// "umask 077", a heredoc under the quoted end marker (so the shell expands
// nothing), then chmod. A final "\n" is added when missing (an empty content
// becomes one empty line). The path goes between single quotes unescaped:
// callers build it from fixed parts and a checked slug. A line that is the
// end marker (a "\r" after it included) would end the heredoc early:
// "{path}: Inhalt enthält die Ende-Markierung.".
std::expected<std::string, std::string> datei_hochladen(std::string_view path, std::string_view content,
                                                        std::string_view mode);

// 1 to 24 lower-case letters a–z and digits, neither "venv" nor "panel"
// (the shared environment and the panel live beside the bot folders).
bool slug_gueltig(std::string_view slug);

// /etc/systemd/system/korvex-bot-SLUG.service: uvicorn as user korvex on
// 127.0.0.1:PORT, writing only its own folder.
std::string bot_dienst_unit_bauen(std::string_view slug, std::uint16_t port);

// /etc/nginx/korvex-bots.d/SLUG.conf: "location = /SLUG" and "location
// /SLUG/" to the bot, with the caller's address in X-Real-IP.
std::string bot_snippet_bauen(std::string_view slug, std::uint16_t port);

// /etc/nginx/conf.d/korvex-bremse.conf: the bots' two rate-limit zones, 429 over the limit.
std::string bremse_bauen();

// The watcher (every minute) and weekly-check (Sundays 07:00) units; only
// the timers have an [Install] section.
std::string waechter_dienst_bauen();
std::string waechter_timer_bauen();
std::string wochen_dienst_bauen();
std::string wochen_timer_bauen();

// The certificate renewal (twice a day), no blank lines between sections.
std::string zertifikat_dienst_bauen();
std::string zertifikat_timer_bauen();

// The slug of a bot that the application installed on `server_host`, from
// its base address "https://HOST/SLUG" (port, case of the host and trailing
// slashes do not matter); none for a bot that lives anywhere else.
std::optional<std::string> bot_adresse_zerlegen(std::string_view base_url, std::string_view server_host);

}  // namespace korvex::server_skripte
