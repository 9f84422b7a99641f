// korvex-server-scripts: prints the shared server-script texts for fixed
// inputs, so the server-side tests (shellcheck, nginx -t, systemd-analyze,
// the throw-away server root) check exactly what the application sends.
//   upload PATH MODE      content on stdin; refusal on stderr, exit 2
//   unit SLUG PORT        a bot's systemd unit
//   snippet SLUG PORT     a bot's nginx locations
//   bremse                the rate-limit zones
//   woche-timer           the weekly timer
//   waechter-dienst, waechter-timer, woche-dienst, zertifikat-dienst, zertifikat-timer
//   bot-adresse URL HOST  the slug, or exit 1
//   waechter-stand        script output on stdin → on, off or unknown
//   prepare [--host HOST] the preparation script (no --host: as with no stored host)
//   watcher               the watcher fragment
//   install --config FILE --port N   a bot's install script; the settings are
//                         read from the config's values, the text goes unchanged
//   update SLUG           a bot's update script
//   remove SLUG           a bot's removal script
//   panel-config          the panel configuration step
//   panel --user U --lang L  the control panel script; the password on stdin
//                         (trimmed; nothing left: keep the server's), never an argument
#include <charconv>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "modules/bot_einrichtung/neuer_bot.hpp"
#include "modules/server_skripte/bot_skripte.hpp"
#include "modules/server_skripte/server_skripte.hpp"
#include "modules/server_skripte/vorbereitung_skript.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "modules/skript_marker/skript_marker.hpp"
#include "modules/web_panel/panel_skript.hpp"
#include "platform/utf8_text.hpp"

