#pragma once
// Helpers of the bot install, update and removal tests in the throw-away
// server root: a server prepared by the preparation script, a bot's settings
// and config.json as the set-up run builds them, and snapshots of what a
// refused script must leave alone (the files it could touch, the processes).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "modules/bot_einrichtung/bot_vorlage.hpp"
#include "modules/bot_einrichtung/neuer_bot.hpp"
#include "modules/server_skripte/bot_skripte.hpp"
#include "support/korvex_process.hpp"
#include "vorbereitung_skript_helfer.hpp"

namespace korvex::server_skripte::bot_helfer {

using namespace test_helfer;
using test::fakeroot_read;
using test::fakeroot_run;

inline constexpr std::string_view kPasswort = "steuer-passwort-12";

inline bot_einrichtung::BotVorgaben vorgaben(const std::string& slug, std::uint16_t port) {
  bot_einrichtung::BotVorgaben s;
  s.slug = slug;
  s.symbol = "BTC";
  s.signal_symbol = "BTCUSDT";
  s.timeframe = "60";
  s.sprache = "de";
  s.leverage = 3;
  s.reserve_pct = 10;
  s.port = port;
  s.dry_run = true;
  return s;
}

// The config.json text the set-up run would send for these settings.
inline std::string config_fuer(const bot_einrichtung::BotVorgaben& s) {
  bot_einrichtung::BotZugaenge zugang;
  zugang.control_secret = std::string(kPasswort);
  zugang.webhook_secret = "webhook-geheim-34";
  // The test key of the fake Hyperliquid's funded account.
  zugang.private_key = "0x";
  for (int i = 0; i < 32; ++i) zugang.private_key += "4f";
  zugang.boerse = "hyperliquid";
  auto text = bot_einrichtung::bot_vorlage_bauen(s, zugang);
  if (!text) throw std::runtime_error(text.error());
  return *text;
}

inline std::string installationsskript(const std::string& slug, std::uint16_t port) {
  const auto s = vorgaben(slug, port);
  auto skript = installationsskript_bauen(s, config_fuer(s));
  if (!skript) throw std::runtime_error(skript.error());
  return *skript;
}

inline std::string entfernungsskript(const std::string& slug) {
  auto skript = entfernungsskript_bauen(slug);
  if (!skript) throw std::runtime_error(skript.error());
  return *skript;
}

inline std::string aktualisierungsskript(const std::string& slug) {
  auto skript = aktualisierungsskript_bauen(slug);
  if (!skript) throw std::runtime_error(skript.error());
  return *skript;
}

// The server as the preparation command leaves it (own HTTPS site on 443),
// with the fake Hyperliquid for the bots.
inline void vorbereiten(test::FakerootServer& server) {
  test::fakeroot_hyperliquid_starten();
  const auto skript = vorbereitungsskript_bauen();
  ASSERT_TRUE(skript) << skript.error();
  const auto out = server.run(*skript, kLimitVorbereitung);
  ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << out.exit_code << out.stdout << out.stderr;
}

inline std::string ausgabe(const ssh_eingebaut::ScriptOutput& out) {
  return "exit " + std::to_string(out.exit_code) + "\n" + out.stdout + out.stderr;
}

// Every path under the places the bot scripts write, with type, owner, mode,
// the time and digest of each file's content; and which units are enabled
// or running. What a running bot writes itself (its state, log and caches,
// and with them its folder's time) is left out.
inline std::string baum() {
  const std::string orte = "/opt/korvex-bots /etc/nginx /etc/systemd/system /run/fakeroot/units";
  const std::string eigene =
      "\\( -name 'status.json*' -o -name 'zirpel_stand.json*' -o -name 'bot.log*' -o -name 'zirpel_zugang*' "
      "-o -name 'pruefung.json*' -o -name '__pycache__' \\) -prune -o";
  return fakeroot_run({"bash", "-c",
                       "find " + orte + " " + eigene + " -type d -printf '%p %U:%G %m\\n' 2>/dev/null | sort; "
                       "find " + orte + " " + eigene + " ! -type d -printf '%p %y %U:%G %m %T@\\n' 2>/dev/null | sort; "
                       "find " + orte + " " + eigene + " -type f -exec sha256sum {} + 2>/dev/null | sort"})
      .stdout_text;
}

// The command lines of all processes but the ones looking.
inline std::string prozesse() {
  const auto out = fakeroot_run({"ps", "-eo", "args", "--no-headers"}).stdout_text;
  std::vector<std::string> zeilen;
  std::istringstream in(out);
  for (std::string z; std::getline(in, z);)
    if (!z.starts_with("ps ") && z.find("sshd:") == std::string::npos) zeilen.push_back(z);
  std::sort(zeilen.begin(), zeilen.end());
  std::string text;
  for (const auto& z : zeilen) text += z + "\n";
  return text;
}

inline std::uint32_t uid_von(const std::string& name) {
  const passwd* pw = ::getpwnam(name.c_str());
  return pw ? pw->pw_uid : 0xffffffffu;
}

inline std::string besitzer(const std::string& pfad) {
  struct stat st{};
  if (::stat(pfad.c_str(), &st) != 0) return "fehlt";
  return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
}

inline std::string quelle(const std::string& name) {
  return fakeroot_read(std::string(KORVEX_SOURCE_DIR) + "/server/" + name);
}

// HTTP code of a GET through nginx on 443 (certificate not checked).
inline std::string https_code(const std::string& pfad) {
  return fakeroot_run({"curl", "-sk", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}",
                       "https://127.0.0.1" + pfad})
      .stdout_text;
}

