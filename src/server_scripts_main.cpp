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

#include "modules/server_skripte/server_skripte.hpp"
#include "modules/server_skripte/vorbereitung_skript.hpp"
#include "modules/server_zugang.hpp"
#include "modules/skript_marker/skript_marker.hpp"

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
               "       prepare [--host HOST] | watcher\n";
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
