/*
 * Builds the shell scripts that install, update and remove a bot, as text only; nothing here
 * contacts a server. A builder checks its input, makes the fragments it needs, fills the short
 * placeholders of its template and pastes the large blocks in last. That order keeps file contents
 * out of the plain replacement, so a file that happens to contain __SLUG__ is not rewritten by it.
 * A part that returns an error ends the build with that text, so the caller gets a whole script or
 * none.
 */
#include "modules/server_skripte/bot_skripte.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "modules/server_skripte/server_skripte.hpp"
#include "modules/server_skripte/skript_text.hpp"
#include "modules/server_skripte/vorbereitung_skript.hpp"
#include "modules/skript_marker/skript_marker.hpp"

namespace korvex::server_skripte {
namespace {

// The path holds no slug: the page is shared by the bots, and install and update both upload it
// again.
constexpr std::string_view kPanelSeite = "/opt/korvex-bots/panel/index.html";
constexpr std::string_view kPyEnde = "KORVEX_PY";

// The placeholders every bot script shares.
struct BotPfade {
  std::string slug;
  std::string ordner;
  std::string unit;
  std::string snippet;

  // The slug "abc" gives the unit "korvex-bot-abc.service" and a snippet path ending in
  // "/abc.conf". Nothing is checked here, so build it through pfade_fuer.
  explicit BotPfade(std::string_view s)
      : slug(s),
        ordner(fmt::format("{}/{}", kBotOrdner, s)),
        unit(bot_dienst_name(s)),
        snippet(fmt::format("{}/{}.conf", kSnippetOrdner, s)) {}