// Lines of the listening TCP sockets ("ss -ltnH").
inline std::string lauscher() { return fakeroot_run({"ss", "-ltnH"}).stdout_text; }

inline bool laeuft_unit(const std::string& unit) {
  return fakeroot_run({"systemctl", "is-active", "--quiet", unit}).exit_code == 0;
}

// A program left running in the background of the server root.
inline void im_hintergrund(const std::string& befehl) {
  einrichten("setsid nohup bash -c '" + befehl + "' >/dev/null 2>&1 </dev/null &");
}

// Waits for a listener on the port (a background program's start); the
// limit of 120 s only guards against a hang.
inline bool lauscht_bald(std::uint16_t port) {
  const std::string lauscht = "ss -ltnH | grep -qF ':" + std::to_string(port) + " '";
  return fakeroot_run({"fakeroot-warte", "120", "bash", "-c", lauscht}, 150000).exit_code == 0;
}

// korvex-core beside the server root, with the server card's key pair and
// known hosts in its own data folder.
inline test::KorvexLaunch programm_am_server(const test::FakerootServer& zugang,
                                             std::vector<std::pair<std::string, std::string>> env) {
  test::KorvexLaunch launch{.data_dir = zugang.data.dir.path() / "programm", .extra_args = {}, .env = std::move(env)};
  std::filesystem::create_directories(launch.data_dir);
  std::filesystem::copy(zugang.data.dir.path() / "ssh", launch.data_dir / "ssh",
                        std::filesystem::copy_options::recursive);
  return launch;
}

// Replaces a bot's program with a stand-in that answers every GET with {} and
// never writes status.json: the real bot writes what the exchange says at
// every beat and would overwrite a position set by hand.
inline void stiller_bot(const std::string& slug) {
  einrichten("cat >/opt/korvex-bots/" + slug + "/webhook.py <<'EOF'\n"
             "from fastapi import FastAPI\n"
             "app = FastAPI()\n"
             "@app.get(\"/{rest:path}\")\n"
             "def antwort(rest):\n"
             "    return {}\n"
             "EOF\n"
             "systemctl restart korvex-bot-" + slug + "\n");
}

// Replaces a bot's status.json at once, owned by the bot's user.
inline void status_setzen(const std::string& slug, const std::string& json) {
  const std::string datei = "/opt/korvex-bots/" + slug + "/status.json";
  einrichten("echo '" + json + "' >" + datei + ".neu && chown korvex:korvex " + datei + ".neu && mv " + datei +
             ".neu " + datei);
}

inline std::vector<std::string> zeilen_nach(std::string_view text, std::string_view marker) {
  std::vector<std::string> nach;
  bool gesehen = false;
  for (auto z : skript_marker::skript_zeilen(text)) {
    if (gesehen) nach.emplace_back(z);
    if (z == marker) gesehen = true;
  }
  return nach;
}

}  // namespace korvex::server_skripte::bot_helfer
