// The twelve set-up steps and the status text the assistant reads.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "modules/claude_stand/app_stand.hpp"

namespace korvex::claude_stand {
namespace {

// The views refer to string literals, which is why `schritt_titel` may return one without copying.
struct Zeile {
  std::string_view id;
  std::string_view teil;
  bool empfohlen;
  std::string_view titel;
};

// The position in this table is the step's identity: row i gets number i + 1, and `fehlt_fuer`
// switches on the same i. Moving or inserting a row means changing the switch as well. Rows of one
// `teil` must stay together, since `stand_text` prints each group as a range from first to last
// number, here 1–6 and 7–12.
constexpr std::array<Zeile, 12> kSchritte{{
    {"claude", "einmal", false, "Claude verbinden"},
    {"suche", "einmal", false, "Korvex·Scan startklar"},
    {"server", "einmal", false, "Server anlegen und verbinden"},
    {"geheimnisse", "einmal", false, "Steuer-Passwort festlegen"},
    {"telegram", "einmal", false, "Telegram einrichten"},
    {"panel", "einmal", true, "Korvex·Core Control für Handy und Tablet"},
    {"strategie", "bot", false, "Strategie finden"},
    {"konto", "bot", false, "Unterkonto für diesen Bot"},
    {"bot", "bot", false, "Bot einrichten"},
    {"start", "bot", false, "Bot starten"},
    {"waechter", "bot", false, "Überwachung"},
    {"alarm", "bot", false, "Bei Korvex·Signal angemeldet"},
}};

using Fehlt = std::optional<std::string>;

// An empty result means done; the code is given only while something is missing.
Fehlt unless(bool done, std::string_view code) { return done ? Fehlt() : Fehlt(std::string(code)); }

// Reports the first obstacle only, in the order in which they can be removed. An unknown IPv4
// state sends the user back to the connection: with an address, a connection and `server_ipv4`
// unknown the answer is "verbindung", whatever `server_vorbereitet` says.
Fehlt server_fehlt(const AppStand& s) {
  if (!s.server_adresse) return "adresse";
  if (s.server_verbunden != Tristand::ja) return "verbindung";
  if (s.server_ipv4 == Tristand::nein) return "ipv4";
  if (s.server_ipv4 == Tristand::unbekannt) return "verbindung";
  if (s.server_vorbereitet != Tristand::ja) return "vorbereiten";
  return std::nullopt;
}

// `index` is the zero-based row of `kSchritte`, so case 6 is step 7. The last row, index 11, is
// served by the default branch.
Fehlt fehlt_fuer(std::size_t index, const AppStand& s) {
  switch (index) {
    case 0: return unless(s.claude, "claude");
    case 1:
      // "No" and "never checked" get different codes, so that the page can tell a failed check
      // from one that has not run.
      if (s.engine_bereit == Tristand::nein) return "python";
      if (s.engine_bereit == Tristand::unbekannt) return "ungeprueft";
      return std::nullopt;
    case 2: return server_fehlt(s);
    case 3:
      // Asks for `vps_adresse`, not `server_adresse`, which is also true when only "server_host"
      // is stored. With that entry alone step 3 gets past its address check while step 4 still
      // reports "adresse".
      if (!s.vps_adresse) return "adresse";
      return unless(s.steuer_passwort, "control");
    case 4: return unless(s.telegram, "telegram");
    case 5: return unless(s.web_panel, "panel");
    case 6: return unless(s.weg.bericht, "bericht");
    // The route already holds the obstacle as a code, and an empty one means done, so it passes
    // through unchanged.
    case 7: return s.weg.konto;
    case 8: return unless(s.weg.bot, "bot");
    case 9: return unless(s.weg.gestartet, "start");
    case 10:
      // Without a bot there is nothing to watch, so the missing bot is named before the watcher's
      // own state is looked at.
      if (!s.weg.bot) return "bot";
      if (s.waechter_aktiv == Tristand::nein) return "fehlt";
      if (s.waechter_aktiv == Tristand::unbekannt) return "ungeprueft";
      return std::nullopt;
    default: return unless(s.weg.alarme, "alarm");
  }
}

std::string_view ja_nein(bool value) { return value ? "ja" : "nein"; }

std::string_view drei(Tristand value) {
  switch (value) {
    case Tristand::ja: return "ja";
    case Tristand::nein: return "nein";
    default: return "noch nie geprüft";
  }
}

std::string_view lage_text(std::string_view lage) {
  if (lage == "erster") return "erster Bot";
  if (lage == "weiterer") return "weiterer Bot";
  if (lage == "in_arbeit") return "Bot in Arbeit";
  return "alle Bots fertig";
}

// Numbers of the first and last step of one group, how many steps it has and how many of them are
// done; all stay 0 for a group without steps.
struct Teilstand {
  unsigned erste = 0;
  unsigned letzte = 0;
  unsigned erledigt = 0;
  unsigned anzahl = 0;
};

Teilstand teilstand(const std::vector<Schritt>& schritte, std::string_view teil) {
  Teilstand t;
  for (const auto& s : schritte) {
    if (s.teil != teil) continue;
    // Must run before the count goes up, since a count of 0 is what marks the first match.
    if (t.anzahl == 0) t.erste = s.nr;
    t.letzte = s.nr;
    ++t.anzahl;
    if (s.erledigt) ++t.erledigt;
  }
  return t;
}

// Required steps come before recommended ones, whatever their numbers: with steps 6 and 9 open the
// answer is step 9, and step 6 is named only once no required step is open.
std::string naechster_offener(const std::vector<Schritt>& schritte) {
  auto offen = std::find_if(schritte.begin(), schritte.end(),
                            [](const Schritt& s) { return !s.erledigt && !s.empfohlen && !s.ruhend; });
  if (offen == schritte.end())
    offen = std::find_if(schritte.begin(), schritte.end(), [](const Schritt& s) { return !s.erledigt && s.empfohlen; });
  if (offen == schritte.end()) return "keiner, alles erledigt";
  return fmt::format("{} — {}", offen->nr, schritt_titel(offen->id));
}

}  // namespace

// A step without an obstacle gets `fehlt` as null rather than losing the member, so the set of
// members is the same for every step.
void to_json(nlohmann::ordered_json& json, const Schritt& schritt) {
  json = nlohmann::ordered_json::object();
  json["nr"] = schritt.nr;
  json["id"] = schritt.id;
  json["erledigt"] = schritt.erledigt;
  json["fehlt"] = schritt.fehlt ? nlohmann::ordered_json(*schritt.fehlt) : nlohmann::ordered_json(nullptr);
  json["empfohlen"] = schritt.empfohlen;
  json["teil"] = schritt.teil;
  json["ruhend"] = schritt.ruhend;
}

std::string_view schritt_titel(std::string_view id) {
  for (const auto& zeile : kSchritte)
    if (zeile.id == id) return zeile.titel;
  return {};
}

std::vector<Schritt> build_schritte(const AppStand& stand) {
  std::vector<Schritt> schritte;
  schritte.reserve(kSchritte.size());
  for (std::size_t i = 0; i < kSchritte.size(); ++i) {
    auto fehlt = fehlt_fuer(i, stand);
    // Has to be worked out before the next statement moves `fehlt` away.
    const bool erledigt = !fehlt;
    schritte.push_back(Schritt{.nr = static_cast<std::uint8_t>(i + 1), .id = std::string(kSchritte[i].id),
                               .erledigt = erledigt, .fehlt = std::move(fehlt), .empfohlen = kSchritte[i].empfohlen,
                               .teil = std::string(kSchritte[i].teil), .ruhend = false});
  }
  return schritte;
}

// The steps are built once, and both group summaries and the next open step are derived from that
// list, so those lines cannot contradict each other.
std::string stand_text(const AppStand& s) {
  const auto schritte = build_schritte(s);
  const auto einmal = teilstand(schritte, "einmal");
  const auto bot = teilstand(schritte, "bot");
  std::string text;
  // Puts the line break before each line but the first, so the text ends without one.
  auto zeile = [&](const std::string& line) {
    if (!text.empty()) text += '\n';
    text += line;
  };
  // The assistant must know the system it explains; this build runs on Linux.
  zeile("- Betriebssystem: Linux");
  zeile(fmt::format("- App-Sprache: {}", s.sprache));
  zeile(fmt::format("- Telegram eingerichtet: {}", ja_nein(s.telegram)));
  zeile(fmt::format("- Hyperliquid-Konten im Setup: {} (davon vollständig 3/3: {})", s.konten, s.konten_zugang));
  zeile(fmt::format("- Konten mit eingetragenem Ablaufdatum des API-Wallets: {}", s.konten_ablauf));
  zeile(fmt::format("- API-Wallets mit 30 Tagen oder weniger (oder abgelaufen): {}", s.konten_ablauf_bald));
  zeile(fmt::format("- Server-Adresse hinterlegt: {}", ja_nein(s.server_adresse)));
  zeile(fmt::format("- Server zuletzt erreichbar: {}", drei(s.server_verbunden)));
  zeile(fmt::format("- Server vorbereitet: {}", drei(s.server_vorbereitet)));
  zeile(fmt::format(
      "- Wächter auf dem Server eingeschaltet (startet stehende Bots neu, meldet über Telegram): {}",
      drei(s.waechter_aktiv)));
  zeile(fmt::format("- Steuer-Passwort hinterlegt: {}", ja_nein(s.steuer_passwort)));
  zeile(fmt::format("- Bots in der Liste: {} (davon mit Signal-Symbol und Zeitrahmen: {})", s.bots,
                    s.bots_mit_signal));
  zeile(fmt::format("- Abgelegte Analysen (Abschlussberichte): {}", s.analysen));
  zeile(fmt::format("- Server hat eine öffentliche IPv4-Adresse: {}", drei(s.server_ipv4)));
  zeile(fmt::format("- Korvex·Scan startklar (Python): {}", drei(s.engine_bereit)));
  zeile(fmt::format("- Bots, die die App eingerichtet hat: {}", s.bots_mit_konto));
  zeile(fmt::format("- Einmal einrichten (Schritte {}–{}), erledigt: {} von {}", einmal.erste, einmal.letzte,
                    einmal.erledigt, einmal.anzahl));
  // The 6 is written out here, whereas the line above takes its total from the table; a changed
  // number of "bot" rows needs a change here too.
  zeile(fmt::format("- Nächster Bot (Schritte {}–{}): {}; erledigt {} von 6", bot.erste, bot.letzte,
                    lage_text(s.weg.lage), bot.erledigt));
  zeile(fmt::format("- Nächster offener Schritt in der Übersicht: {}", naechster_offener(schritte)));
  return text;
}

}  // namespace korvex::claude_stand
