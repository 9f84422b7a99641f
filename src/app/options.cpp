/*
 * Turns the argument vector into an `Options` value or a German error text, and settles the calls
 * that need no running program. Parsing stops at the first wrong option; the result then goes to
 * `answer_before_start`, which yields an exit code or nothing. Since parsing goes on after
 * `--help`, a wrong option behind it still wins.
 */
#include "app/options.hpp"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "app/version.hpp"

namespace korvex {

std::expected<Options, std::string> parse_options(int argc, const char* const* argv) {
  Options options;
  // The program name is left out. The list is complete before the loop below takes views into it,
  // so no growth can invalidate them.
  for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  for (std::size_t i = 0; i < options.arguments.size(); ++i) {
    const std::string_view arg = options.arguments[i];
    // Moves the loop's own `i` past the value, so `--port 8080` at index 0 continues at index 2.
    // The value is taken even if it looks like an option.
    auto value = [&](std::string_view flag) -> std::expected<std::string, std::string> {
      if (i + 1 >= options.arguments.size()) return std::unexpected(std::string(flag) + " erwartet einen Wert");
      return options.arguments[++i];
    };
    if (arg == "--version" || arg == "-V") {
      options.show_version = true;
    } else if (arg == "--help" || arg == "-h") {
      options.show_help = true;
    } else if (arg == "--browser") {
      options.browser = true;
    } else if (arg == "--no-open") {
      options.no_open = true;
    } else if (arg == "--data-dir") {
      auto dir = value(arg);
      if (!dir) return std::unexpected(dir.error());
      if (dir->empty()) return std::unexpected("--data-dir erwartet einen Ordner");
      options.data_dir = std::filesystem::absolute(*dir);
    } else if (arg == "--port") {
      auto text = value(arg);
      if (!text) return std::unexpected(text.error());
      std::uint16_t port = 0;
      // The whole text must be a number that fits 16 bits: "70000" is out of range, "80x" stops
      // early, and an empty text fails too.
      auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), port);
      if (ec != std::errc() || end != text->data() + text->size())
        return std::unexpected("--port: ungültiger Port \"" + *text + "\"");
      options.port = port;
    } else {
      return std::unexpected("Unbekannte Option \"" + std::string(arg) + "\" (siehe --help)");
    }
  }
  return options;
}

std::string help_text() {
  return "Korvex·Core — Handelsterminal für die eigenen Bots\n"
         "\n"
         "Aufruf: korvex-core [Optionen]\n"
         "\n"
         "  --browser        die Oberfläche im Browser statt im Fenster zeigen\n"
         "                   (ohne Bildschirm immer so)\n"
         "  --port N         Port des Browser-Modus auf 127.0.0.1 (Standard: frei gewählt)\n"
         "  --no-open        die Adresse nur ausgeben, keinen Browser öffnen\n"
         "  --data-dir DIR   Datenordner statt $XDG_DATA_HOME/com.korvex.core.b\n"
         "  --version        Version ausgeben\n"
         "  --help           diese Hilfe\n";
}

std::optional<int> answer_before_start(const std::expected<Options, std::string>& options) {
  if (!options) {
    std::fprintf(stderr, "korvex-core: %s\n", options.error().c_str());
    return 2;
  }
  // With both flags given, the version is printed and the help is not.
  if (options->show_version) {
    std::fwrite(kAppVersion.data(), 1, kAppVersion.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  if (options->show_help) {
    std::fputs(help_text().c_str(), stdout);
    return 0;
  }
  return std::nullopt;
}

}  // namespace korvex