namespace {

using namespace korvex;

constexpr int kUsage = 64;

std::string read_stdin() {
  std::ios::sync_with_stdio(false);
  return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
}

int usage() {
  std::cerr << "usage: korvex-server-scripts upload PATH MODE | unit SLUG PORT | snippet SLUG PORT | bremse |\n"
               "       woche-timer | waechter-dienst | waechter-timer | woche-dienst | zertifikat-dienst |\n"
               "       zertifikat-timer | bot-adresse URL HOST | waechter-stand |\n"
               "       prepare [--host HOST] | watcher | install --config FILE --port N |\n"
               "       update SLUG | remove SLUG | panel-config | panel --user U --lang L (password on stdin)\n";
  return kUsage;
}

std::optional<std::uint16_t> port_of(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

int print(const std::string& text) {
  std::cout << text << std::flush;
  return 0;
}

// SLUG PORT, both checked: the texts put them into unit and nginx files unquoted.
int slug_and_port(const std::vector<std::string_view>& args,
                  const std::function<std::string(std::string_view, std::uint16_t)>& build) {
  if (args.size() != 2) return usage();
  const auto port = port_of(args[1]);
  if (!server_skripte::slug_gueltig(args[0]) || !port) return usage();
  return print(build(args[0], *port));
}

int print_script(const std::expected<std::string, std::string>& script) {
  if (!script) {
    std::cerr << script.error() << "\n";
    return 2;
  }
  return print(*script);
}

// The settings a config.json was written from; a value of the wrong kind is an error.
std::expected<bot_einrichtung::BotVorgaben, std::string> vorgaben_aus(const std::string& text, std::uint16_t port) {
  const auto config = nlohmann::json::parse(text, nullptr, false);
  if (!config.is_object()) return std::unexpected(std::string("config: kein JSON-Objekt"));
  try {
    const auto optional_number = [&](const char* key) -> std::optional<double> {
      if (!config.contains(key) || config[key].is_null()) return std::nullopt;
      return config[key].get<double>();
    };
    bot_einrichtung::BotVorgaben settings;
    settings.slug = config.value("slug", "");
    settings.symbol = config.value("symbol", "");
    settings.signal_symbol = config.value("signal_symbol", "");
    settings.timeframe = config.value("expected_timeframe", "");
    settings.sprache = config.value("sprache", "");
    settings.leverage = config.value("leverage", 0u);
    settings.reserve_pct = config.value("reserve_pct", 0.0);
    settings.max_usdt = optional_number("max_usdt");
    settings.sl_pct = optional_number("sl_pct");
    settings.cross = config.value("margin_mode", "") == "cross";
    settings.dry_run = config.value("dry_run", false);
    settings.testnet = config.value("testnet", false);
    settings.port = port;
    return settings;
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string("config: ") + error.what());
  }
}

int install(const std::vector<std::string_view>& args) {
  if (args.size() != 4 || args[0] != "--config" || args[2] != "--port") return usage();
  const auto port = port_of(args[3]);
  if (!port) return usage();
  std::ifstream in{std::string(args[1]), std::ios::binary};
  if (!in) {
    std::cerr << "config: nicht lesbar: " << args[1] << "\n";
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  const auto settings = vorgaben_aus(text.str(), *port);
  if (!settings) {
    std::cerr << settings.error() << "\n";
    return 2;
  }
  return print_script(server_skripte::installationsskript_bauen(*settings, text.str()));
}

// The password comes on stdin so that it never stands in a process list.
int panel(const std::vector<std::string_view>& args) {
  if (args.size() != 4 || args[0] != "--user" || args[2] != "--lang") return usage();
  const std::string eingabe = read_stdin();
  const std::string_view passwort = platform::trim_white_space(eingabe);
  const std::optional<std::string> gegeben =
      passwort.empty() ? std::nullopt : std::optional<std::string>(std::string(passwort));
  return print_script(web_panel::panelskript_bauen(args[1], gegeben, args[3]));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  const std::vector<std::string_view> args(argv + 2, argv + argc);

  const std::map<std::string_view, std::string (*)()> fixed = {
      {"bremse", server_skripte::bremse_bauen},
      {"woche-timer", server_skripte::wochen_timer_bauen},
      {"woche-dienst", server_skripte::wochen_dienst_bauen},
      {"waechter-dienst", server_skripte::waechter_dienst_bauen},
      {"waechter-timer", server_skripte::waechter_timer_bauen},
      {"zertifikat-dienst", server_skripte::zertifikat_dienst_bauen},
      {"zertifikat-timer", server_skripte::zertifikat_timer_bauen},
  };
  if (const auto found = fixed.find(command); found != fixed.end()) {
    if (!args.empty()) return usage();
    return print(found->second());
  }

  if (command == "upload") {
    // Modes are the two the scripts use; anything else would land in "chmod" unchecked.
    if (args.size() != 2 || (args[1] != "644" && args[1] != "600")) return usage();
    const auto fragment = server_skripte::datei_hochladen(args[0], read_stdin(), args[1]);
    if (!fragment) {
      std::cerr << fragment.error() << "\n";
      return 2;
    }
    return print(*fragment);
  }
  if (command == "unit") return slug_and_port(args, server_skripte::bot_dienst_unit_bauen);
  if (command == "snippet") return slug_and_port(args, server_skripte::bot_snippet_bauen);
  if (command == "bot-adresse") {
    if (args.size() != 2) return usage();
    const auto slug = server_skripte::bot_adresse_zerlegen(args[0], args[1]);
    if (!slug) return 1;
    return print(*slug + "\n");
  }
  if (command == "prepare" || command == "watcher") {
    std::expected<std::string, std::string> script;
    if (command == "watcher") {
      if (!args.empty()) return usage();
      script = server_skripte::waechterskript_bauen();
    } else if (args.empty()) {
      script = server_skripte::vorbereitungsskript_bauen(std::unexpected(std::string(server_zugang::kKeineServerAdresse)));
    } else if (args.size() == 2 && args[0] == "--host") {
      // The same host check as for a stored host.
      std::expected<std::string, std::string> host(std::string{args[1]});
      if (auto ok = server_zugang::check_server_host(args[1]); !ok) host = std::unexpected(ok.error());
      script = server_skripte::vorbereitungsskript_bauen(host);
    } else {
      return usage();
    }
    if (!script) {
      std::cerr << script.error() << "\n";
      return 2;
    }
    return print(*script);
  }
  if (command == "install") return install(args);
  if (command == "update" && args.size() == 1) return print_script(server_skripte::aktualisierungsskript_bauen(args[0]));
  if (command == "remove" && args.size() == 1) return print_script(server_skripte::entfernungsskript_bauen(args[0]));
  if (command == "panel-config" && args.empty()) return print(server_skripte::panel_konfig_schritt());
  if (command == "panel") return panel(args);
  if (command == "waechter-stand") {
    if (!args.empty()) return usage();
    switch (skript_marker::waechter_stand_lesen(read_stdin())) {
      case skript_marker::WaechterStand::an:
        return print("on\n");
      case skript_marker::WaechterStand::aus:
        return print("off\n");
      case skript_marker::WaechterStand::unbekannt:
        return print("unknown\n");
    }
  }
  return usage();
}
