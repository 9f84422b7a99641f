/*
 * Checks which speech engine is chosen, `web` or `lokal`, whether voice input is switched on, and
 * the JSON that describes both. A stored `sprach_engine` decides if it is exactly one of the two
 * words; otherwise the processor count and the web view's abilities do. These are passed in as a
 * value, so most tests don't depend on the machine. Switching stores `voice_enabled` and adds an
 * activity entry, and the failure tests fix which of these two writes may fail without failing the
 * command. The last test takes the same path through the dispatcher.
 */
#include "modules/spracheinstellung/spracheinstellung.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "support/db_column.hpp"
#include "support/dispatch_call.hpp"
#include "support/fresh_state.hpp"
#include "support/test_app.hpp"

namespace korvex::spracheinstellung {
namespace {

// `ENABLED` stands without quotes, so that replacing it leaves a JSON boolean. The members have to
// stay in this order, because the tests compare text.
constexpr std::string_view kLokalJson =
    R"({"enabled":ENABLED,"engine":"Korvex·Core","sends_audio":false,"endpoint":null,"shortcut":"Strg + M"})";
// The delimiter `j` is needed because the text contains a closing parenthesis followed by a quote,
// which would end a plain raw string.
constexpr std::string_view kWebJson =
    R"j({"enabled":ENABLED,"engine":"Web Speech (WebView2)","sends_audio":true,)j"
    R"j("endpoint":"Sprachdienst der WebView-Engine (Microsoft Edge WebView2)","shortcut":"Strg + M"})j";

// Any `weg` other than `lokal` picks the web template. The 7 is the length of `ENABLED`, which
// occurs once in each template.
std::string erwartet(std::string_view weg, bool enabled) {
  std::string text(weg == "lokal" ? kLokalJson : kWebJson);
  text.replace(text.find("ENABLED"), 7, enabled ? "true" : "false");
  return text;
}

std::string json(const VoiceSettings& settings) {
  nlohmann::ordered_json out = settings;
  return out.dump();
}

struct Fresh : test::FreshState {
  // Without a value the row is deleted, so a loop can go from a stored setting back to a missing
  // one. An empty string is a value and gets a row.
  void speichern(std::string_view key, const std::optional<std::string>& wert) {
    auto db = state->db.lock();
    if (!wert) {
      SQLite::Statement weg((*db)->raw(), "DELETE FROM app_settings WHERE key = ?1");
      weg.bind(1, std::string(key));
      weg.exec();
      return;
    }
    SQLite::Statement rein((*db)->raw(), "INSERT OR REPLACE INTO app_settings (key, value) VALUES (?1, ?2)");
    rein.bind(1, std::string(key));
    rein.bind(2, *wert);
    rein.exec();
  }
  std::vector<std::string> spalte(const std::string& sql) { return test::db_column(database_file(), sql); }
};

SprachUmgebung mit(std::optional<unsigned> prozessoren, bool web_sprache) { return {prozessoren, web_sprache}; }

TEST(Spracheinstellung, TheDefaultEngineFollowsProcessorsOnlyWhereTheWebViewOffersSpeech) {
  struct Fall {
    std::optional<unsigned> prozessoren;
    bool web_sprache;
    std::string weg;
  };
  // With web speech the limit lies at 12 processors: 11 gives `web` and 12 gives `lokal`. An
  // unknown count is treated like a small one. Without web speech the count plays no part.
  const std::vector<Fall> faelle = {
      {8, true, "web"},         {11, true, "web"},        {12, true, "lokal"},      {16, true, "lokal"},
      {1, true, "web"},         {std::nullopt, true, "web"}, {8, false, "lokal"},   {11, false, "lokal"},
      {12, false, "lokal"},     {16, false, "lokal"},     {std::nullopt, false, "lokal"},
  };
  for (const auto& f : faelle)
    EXPECT_EQ(standard_weg(mit(f.prozessoren, f.web_sprache)), f.weg)
        << f.prozessoren.value_or(0) << " Prozessoren, Websprache " << f.web_sprache;
}

TEST(Spracheinstellung, ThisPlatformsWebViewOffersNoSpeechSoTheDefaultIsLocal) {
  // The real environment, whose processor count differs between machines. The result is fixed all
  // the same, because without web speech each count leads to `lokal`.
  const auto umgebung = sprach_umgebung();
  EXPECT_FALSE(umgebung.web_sprache);
  EXPECT_EQ(standard_weg(umgebung), "lokal");
}

TEST(Spracheinstellung, AStoredWebOrLokalBeatsTheDefaultAndOtherTextsDoNot) {
  Fresh f;
  struct Fall {
    std::optional<std::string> gespeichert;
    std::optional<unsigned> prozessoren;
    bool web_sprache;
    std::string weg;
  };
  // A stored `web` holds even where the web view offers no speech. The near misses are paired with
  // environments whose default is the other engine: `Web` with 12 processors gives `lokal` and
  // `LOKAL` with 11 gives `web`, so a comparison that ignored case would fail.
  const std::vector<Fall> faelle = {
      {std::nullopt, 8, true, "web"},       {std::nullopt, 12, true, "lokal"},
      {std::nullopt, std::nullopt, true, "web"}, {std::nullopt, 8, false, "lokal"},
      {"web", 16, true, "web"},             {"web", 8, false, "web"},
      {"lokal", 8, true, "lokal"},          {"lokal", 16, true, "lokal"},
      {"local", 8, true, "web"},            {"Web", 12, true, "lokal"},
      {"Web", 8, false, "lokal"},           {" web", 8, false, "lokal"},
      {"", 11, true, "web"},                {"LOKAL", 11, true, "web"},
  };
  for (const auto& c : faelle) {
    f.speichern("sprach_engine", c.gespeichert);
    const auto umgebung = mit(c.prozessoren, c.web_sprache);
    const std::string fall = c.gespeichert.value_or("(fehlt)") + " bei " + std::to_string(c.prozessoren.value_or(0)) +
                             (c.web_sprache ? " mit" : " ohne") + " Websprache";
    auto weg = sprach_weg(*f.state, umgebung);
    ASSERT_TRUE(weg) << fall << ": " << weg.error();
    EXPECT_EQ(*weg, c.weg) << fall;
    auto settings = voice_settings(*f.state, umgebung);
    ASSERT_TRUE(settings) << fall << ": " << settings.error();
    // `voice_enabled` is not stored in this test, so voice input counts as switched off
    // throughout.
    EXPECT_EQ(json(*settings), erwartet(c.weg, false)) << fall;
  }
}

TEST(Spracheinstellung, VoiceIsEnabledOnlyForExactlyOneOrTrue) {
  Fresh f;
  struct Fall {
    std::optional<std::string> gespeichert;
    bool enabled;
  };
  const std::vector<Fall> faelle = {
      {std::nullopt, false}, {"1", true},   {"true", true}, {"True", false}, {" 1", false}, {"1 ", false},
      {"yes", false},        {"0", false},  {"", false},    {"TRUE", false}, {"01", false},
  };
  for (const auto& c : faelle) {
    f.speichern("voice_enabled", c.gespeichert);
    // Both environments are tried to show that the switch doesn't depend on the engine; with 8
    // processors they lead to `web` and `lokal`.
    for (const bool web_sprache : {true, false}) {
      const auto umgebung = mit(8, web_sprache);
      auto settings = voice_settings(*f.state, umgebung);
      ASSERT_TRUE(settings) << settings.error();
      EXPECT_EQ(json(*settings), erwartet(web_sprache ? "web" : "lokal", c.enabled))
          << c.gespeichert.value_or("(fehlt)");
    }
    // This reader hands back the text as stored, `nullopt` for a missing row included. Whether it
    // means on is decided elsewhere.
    auto roh = read_voice_setting(*f.state, "voice_enabled");
    ASSERT_TRUE(roh) << roh.error();
    EXPECT_EQ(*roh, c.gespeichert);
  }
}

TEST(Spracheinstellung, SwitchingStoresTheValueLogsEveryCallAndAnswersTheSettingsReadAfter) {
  Fresh f;
  struct Schritt {
    bool enabled;
    std::optional<unsigned> prozessoren;
    bool web_sprache;
    std::string weg;
    std::string gespeichert;
  };
  // The third step switches on what is already on and is still logged. Its processor count rises
  // from 8 to 12, so the same stored value comes back with the other engine.
  const std::vector<Schritt> schritte = {
      {false, 8, true, "web", "0"}, {true, 8, true, "web", "1"}, {true, 12, true, "lokal", "1"},
      {false, 16, false, "lokal", "0"}, {true, 8, false, "lokal", "1"},
  };
  std::vector<std::string> eintraege;
  for (const auto& s : schritte) {
    auto settings = set_voice_enabled(*f.state, mit(s.prozessoren, s.web_sprache), s.enabled);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(json(*settings), erwartet(s.weg, s.enabled));
    EXPECT_EQ(f.spalte("SELECT value FROM app_settings WHERE key = 'voice_enabled'"),
              std::vector<std::string>{s.gespeichert});
    // Grows by one entry in each round and joins category and message with `|` just as the query
    // does, so the whole log is compared each time.
    eintraege.push_back(std::string("system|t:{\"k\":\"") + (s.enabled ? "voice_on" : "voice_off") +
                        "\",\"p\":{}}");
    EXPECT_EQ(f.spalte("SELECT category || '|' || message FROM activity_log ORDER BY id"), eintraege);
  }
  // Five calls leave a single row, so the later ones replaced it instead of adding more.
  EXPECT_EQ(f.spalte("SELECT count(*) FROM app_settings WHERE key = 'voice_enabled' AND updated_at IS NOT NULL"),
            std::vector<std::string>{"1"});
}

TEST(Spracheinstellung, AFailedWriteLogsNothingAndAnUnwritableLogStillAnswers) {
  {
    Fresh f;
    f.raw("CREATE TRIGGER nein BEFORE INSERT ON app_settings BEGIN SELECT RAISE(ABORT, 'gesperrt'); END");
    auto settings = set_voice_enabled(*f.state, mit(8, true), true);
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error(), "gesperrt");
    EXPECT_EQ(f.spalte("SELECT count(*) FROM activity_log"), std::vector<std::string>{"0"});
  }
  {
    Fresh f;
    // Here only the log refuses. The switch has to stay stored and the answer has to be a success,
    // at the price of the lost entry.
    f.raw("CREATE TRIGGER nein BEFORE INSERT ON activity_log BEGIN SELECT RAISE(ABORT, 'voll'); END");
    auto settings = set_voice_enabled(*f.state, mit(8, true), true);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(json(*settings), erwartet("web", true));
    EXPECT_EQ(f.spalte("SELECT value FROM app_settings WHERE key = 'voice_enabled'"), std::vector<std::string>{"1"});
  }
}

TEST(Spracheinstellung, AnUnreadableSettingIsTheAnswer) {
  Fresh f;
  // An `X'…'` literal is stored as a blob, and the setting is refused for that type whatever its
  // bytes are.
  f.raw("INSERT INTO app_settings (key, value) VALUES ('sprach_engine', X'776562')");
  const auto umgebung = mit(8, true);
  auto weg = sprach_weg(*f.state, umgebung);
  ASSERT_FALSE(weg);
  EXPECT_EQ(weg.error(), "Einstellung „sprach_engine“ ist kein Text");
  auto settings = voice_settings(*f.state, umgebung);
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error(), weg.error());
  // The first blob is removed so that the next error can only come from `voice_enabled`.
  f.raw("DELETE FROM app_settings WHERE key = 'sprach_engine'; "
        "INSERT INTO app_settings (key, value) VALUES ('voice_enabled', X'31')");
  settings = voice_settings(*f.state, umgebung);
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error(), "Einstellung „voice_enabled“ ist kein Text");
}

