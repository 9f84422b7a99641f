/*
 * Builds the text of a bot's strategy file and the scripts that upload it, and carries out the
 * command that replaces the values of an existing bot. That command goes from the cheapest check
 * to the costliest: the values, the bot's database row, the time frame, the server address, and
 * only then the script run. The script answers through marker lines on standard output, which
 * strategie_ausgabe_lesen turns into an outcome. The database is only read, so the stored time
 * frame stays the reference for later calls.
 */
#include "modules/bot_einrichtung/strategie.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "db/connection.hpp"
#include "modules/bot_einrichtung/neuer_bot.hpp"
#include "modules/server_skripte/server_skripte.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "modules/skript_marker/skript_marker.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_einrichtung {
namespace {

constexpr std::size_t kWerte = 12;

// Keeps whole numbers recognisable as decimals: 14 becomes "14.0", while 0.5 stays "0.5". The
// value must be finite, or the suffix would land on "inf" or "NaN".
std::string zahl_mit_punkt(double wert) {
  std::string text = kuerzeste_zahl(wert);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string ordner(std::string_view slug) { return fmt::format("{}/{}", server_skripte::kBotOrdner, slug); }

}  // namespace

std::expected<std::string, std::string> strategie_json_bauen(const std::vector<double>& eingaben,
                                                             std::string_view zeitrahmen) {
  // JSON has no spelling for NaN or infinity, so a non-finite value is refused with the same text
  // as a wrong count.
  if (eingaben.size() != kWerte || !std::all_of(eingaben.begin(), eingaben.end(), [](double v) { return std::isfinite(v); }))
    return std::unexpected(std::string("Die Strategie braucht genau zwölf Werte."));
  const std::string_view rahmen = platform::trim_white_space(zeitrahmen);
  if (rahmen.empty()) return std::unexpected(std::string("Die Strategie braucht einen Zeitrahmen."));

  std::string text = "{\"eingaben\":[";
  for (std::size_t i = 0; i < eingaben.size(); ++i) {
    if (i) text += ',';
    text += zahl_mit_punkt(eingaben[i]);
  }
  text += "],\"zeitrahmen\":";
  // The JSON library adds the quotes and escapes. With the replace handler, invalid UTF-8 becomes
  // a replacement character; the default handler would throw.
  text += nlohmann::json(std::string(rahmen)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text += '}';
  return text;
}

std::string strategie_pfad(std::string_view slug) { return ordner(slug) + "/strategie.json"; }

std::expected<std::string, std::string> strategie_hochladen_skript(std::string_view slug, std::string_view text) {
  auto fragment = server_skripte::datei_hochladen(strategie_pfad(slug), text, kStrategieModus);
  if (!fragment) return std::unexpected(fragment.error());
  // "set -e" ends the script at a failing command, so the marker is not printed after one.
  return "set -e\n" + *fragment + "echo \"FERTIG\"\n";
}

std::expected<std::string, std::string> strategie_uebertragen_skript(std::string_view slug, std::string_view text) {
  auto fragment = server_skripte::datei_hochladen(strategie_pfad(slug), text, kStrategieModus);
  if (!fragment) return std::unexpected(fragment.error());
  // The guard stands before the upload, so a bot that is gone gets no new file. It exits with 0
  // because the answer is the printed marker and not the exit code.
  return fmt::format("if [ ! -f '{}/config.json' ]; then echo \"FEHLT\"; exit 0; fi\n", ordner(slug)) + *fragment +
         "echo \"FERTIG\"\n";
}

StrategieAusgang strategie_ausgabe_lesen(std::string_view ausgabe) {
  if (skript_marker::hat_zeile(ausgabe, "FEHLT")) return StrategieAusgang::fehlt;
  if (skript_marker::hat_zeile(ausgabe, "FERTIG")) return StrategieAusgang::fertig;
  return StrategieAusgang::gescheitert;
}

std::expected<void, std::string> bot_strategie_uebertragen(AppState& state, server_skripte::SkriptLaeufer& laeufer,
                                                           std::int64_t bot_id, const std::vector<double>& eingaben,
                                                           std::string_view zeitrahmen) {
  auto text = strategie_json_bauen(eingaben, zeitrahmen);
  if (!text) return std::unexpected(text.error());

  // Declared outside the block because both texts, and the view taken of gespeichert, are used
  // after the lock is released.
  std::string base_url, gespeichert;
  {
    // The lock lasts for this block only; the slow server run below happens without it.
    auto db = state.db.lock();
    if (!db) return std::unexpected(db.error());
    auto zeile = db::catch_sqlite([&]() -> std::optional<std::pair<std::string, std::string>> {
      auto& query = (*db)->cached(kStrategieZeile);
      query.bind(1, bot_id);
      std::optional<std::pair<std::string, std::string>> gefunden;
      // The columns are copied into strings before reset(), which ends the current row and leaves
      // the cached statement ready for its next use.
      if (query.executeStep()) gefunden.emplace(query.getColumn(0).getString(), query.getColumn(1).getString());
      query.reset();
      return gefunden;
    });
    if (!zeile || !*zeile) return std::unexpected(fmt::format("Den Bot mit der Nummer {} gibt es nicht.", bot_id));
    base_url = std::move((*zeile)->first);
    gespeichert = std::move((*zeile)->second);
  }

  // Values belong to one time frame; a bot keeps the one it was set up for.
  const std::string_view alt = platform::trim_white_space(gespeichert);
  const std::string_view neu = platform::trim_white_space(zeitrahmen);
  // A bot with no stored time frame accepts any. With "60" stored, " 60 " passes after trimming
  // and "240" is refused.
  if (!alt.empty() && alt != neu)
    return std::unexpected(fmt::format(
        "Der Bot ist für den Zeitrahmen {} eingerichtet, die neuen Werte gelten für {}. Bitte für diesen Zeitrahmen "
        "einen neuen Bot einrichten.",
        alt, neu));

  auto host = server_zugang::validated_server_host();
  if (!host) return std::unexpected(host.error());
  // The slug comes from the bot's stored address, checked against the configured host, so the
  // script cannot be aimed at a bot kept elsewhere.
  const auto slug = server_skripte::bot_adresse_zerlegen(base_url, *host);
  if (!slug) return std::unexpected(std::string("Dieser Bot liegt nicht auf dem eingerichteten Server."));

  auto skript = strategie_uebertragen_skript(*slug, *text);
  if (!skript) return std::unexpected(skript.error());
  auto out = laeufer.ausfuehren(*skript, server_skripte::kLimitStrategie);
  if (!out) return std::unexpected(out.error());
  switch (strategie_ausgabe_lesen(out->stdout)) {
    case StrategieAusgang::fehlt:
      return std::unexpected(fmt::format("Auf dem Server gibt es den Bot {} nicht mehr.", *slug));
    case StrategieAusgang::fertig:
      return {};
    // Neither marker was printed; this leaves the switch for the general refusal below.
    case StrategieAusgang::gescheitert:
      break;
  }
  return std::unexpected(std::string("Die neuen Werte kamen nicht auf den Server."));
}

}  // namespace korvex::bot_einrichtung
