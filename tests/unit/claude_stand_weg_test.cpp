// The route, the twelve steps and the status text, computed from records
// built in the test: every case of the route table and each step's codes.
#include <gtest/gtest.h>

#include "modules/claude_stand/app_stand.hpp"

namespace korvex::claude_stand {
namespace {

using T = Tristand;

// Fills the record by position, so the order has to stay id, symbol, timeframe, gestartet, alarme.
// The two neighbouring optionals and the two neighbouring bools have the same types, so a swapped
// pair in a call still compiles.
BotFortschritt bot(std::int64_t id, std::optional<std::string> symbol, std::optional<std::string> timeframe,
                   bool gestartet, bool alarme) {
  return BotFortschritt{id, std::move(symbol), std::move(timeframe), gestartet, alarme};
}

// Pins how a timeframe is turned into the text after the dot. A whole number divisible by 60
// becomes hours, another whole number stays in minutes, and text that is not accepted as a number
// is shown as it stands.
TEST(AssetLabel, TimeframesBecomeMinutesOrHours) {
  struct Fall {
    std::string asset, timeframe, label;
  };
  // 240 / 60 = 4 without remainder gives "4h", while 90 leaves a remainder and stays "90m". Zero
  // stays "0m" although it also divides by 60. " +60 " shows that outer blanks and a leading plus
  // are accepted. 4294967296 is 2^32, one more than 32 unsigned bits hold, and comes back
  // unchanged, as do "-60" and a lone "+". A timeframe of blanks drops the separator as well.
  const std::vector<Fall> faelle{
      {"BTCUSDT", "240", "BTCUSDT · 4h"},  {"BTCUSDT", "90", "BTCUSDT · 90m"}, {"BTCUSDT", "1D", "BTCUSDT · 1D"},
      {"BTCUSDT", "0", "BTCUSDT · 0m"},    {"ETH", "15", "ETH · 15m"},         {"ETH", " +60 ", "ETH · 1h"},
      {"SOL", "", "SOL"},                  {"SOL", "   ", "SOL"},               {"SOL", "4h", "SOL · 4h"},
      {"SOL", "4294967296", "SOL · 4294967296"}, {"SOL", "-60", "SOL · -60"},  {"SOL", "+", "SOL · +"},
  };
  for (const auto& f : faelle) EXPECT_EQ(asset_label(f.asset, f.timeframe), f.label) << f.timeframe;
}

// Pins the precedence among the four counts of a KontoLage, each case adding one more count that
// outranks the previous ones.
TEST(KontoHindernis, FirstFreeKindDecides) {
  struct Fall {
    KontoLage lage;
    std::optional<std::string> hindernis;
  };
  // Read from the second count onwards: if it is above zero there is no obstacle, whatever the
  // others say. Otherwise the third count gives "datum", then the fourth "unvollstaendig". With
  // all three at zero the first count decides: {2, 0, 0, 0} is "kein_freies", {0, 0, 0, 0} is
  // "kein_konto".
  const std::vector<Fall> faelle{
      {{0, 0, 0, 0}, "kein_konto"},      {{2, 0, 0, 0}, "kein_freies"},
      {{3, 0, 0, 1}, "unvollstaendig"},  {{3, 0, 1, 1}, "datum"},
      {{3, 1, 1, 1}, std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(konto_hindernis(f.lage), f.hindernis);
}

// Each case gives compute_weg a last report, the bots and the account counts, and states the whole
// expected route. Members not named in a Weg initialiser keep their defaults, so a changed default
// in the struct changes these expectations too.
TEST(ComputeWeg, EveryRoute) {
  const LetzterBericht btc4h{"BTCUSDT", "240"};
  // Through konto_hindernis these counts give "kein_freies".
  const KontoLage zwei_benutzt{2, 0, 0, 0};
  // The second count is above zero, so the expected routes built with this value name no account
  // obstacle and leave konto out.
  const KontoLage frei{1, 1, 0, 0};
  struct Fall {
    std::string name;
    std::optional<LetzterBericht> bericht;
    std::vector<BotFortschritt> bots;
    KontoLage lage;
    Weg weg;
  };
  // A bot matches the report when its symbol is equal apart from case and outer blanks and its
  // timeframe is equal as text or blank; "4h" does not match "240". Among matches the highest id
  // wins: bot 2 beats bot 1, so gestartet is true. If the match is done, another unfinished bot
  // takes over, here SOL with quelle "bot". Without a report the unfinished bot of highest id
  // counts: 3 is chosen although 4 is higher, because 4 is done. A route led by a bot has bericht
  // set even when no report was passed.
  const std::vector<Fall> faelle{
      {"nothing at all", std::nullopt, {}, {}, Weg{.lage = "erster", .konto = "kein_konto"}},
      {"report, no bot", btc4h, {}, frei,
       Weg{.asset = "BTCUSDT · 4h", .lage = "erster", .quelle = "bericht", .bericht = true}},
      {"report no bot matches, both accounts used", btc4h, {bot(1, "ETH", "15", true, true)}, zwei_benutzt,
       Weg{.asset = "BTCUSDT · 4h", .lage = "weiterer", .quelle = "bericht", .konto = "kein_freies", .bericht = true}},
      {"4h bot is no match for a 240 report", btc4h, {bot(1, "BTCUSDT", "4h", false, false)}, frei,
       Weg{.asset = "BTCUSDT · 4h", .lage = "weiterer", .quelle = "bericht", .bericht = true}},
      {"matching started bot without alarms", btc4h, {bot(1, " btcusdt ", "240", true, false)}, frei,
       Weg{.asset = "BTCUSDT · 4h", .lage = "in_arbeit", .quelle = "bericht", .bericht = true, .bot = true,
           .gestartet = true}},
      {"bot without timeframe matches", btc4h, {bot(1, "BTCUSDT", std::nullopt, false, false)}, frei,
       Weg{.asset = "BTCUSDT · 4h", .lage = "in_arbeit", .quelle = "bericht", .bericht = true, .bot = true}},
      {"highest matching id wins", btc4h,
       {bot(1, "BTCUSDT", "240", false, false), bot(2, "BTCUSDT", " ", true, false)}, frei,
       Weg{.asset = "BTCUSDT · 4h", .lage = "in_arbeit", .quelle = "bericht", .bericht = true, .bot = true,
           .gestartet = true}},
      {"matching bot done, another not", btc4h,
       {bot(1, "SOL", "60", true, false), bot(2, "BTCUSDT", "240", true, true)}, frei,
       Weg{.asset = "SOL · 1h", .lage = "in_arbeit", .quelle = "bot", .bericht = true, .bot = true,
           .gestartet = true}},
      {"matching bot done, all done", btc4h, {bot(2, "BTCUSDT", "240", true, true)}, frei,
       Weg{.asset = "BTCUSDT · 4h", .lage = "fertig", .quelle = "bot", .bericht = true, .bot = true,
           .gestartet = true, .alarme = true}},
      {"no report, open bot of highest id", std::nullopt,
       {bot(1, "ETH", "15", false, false), bot(3, std::nullopt, "15", true, false), bot(4, "SOL", "5", true, true)},
       frei, Weg{.asset = std::nullopt, .lage = "in_arbeit", .quelle = "bot", .bericht = true, .bot = true,
                 .gestartet = true}},
      {"no report, every bot done", std::nullopt,
       {bot(1, "ETH", "15", true, true), bot(5, "SOL", "1D", true, true)}, frei,
       Weg{.asset = "SOL · 1D", .lage = "fertig", .quelle = "bot", .bericht = true, .bot = true, .gestartet = true,
           .alarme = true}},
  };
  for (const auto& f : faelle) {
    const auto weg = compute_weg(f.bericht, f.bots, f.lage);
    // The text members are compared one by one first so that a failure names the member that
    // differs.
    EXPECT_EQ(weg.asset, f.weg.asset) << f.name;
    EXPECT_EQ(weg.lage, f.weg.lage) << f.name;
    EXPECT_EQ(weg.quelle, f.weg.quelle) << f.name;
    EXPECT_EQ(weg.konto, f.weg.konto) << f.name;
    // The whole comparison also covers bericht, bot, gestartet and alarme, which have no line of
    // their own above.
    EXPECT_EQ(weg, f.weg) << f.name;
  }
}

// Everything set up once, the route at a finished bot.
AppStand alles_erledigt() {
  AppStand s;
  s.sprache = "de";
  // The tests below start from this state and break single things in it, so each flag a step
  // depends on has to be set here; one left out would open a step in unrelated cases. The counts
  // of accounts and bots keep their defaults, and the steps are still expected to be done.
  s.claude = s.telegram = s.server_adresse = s.vps_adresse = s.steuer_passwort = s.web_panel = true;
  s.engine_bereit = s.server_verbunden = s.server_vorbereitet = s.server_ipv4 = s.waechter_aktiv = T::ja;
  // konto is not named, which stands for no account obstacle and keeps the account step done.
  s.weg = Weg{.asset = "BTC · 4h", .lage = "fertig", .quelle = "bot", .bericht = true, .bot = true,
              .gestartet = true, .alarme = true};
  return s;
}

// An empty result means that the step is done. An unknown id would return the same, so it is
// recorded as a failure first. ADD_FAILURE is used because FAIL returns without a value and cannot
// stand in a function that returns one.
std::optional<std::string> fehlt(const AppStand& s, const std::string& id) {
  for (const auto& schritt : build_schritte(s))
    if (schritt.id == id) return schritt.fehlt;
  ADD_FAILURE() << "no step " << id;
  return std::nullopt;
}

TEST(BuildSchritte, TwelveRowsInTableOrder) {
  const auto schritte = build_schritte(alles_erledigt());
  // Has to be an ASSERT: the loop below indexes the rows 0 to 11 without a further check.
  ASSERT_EQ(schritte.size(), 12u);
  // Columns are id, teil, empfohlen and title. The order is part of the contract, because the
  // position gives the step number and stand_text speaks of steps 1–6 and 7–12 as two groups.
  const std::vector<std::tuple<std::string, std::string, bool, std::string>> tabelle{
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
  };
  for (std::size_t i = 0; i < 12; ++i) {
    const auto& [id, teil, empfohlen, titel] = tabelle[i];
    // Numbers start at 1, so index 0 is step 1 and index 11 is step 12.
    EXPECT_EQ(schritte[i].nr, i + 1);
    EXPECT_EQ(schritte[i].id, id);
    EXPECT_EQ(schritte[i].teil, teil);
    EXPECT_EQ(schritte[i].empfohlen, empfohlen);
    EXPECT_TRUE(schritte[i].erledigt) << id;
    EXPECT_FALSE(schritte[i].fehlt.has_value()) << id;
    EXPECT_FALSE(schritte[i].ruhend);
    EXPECT_EQ(schritt_titel(id), titel);
  }
  EXPECT_EQ(schritt_titel("gibt_es_nicht"), "");
}

TEST(BuildSchritte, MissingCodes) {
  struct Fall {
    std::string name;
    // Changes a fresh finished state, so a case lists just what differs from "everything done".
    std::function<void(AppStand&)> aendern;
    std::string id;
    std::optional<std::string> code;
  };
  // Several cases break two things at once to pin which code wins. For the server the address
  // comes first, then the connection, then IPv4, then preparation: with verbunden unknown and IPv4
  // "nein" the code is "verbindung", with IPv4 and preparation both "nein" it is "ipv4". An
  // unknown IPv4 counts as "verbindung" even though the server was reached. For the watcher a
  // missing bot outranks its own state, so T::nein gives "bot" without a bot and "fehlt" with one.
  const std::vector<Fall> faelle{
      {"no access", [](AppStand& s) { s.claude = false; }, "claude", "claude"},
      {"engine failed", [](AppStand& s) { s.engine_bereit = T::nein; }, "suche", "python"},
      {"engine unchecked", [](AppStand& s) { s.engine_bereit = T::unbekannt; }, "suche", "ungeprueft"},
      {"no server address", [](AppStand& s) { s.server_adresse = false; s.server_verbunden = T::nein; }, "server", "adresse"},
      {"never reached", [](AppStand& s) { s.server_verbunden = T::unbekannt; s.server_ipv4 = T::nein; }, "server", "verbindung"},
      {"no IPv4", [](AppStand& s) { s.server_ipv4 = T::nein; s.server_vorbereitet = T::nein; }, "server", "ipv4"},
      {"IPv4 unknown though reached", [](AppStand& s) { s.server_ipv4 = T::unbekannt; }, "server", "verbindung"},
      {"not prepared", [](AppStand& s) { s.server_vorbereitet = T::unbekannt; }, "server", "vorbereiten"},
      {"no base address", [](AppStand& s) { s.vps_adresse = false; s.steuer_passwort = false; }, "geheimnisse", "adresse"},
      {"no control password", [](AppStand& s) { s.steuer_passwort = false; }, "geheimnisse", "control"},
      {"no telegram", [](AppStand& s) { s.telegram = false; }, "telegram", "telegram"},
      {"no panel", [](AppStand& s) { s.web_panel = false; }, "panel", "panel"},
      {"no report", [](AppStand& s) { s.weg.bericht = false; }, "strategie", "bericht"},
      {"account code of the route", [](AppStand& s) { s.weg.konto = "datum"; }, "konto", "datum"},
      {"no bot", [](AppStand& s) { s.weg.bot = false; }, "bot", "bot"},
      {"not started", [](AppStand& s) { s.weg.gestartet = false; }, "start", "start"},
      {"watcher off without a bot", [](AppStand& s) { s.weg.bot = false; s.waechter_aktiv = T::nein; }, "waechter", "bot"},
      {"watcher off", [](AppStand& s) { s.waechter_aktiv = T::nein; }, "waechter", "fehlt"},
      {"watcher unchecked", [](AppStand& s) { s.waechter_aktiv = T::unbekannt; }, "waechter", "ungeprueft"},
      {"not registered", [](AppStand& s) { s.weg.alarme = false; }, "alarm", "alarm"},
  };
  for (const auto& f : faelle) {
    auto s = alles_erledigt();
    f.aendern(s);
    EXPECT_EQ(fehlt(s, f.id), f.code) << f.name;
    // Checked on all steps of the changed state, not just the one under test: erledigt and a
    // missing code must never contradict each other.
    for (const auto& schritt : build_schritte(s)) EXPECT_EQ(schritt.erledigt, !schritt.fehlt.has_value());
  }
}

TEST(StandText, GoldenLines) {
  // Starts from a default AppStand instead of the finished one. steuer_passwort and web_panel are
  // not set below, so they show their defaults: the password line reads "nein" and the panel step
  // stays open.
  AppStand s;
  s.sprache = "de";
  s.konten = 3;
  s.konten_zugang = 2;
  s.konten_ablauf = 2;
  s.konten_ablauf_bald = 1;
  s.telegram = true;
  s.server_adresse = true;
  s.vps_adresse = true;
  s.server_verbunden = T::ja;
  s.server_vorbereitet = T::nein;
  s.server_ipv4 = T::ja;
  s.waechter_aktiv = T::unbekannt;
  s.engine_bereit = T::ja;
  s.bots = 4;
  s.bots_mit_signal = 3;
  s.bots_mit_konto = 2;
  s.analysen = 7;
  s.claude = true;
  // Report and bot are there and konto is unset, so steps 7, 8 and 9 are done. Not started,
  // watcher unchecked and no alarms leave 10, 11 and 12 open, which gives "3 von 6".
  s.weg = Weg{.asset = "ETH · 15m", .lage = "in_arbeit", .quelle = "bericht", .bericht = true, .bot = true};
  // Compared as one exact string, so wording, line order and the absent line feed at the end all
  // count. Of the first six steps claude, suche and telegram are done, 3 of 6; the server is
  // reached but not prepared, which makes step 3 the next open one.
  EXPECT_EQ(stand_text(s),
            "- Betriebssystem: Linux\n"
            "- App-Sprache: de\n"
            "- Telegram eingerichtet: ja\n"
            "- Hyperliquid-Konten im Setup: 3 (davon vollständig 3/3: 2)\n"
            "- Konten mit eingetragenem Ablaufdatum des API-Wallets: 2\n"
            "- API-Wallets mit 30 Tagen oder weniger (oder abgelaufen): 1\n"
            "- Server-Adresse hinterlegt: ja\n"
            "- Server zuletzt erreichbar: ja\n"
            "- Server vorbereitet: nein\n"
            "- Wächter auf dem Server eingeschaltet (startet stehende Bots neu, meldet über Telegram): noch nie "
            "geprüft\n"
            "- Steuer-Passwort hinterlegt: nein\n"
            "- Bots in der Liste: 4 (davon mit Signal-Symbol und Zeitrahmen: 3)\n"
            "- Abgelegte Analysen (Abschlussberichte): 7\n"
            "- Server hat eine öffentliche IPv4-Adresse: ja\n"
            "- Korvex·Scan startklar (Python): ja\n"
            "- Bots, die die App eingerichtet hat: 2\n"
            "- Einmal einrichten (Schritte 1–6), erledigt: 3 von 6\n"
            "- Nächster Bot (Schritte 7–12): Bot in Arbeit; erledigt 3 von 6\n"
            "- Nächster offener Schritt in der Übersicht: 3 — Server anlegen und verbinden");
}

TEST(StandText, NextOpenStepAndRouteWords) {
  struct Fall {
    std::string name;
    std::function<void(AppStand&)> aendern;
    // The expected end of the text: the route line and the line with the next open step.
    std::string letzte_zeilen;
  };
  // The recommended panel is named last. Open alone it is step 6, but with the alarm step open as
  // well the text names 12 before 6. The route words follow weg.lage, which is why the case that
  // clears alarme also sets "in_arbeit". In "first bot" the count is 0 although the watcher is
  // still on, because that step needs a bot. In "further bot" report and account make 2, and step
  // 9 comes next.
  const std::vector<Fall> faelle{
      {"everything done", [](AppStand&) {},
       "- Nächster Bot (Schritte 7–12): alle Bots fertig; erledigt 6 von 6\n"
       "- Nächster offener Schritt in der Übersicht: keiner, alles erledigt"},
      {"only the recommended panel open", [](AppStand& s) { s.web_panel = false; },
       "- Nächster Bot (Schritte 7–12): alle Bots fertig; erledigt 6 von 6\n"
       "- Nächster offener Schritt in der Übersicht: 6 — Korvex·Core Control für Handy und Tablet"},
      {"required step before the panel", [](AppStand& s) { s.web_panel = false; s.weg.alarme = false; s.weg.lage = "in_arbeit"; },
       "- Nächster Bot (Schritte 7–12): Bot in Arbeit; erledigt 5 von 6\n"
       "- Nächster offener Schritt in der Übersicht: 12 — Bei Korvex·Signal angemeldet"},
      {"first bot", [](AppStand& s) { s.weg = Weg{.lage = "erster", .konto = "kein_konto"}; s.claude = false; },
       "- Nächster Bot (Schritte 7–12): erster Bot; erledigt 0 von 6\n"
       "- Nächster offener Schritt in der Übersicht: 1 — Claude verbinden"},
      {"further bot", [](AppStand& s) { s.weg = Weg{.asset = "ETH · 15m", .lage = "weiterer", .quelle = "bericht", .bericht = true}; },
       "- Nächster Bot (Schritte 7–12): weiterer Bot; erledigt 2 von 6\n"
       "- Nächster offener Schritt in der Übersicht: 9 — Bot einrichten"},
  };
  for (const auto& f : faelle) {
    auto s = alles_erledigt();
    f.aendern(s);
    EXPECT_TRUE(stand_text(s).ends_with(f.letzte_zeilen)) << f.name << "\n" << stand_text(s);
  }
}

TEST(StandText, TristateWords) {
  auto s = alles_erledigt();
  // One value is "nein" and the other unknown, so the text has to keep "checked and negative"
  // apart from "never checked".
  s.server_verbunden = T::nein;
  s.server_vorbereitet = T::unbekannt;
  const auto text = stand_text(s);
  EXPECT_NE(text.find("- Server zuletzt erreichbar: nein\n"), std::string::npos);
  EXPECT_NE(text.find("- Server vorbereitet: noch nie geprüft\n"), std::string::npos);
  // The search starts at the last character, so it can find nothing but a line feed at the very
  // end; those between the lines do not matter.
  EXPECT_EQ(text.find('\n', text.size() - 1), std::string::npos) << "no line feed at the end";
}

}  // namespace
}  // namespace korvex::claude_stand