TEST(Spracheinstellung, APoisonedLockIsEveryCommandsAnswerAndNothingIsWritten) {
  Fresh f;
  test::poison_db_lock(*f.state);
  const auto umgebung = mit(8, true);
  const std::string text = "poisoned lock: another task failed inside";
  EXPECT_EQ(read_voice_setting(*f.state, "voice_enabled").error(), text);
  EXPECT_EQ(sprach_weg(*f.state, umgebung).error(), text);
  EXPECT_EQ(voice_settings(*f.state, umgebung).error(), text);
  EXPECT_EQ(set_voice_enabled(*f.state, umgebung, true).error(), text);
  // `spalte` is given the path of the database file and doesn't go through the poisoned lock.
  EXPECT_EQ(f.spalte("SELECT count(*) FROM app_settings WHERE key = 'voice_enabled'"), std::vector<std::string>{"0"});
  EXPECT_EQ(f.spalte("SELECT count(*) FROM activity_log"), std::vector<std::string>{"0"});
}

TEST(SpracheinstellungCommands, ThePageReachesTheChoiceAndTheSwitchThroughTheDispatcher) {
  test::TestApp t;
  struct Schritt {
    std::string command;
    nlohmann::json payload;
    bool ok;
    std::string answer;
  };
  // This platform's web view offers no speech: "lokal" whatever the processors.
  const std::vector<Schritt> schritte = {
      {"sprach_weg", nlohmann::json::object(), true, R"("lokal")"},
      {"voice_settings", nlohmann::json::object(), true, erwartet("lokal", false)},
      {"set_voice_enabled", {{"enabled", true}}, true, erwartet("lokal", true)},
      {"voice_settings", nlohmann::json::object(), true, erwartet("lokal", true)},
      {"set_voice_enabled", {{"enabled", false}}, true, erwartet("lokal", false)},
      {"set_voice_enabled", nlohmann::json::object(), false,
       R"("invalid args `enabled` for command `set_voice_enabled`: command set_voice_enabled missing required key enabled")"},
  };
  // The steps share one app, so each `voice_settings` answer shows what the switch before it
  // stored.
  for (const auto& s : schritte) {
    test::Call call(s.command, s.payload);
    ASSERT_TRUE(invoke_handler(t.app, call.invocation)) << s.command;
    ASSERT_TRUE(call.answered_now()) << s.command << " runs synchronously";
    auto answer = call.wait();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ok, s.ok) << s.command << ": " << answer->json;
    EXPECT_EQ(answer->json, s.answer) << s.command;
  }
  // Three calls of `set_voice_enabled` leave two entries, because the one without `enabled` is
  // refused before anything is logged.
  EXPECT_EQ(test::db_column(t.database_file(), "SELECT message FROM activity_log ORDER BY id"),
            (std::vector<std::string>{R"(t:{"k":"voice_on","p":{}})", R"(t:{"k":"voice_off","p":{}})"}));
}

}  // namespace
}  // namespace korvex::spracheinstellung