  // Changes the template in place and must run before bloecke_einsetzen; afterwards it would reach
  // into pasted file contents too.
  void einsetzen(std::string& skript) const {
    ersetzen(skript, "__ORDNER__", ordner);
    ersetzen(skript, "__UNIT__", unit);
    ersetzen(skript, "__SNIPPET__", snippet);
    ersetzen(skript, "__SLUG__", slug);
  }
};

// The slug goes into quoted paths and nginx patterns unescaped.
std::expected<BotPfade, std::string> pfade_fuer(std::string_view slug) {
  if (!slug_gueltig(slug)) return std::unexpected(fmt::format("Die Kennung „{}“ gehört zu keinem Bot.", slug));
  return BotPfade(slug);
}

// Joins one upload fragment per file in list order, each with mode 644. One refused file fails the
// whole list; an empty list gives an empty text.
std::expected<std::string, std::string> programm_hochladen(const BotPfade& pfade,
                                                           const std::vector<Programmdatei>& programm) {
  std::string text;
  for (const auto& datei : programm) {
    auto upload = datei_hochladen(pfade.ordner + "/" + datei.name, datei.inhalt, "644");
    if (!upload) return std::unexpected(upload.error());
    text += *upload;
  }
  return text;
}

// Names are joined by single spaces, as in "bot.py webhook.py", so a name containing a space could
// not be told from two names.
std::string programm_namen(const std::vector<Programmdatei>& programm) {
  std::string namen;
  for (const auto& datei : programm) namen += (namen.empty() ? "" : " ") + datei.name;
  return namen;
}

// `antwortet PORT`: the bot's own status route on its local port answers. Any
// HTTP answer counts (curl without -f), so the bot's 401 for a request
// without password means it is up. The time limit keeps a bot that takes the
// connection but never answers from holding the script. Install and update
// both wait with it.
std::string antwortet_funktion(const BotPfade& pfade) {
  // Doubled braces are fmt's escape for a single one. The slug is filled in now, while $1 stays
  // for the shell and takes the port when the script calls the function.
  return fmt::format(
      "antwortet() {{\n"
      "  curl -s --max-time 2 \"http://127.0.0.1:$1/{}/status\" >/dev/null 2>&1\n"
      "}}\n",
      pfade.slug);
}

std::expected<std::string, std::string> panel_seite_hochladen() {
  return datei_hochladen(kPanelSeite, getragen("server/panel/index.html"), "644");
}

}  // namespace

std::vector<Programmdatei> bot_programm() {
  std::vector<Programmdatei> programm;
  // These names are used for the carried file, the file on the server and the update script's name
  // list, so a file added here reaches install and update alike.
  for (std::string_view name : {"bot.py", "webhook.py", "texte.py", "boerse.py", "zirpel_abfrage.py"})
    programm.push_back({std::string(name), std::string(getragen("server/" + std::string(name)))});
  return programm;
}

// A generator containing the end word surfaces as an exception, not as an error value, and passes
// through the install and removal builders uncaught.
std::string panel_konfig_schritt() {
  const std::string_view text = getragen("server/panel_konfig.py");
  // A line of the generator that equals the end word would end the heredoc early.
  if (skript_marker::hat_zeile(text, kPyEnde)) throw std::logic_error("server/panel_konfig.py enthält KORVEX_PY");
  // The quotes around the end word stop the shell from expanding $ and backticks in the generator.
  std::string schritt = fmt::format("python3 - <<'{}'\n", kPyEnde);
  schritt += text;
  // The end word must stand alone on its line; stuck to the generator's last line it would not
  // close the heredoc.
  if (!schritt.ends_with('\n')) schritt += '\n';
  schritt += fmt::format("{}\n", kPyEnde);
  return schritt;
}

std::expected<std::string, std::string> installationsskript_bauen(const bot_einrichtung::BotVorgaben& settings,
                                                                  std::string_view config) {
  if (auto geprueft = bot_einrichtung::bot_eingaben_pruefen(settings); !geprueft)
    return std::unexpected(geprueft.error());
  const auto pfade = pfade_fuer(settings.slug);
  if (!pfade) return std::unexpected(pfade.error());

  auto dateien = programm_hochladen(*pfade, bot_programm());
  if (!dateien) return dateien;
  // Paths and modes, paired by index with `inhalte` below: entry 0 is config.json with the config
  // text, entry 3 the nginx snippet. A change of order or length in one list needs the same in the
  // other. config.json gets 600, so other accounts cannot read it, unlike the 644 files.
  const std::pair<std::string, std::string> weitere[] = {
      {pfade->ordner + "/config.json", "600"},
      {"/etc/systemd/system/" + pfade->unit, "644"},
      {"/etc/nginx/conf.d/korvex-bremse.conf", "644"},
      {pfade->snippet, "644"},
  };
  const std::string inhalte[] = {std::string(config), bot_dienst_unit_bauen(settings.slug, settings.port),
                                 bremse_bauen(), bot_snippet_bauen(settings.slug, settings.port)};
  for (std::size_t i = 0; i < std::size(weitere); ++i) {
    auto upload = datei_hochladen(weitere[i].first, inhalte[i], weitere[i].second);
    if (!upload) return upload;
    *dateien += *upload;
  }
  auto seite = panel_seite_hochladen();
  if (!seite) return seite;
  auto waechter = waechterskript_bauen();
  if (!waechter) return waechter;

  std::string vorlage(getragen("server/installation.sh"));
  // The port is not part of BotPfade and has to be filled in separately; the other two builders
  // set no port.
  ersetzen(vorlage, "__PORT__", std::to_string(settings.port));
  pfade->einsetzen(vorlage);
  const std::string benutzer = benutzer_anlegen(), vorbereitet = vorbereitung_pruefen(), panel = panel_konfig_schritt();
  const std::string antwortet = antwortet_funktion(*pfade);
  // __DATEIEN__ receives the program, config.json, the unit, the rate limit file and the snippet
  // as one text, in the order they were appended.
  const std::string skript = bloecke_einsetzen(vorlage, {{"__VORBEREITET__", vorbereitet},
                                                         {"__ANTWORTET__", antwortet},
                                                         {"__DATEIEN__", *dateien},
                                                         {"__BENUTZER__", benutzer},
                                                         {"__PANEL_SEITE__", *seite},
                                                         {"__PANEL_KONFIG__", panel},
                                                         {"__WAECHTER__", *waechter}});
  return skript;
}

std::expected<std::string, std::string> aktualisierungsskript_bauen(std::string_view slug) {
  return aktualisierungsskript_bauen(slug, bot_programm());
}

std::expected<std::string, std::string> aktualisierungsskript_bauen(std::string_view slug,
                                                                    const std::vector<Programmdatei>& programm) {
  // Unlike the install, this builds no fragments for config.json, the systemd unit or the nginx
  // snippet.
  const auto pfade = pfade_fuer(slug);
  if (!pfade) return std::unexpected(pfade.error());
  auto dateien = programm_hochladen(*pfade, programm);
  if (!dateien) return dateien;
  auto seite = panel_seite_hochladen();
  if (!seite) return seite;
  auto bremse = datei_hochladen("/etc/nginx/conf.d/korvex-bremse.conf", bremse_bauen(), "644");
  if (!bremse) return bremse;
  // Goes to the shared folder, not the bot's own, because the bots' units all start Python from
  // the one venv there.
  auto anforderungen = datei_hochladen(std::string(kBotOrdner) + "/requirements.txt", getragen("server/requirements.txt"), "644");
  if (!anforderungen) return anforderungen;
  auto waechter = waechterskript_bauen();
  if (!waechter) return waechter;

  std::string vorlage(getragen("server/aktualisierung.sh"));
  // Taken from the same list as the uploads, so names and fragments agree for a program handed in
  // by the caller as well.
  ersetzen(vorlage, "__PROGRAMMDATEIEN__", programm_namen(programm));
  pfade->einsetzen(vorlage);
  const std::string antwortet = antwortet_funktion(*pfade);
  const std::string skript = bloecke_einsetzen(vorlage, {{"__ANFORDERUNGEN__", *anforderungen},
                                                         {"__PROGRAMM__", *dateien},
                                                         {"__ANTWORTET__", antwortet},
                                                         {"__PANEL_SEITE__", *seite},
                                                         {"__BREMSE__", *bremse},
                                                         {"__WAECHTER__", *waechter}});
  return skript;
}

// A well-formed slug is enough to get a script; whether such a bot exists cannot be known while
// the text is built. No file is uploaded, and the only block is the step that writes the panel's
// list anew.
std::expected<std::string, std::string> entfernungsskript_bauen(std::string_view slug) {
  const auto pfade = pfade_fuer(slug);
  if (!pfade) return std::unexpected(pfade.error());
  std::string vorlage(getragen("server/entfernung.sh"));
  pfade->einsetzen(vorlage);
  return bloecke_einsetzen(vorlage, {{"__PANEL_KONFIG__", panel_konfig_schritt()}});
}

}  // namespace korvex::server_skripte
