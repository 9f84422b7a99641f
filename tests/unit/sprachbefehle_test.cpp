// Spoken commands through the page's path: the dispatcher reads the
// arguments, the matcher answers from the tables of the language.
#include "modules/spracherkennung/sprachbefehle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "modules/spracherkennung/sprachbefehle_tabelle.hpp"
#include "support/dispatch_call.hpp"
#include "support/test_app.hpp"

namespace korvex::spracherkennung {
namespace {

using nlohmann::json;

// The answer of a synchronous command, as the page receives it.
test::Answer dispatch(test::TestApp& t, const std::string& command, json payload) {
  test::Call call(command, std::move(payload));
  EXPECT_TRUE(invoke_handler(t.app, call.invocation)) << command;
  // Asked before `wait`, which could also succeed for an answer that came later.
  EXPECT_TRUE(call.answered_now()) << command << " runs synchronously";
  auto answer = call.wait();
  // The fatal `ASSERT` macros can't be used in a function that returns a value, so the failure is
  // recorded and an empty answer lets the caller's comparisons go on.
  if (!answer) {
    ADD_FAILURE() << command << " never answered";
    return {};
  }
  return *answer;
}

// Expected JSON for an utterance that was matched. The members have to be added in this order,
// because `ordered_json` writes them as inserted and the tests compare the text. An empty `view`
// marks a command without one and is written as `null`, as for `close`.
std::string erkannt(std::string_view command, std::string_view view, std::string_view transcript,
                    std::string_view matched) {
  nlohmann::ordered_json out;
  out["command"] = command;
  out["view"] = view.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(view);
  out["transcript"] = transcript;
  out["matched"] = matched;
  out["message"] = "Befehl erkannt: " + std::string(command);
  return out.dump();
}

// Same members in the same order as a match, with `null` for command, view and matched phrase, so
// both outcomes have one shape.
std::string nicht(std::string_view transcript, std::string_view message) {
  nlohmann::ordered_json out;
  out["command"] = nullptr;
  out["view"] = nullptr;
  out["transcript"] = transcript;
  out["matched"] = nullptr;
  out["message"] = message;
  return out.dump();
}
// For utterances with words in them that match no phrase of the language.
std::string nicht_erkannt(std::string_view transcript) { return nicht(transcript, "Befehl nicht erkannt."); }
// For utterances with no word left once punctuation and separators are gone, such as ` - _ `.
std::string nichts_verstanden(std::string_view transcript) { return nicht(transcript, "Nichts verstanden."); }

// Needed as a marker of its own because `nullptr` is already a case here: a `language` member that
// is sent as JSON `null`.
constexpr const char* kOhne = "<ohne>";  // no `language` member at all

TEST(Sprachbefehle, UtterancesBecomeCommandsThroughTheDispatcher) {
  test::TestApp t;
  struct Fall {
    std::string transcript;
    json language;  // kOhne: absent
    std::string answer;
  };
  // In each answer `transcript` is the text as sent and `matched` the phrase in its table form.
  // `chart` stands before `bots` in the table, so it wins in either word order. `AIClaude` matches
  // `ai claude` in `zh`, where blanks don't count, but not in `en`. `log 2` contains the word
  // `log`, whereas in `log²` the raised digit belongs to the word and nothing matches.
  const std::vector<Fall> faelle = {
      // Capitals and punctuation go; "-" parts words; the transcript comes back as sent.
      {"Bot-Monitor!", "de", erkannt("bot_monitor", "bot", "Bot-Monitor!", "bot monitor")},
      {"Zeig mir bitte die Bots", "de", erkannt("bots", "bots", "Zeig mir bitte die Bots", "bots")},
      // The table's order decides, not the order of the words.
      {"bots und chart", "de", erkannt("chart", "chart", "bots und chart", "chart")},
      {"chart und bots", "de", erkannt("chart", "chart", "chart und bots", "chart")},
      // Fillers alone stay; among other words they go.
      {"zu", "de", erkannt("close", "", "zu", "zu")},
      {"\tZu!", "de", erkannt("close", "", "\tZu!", "zu")},
      {"mach zu", "de", nicht_erkannt("mach zu")},
      {"please open the chart", "en", erkannt("chart", "chart", "please open the chart", "chart")},
      {"open settings", "en", erkannt("settings", "setup", "open settings", "settings")},
      // Whole words only: the plural is another word.
      {"открой, пожалуйста, графики", "ru", nicht_erkannt("открой, пожалуйста, графики")},
      {"Открой график", "ru", erkannt("chart", "chart", "Открой график", "график")},
      // Chinese runs without blanks: a phrase inside a longer word, and the filler stays part of it.
      {"打开K线图", "zh", erkannt("chart", "chart", "打开K线图", "k线")},
      {"机器人监控面板", "zh", erkannt("bot_monitor", "bot", "机器人监控面板", "机器人监控")},
      {"请 AI  Claude", "zh", erkannt("strategy", "strategy", "请 AI  Claude", "ai claude")},
      {"AIClaude", "zh", erkannt("strategy", "strategy", "AIClaude", "ai claude")},
      {"AIClaude", "en", nicht_erkannt("AIClaude")},
      {"", "de", nichts_verstanden("")},
      {"?! … „“ · — ()", "de", nichts_verstanden("?! … „“ · — ()")},
      {" - _ ", "de", nichts_verstanden(" - _ ")},
      // The tag's first two characters pick the tables; others read German.
      {"Close", "EN-gb", erkannt("close", "", "Close", "close")},
      {"Close", "de", nicht_erkannt("Close")},
      {"Übersicht", "nl", erkannt("uebersicht", "uebersicht", "Übersicht", "übersicht")},
      {"overview", "nl", nicht_erkannt("overview")},
      {"Übersicht", kOhne, erkannt("uebersicht", "uebersicht", "Übersicht", "übersicht")},
      {"Übersicht", nullptr, erkannt("uebersicht", "uebersicht", "Übersicht", "übersicht")},
      {"Übersicht", "", erkannt("uebersicht", "uebersicht", "Übersicht", "übersicht")},
      {"Aktualisieren!", "de", erkannt("refresh", "", "Aktualisieren!", "aktualisieren")},
      // Apostrophes go inside a word; "_" and Unicode white space part words.
      {"S'il vous plaît, ouvre le graphique", "fr-CA",
       erkannt("chart", "chart", "S'il vous plaît, ouvre le graphique", "graphique")},
      {"bot_monitor", "de", erkannt("bot_monitor", "bot", "bot_monitor", "bot monitor")},
      {"Bot\u00A0Monitor", "de", erkannt("bot_monitor", "bot", "Bot\u00A0Monitor", "bot monitor")},
      {"neu\u3000laden", "de", erkannt("refresh", "", "neu\u3000laden", "neu laden")},
      {"neu\tladen\n", "de", erkannt("refresh", "", "neu\tladen\n", "neu laden")},
      // Full lower case: "ẞ" becomes "ß"; Turkish "İ" keeps its dot only as a mark, which goes.
      {"SCHLIEẞEN", "de", erkannt("close", "", "SCHLIEẞEN", "schließen")},
      {"İŞLEMLER", "tr", erkannt("history", "history", "İŞLEMLER", "işlemler")},
      // Numbers of any script count as word characters.
      {"log 2", "de", erkannt("controlpanel", "controlpanel", "log 2", "log")},
      {"log²", "de", nicht_erkannt("log²")},
  };
  for (const auto& f : faelle) {
    json payload = {{"transcript", f.transcript}};
    // `is_string` has to come first, since `get<std::string>` throws on a JSON `null`. Only the
    // marker leaves the member out; `nullptr` is sent.
    if (!(f.language.is_string() && f.language.get<std::string>() == kOhne)) payload["language"] = f.language;
    const auto answer = dispatch(t, "match_voice_command", payload);
    EXPECT_TRUE(answer.ok) << payload.dump() << ": " << answer.json;
    // Compares the text and not parsed values, so the order of the members counts too.
    EXPECT_EQ(answer.json, f.answer) << payload.dump();
  }
}

// Walks the real tables, so new entries are covered without a new case. As the first matching
// entry wins, this also fails when an earlier command catches the first phrase of a later one.
// Spanish `monitor de bots` contains `bots`, for example, and is heard correctly because its entry
// stands before that of `bots`.
TEST(Sprachbefehle, EveryCommandOfEveryLanguageIsHeardBetweenFillers) {
  test::TestApp t;
  std::size_t faelle = 0;
  for (const VoiceLanguage& sprache : voice_languages()) {
    for (const VoiceEntry& eintrag : sprache.entries) {
      // Each entry needs at least one phrase and each language at least one filler, because
      // `front` and `back` on an empty list are undefined.
      const std::string phrase(eintrag.phrases.front());
      const std::string transcript =
          std::string(sprache.fillers.front()) + " " + phrase + " " + std::string(sprache.fillers.back());
      const auto answer = dispatch(t, "match_voice_command", {{"transcript", transcript}, {"language", sprache.code}});
      // `matched` has to be the bare phrase, which shows that the fillers on both sides were
      // dropped. A command without a view becomes the empty text that `erkannt` turns into `null`.
      EXPECT_EQ(answer.json, erkannt(eintrag.id, eintrag.view.value_or(""), transcript, phrase))
          << sprache.code << ": " << transcript;
      ++faelle;
    }
  }
  // Nine languages with twelve commands each make 108. The count keeps the test from passing on
  // empty tables and has to change when a language or command is added.
  EXPECT_EQ(faelle, 108u);
}

TEST(Sprachbefehle, TheCommandLayerRefusesMissingAndMistypedArguments) {
  test::TestApp t;
  struct Fall {
    json payload;
    std::string error;
  };
  // A missing required key and a value of the wrong type are worded differently, and the second
  // names the type and value it found. `language` may be absent or `null`, but no other type than
  // a string.
  const std::vector<Fall> faelle = {
      {json::object(),
       "invalid args `transcript` for command `match_voice_command`: command match_voice_command missing required key "
       "transcript"},
      {{{"transcript", 5}},
       "invalid args `transcript` for command `match_voice_command`: invalid type: integer `5`, expected a string"},
      {{{"transcript", "chart"}, {"language", true}},
       "invalid args `language` for command `match_voice_command`: invalid type: boolean `true`, expected a string"},
  };
  for (const auto& f : faelle) {
    const auto answer = dispatch(t, "match_voice_command", f.payload);
    EXPECT_FALSE(answer.ok) << f.payload.dump();
    EXPECT_EQ(answer.error(), f.error) << f.payload.dump();
  }
  const auto answer = dispatch(t, "voice_commands", {{"language", 7}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(),
            "invalid args `language` for command `voice_commands`: invalid type: integer `7`, expected a string");
}

TEST(Sprachbefehle, TheLanguageCodeComesFromTheTagsFirstTwoCharacters) {
  // The first two characters are compared without regard to case, and whatever names no table
  // gives `de`. `eng` gives `en`, `e` is too short, and ` en` is not trimmed. `en\x80` has a stray
  // continuation byte after the letters and gives `de`, while `zh` followed by a whole character
  // gives `zh`.
  const std::vector<std::pair<std::string, std::string>> faelle = {
      {"de", "de"},    {"EN-gb", "en"}, {"en", "en"},        {"es", "es"},     {"Fr", "fr"},   {"it_IT", "it"},
      {"pt-BR", "pt"}, {"RU", "ru"},    {"tr", "tr"},        {"zh-CN", "zh"},  {"nl", "de"},   {"", "de"},
      {"e", "de"},     {"eng", "en"},   {"en\x80", "de"},    {"\xC3\xA9n", "de"}, {" en", "de"}, {"zh\xE4\xB8\xAD", "zh"},
  };
  for (const auto& [tag, code] : faelle) EXPECT_EQ(voice_language_code(tag), code) << tag;
}

TEST(Sprachbefehle, EveryLanguageListsItsTwelveCommandsInTableOrder) {
  test::TestApp t;
  // Runs in parallel with `views` and with `erste` below: index 3 is `settings`, which opens
  // `setup`, and index 4 is `scan`, which opens `optuna`. The last two commands have no view.
  const std::vector<std::string> ids = {"bot_monitor", "uebersicht", "strategy", "settings", "scan",    "chart",
                                        "bots",        "briefing",   "history",  "controlpanel", "refresh", "close"};
  const std::vector<json> views = {"bot",  "uebersicht", "strategy", "setup",        "optuna",   "chart",
                                   "bots", "briefing",   "history",  "controlpanel", nullptr, nullptr};
  struct Sprache {
    std::string tag;
    std::vector<std::string> erste;  // the first phrase of each command
    // The sum over all twelve commands, including the first phrases.
    std::size_t phrasen;
    std::size_t fueller;
  };
  const std::vector<Sprache> sprachen = {
      {"de", {"bot monitor", "übersicht", "ki claude", "setup", "korvex scan", "chart", "bots", "morning briefing",
              "historie", "log daten", "aktualisieren", "schließen"}, 50, 21},
      {"en", {"bot monitor", "overview", "ai claude", "setup", "korvex scan", "chart", "bots", "morning briefing",
              "history", "logs", "refresh", "close"}, 40, 11},
      {"es", {"monitor de bots", "resumen", "ia claude", "configuración", "korvex scan", "gráfico", "bots",
              "briefing matutino", "historial", "registros", "actualizar", "cerrar"}, 32, 13},
      {"fr", {"moniteur de bots", "vue densemble", "ia claude", "configuration", "korvex scan", "graphique", "bots",
              "briefing matinal", "historique", "journaux", "actualiser", "fermer"}, 31, 16},
      {"it", {"monitor bot", "panoramica", "ia claude", "configurazione", "korvex scan", "grafico", "bot",
              "briefing mattutino", "cronologia", "log", "aggiorna", "chiudi"}, 28, 14},
      {"pt", {"monitor de bots", "visão geral", "ia claude", "configuração", "korvex scan", "gráfico", "bots",
              "briefing matinal", "histórico", "registros", "atualizar", "fechar"}, 32, 13},
      {"ru", {"монитор ботов", "обзор", "ии claude", "настройка", "korvex scan", "график", "боты",
              "утренний брифинг", "история", "журнал", "обновить", "закрыть"}, 32, 9},
      {"tr", {"bot monitörü", "genel bakış", "yz claude", "kurulum", "korvex scan", "grafik", "botlar",
              "sabah brifing", "geçmiş", "kayıtlar", "yenile", "kapat"}, 30, 5},
      {"zh", {"机器人监控", "概览", "ai claude", "设置", "korvex scan", "图表", "机器人", "早间简报", "历史记录",
              "日志", "刷新", "关闭"}, 26, 4},
  };
  for (const auto& s : sprachen) {
    const auto answer = dispatch(t, "voice_commands", {{"language", s.tag}});
    ASSERT_TRUE(answer.ok) << answer.json;
    const auto liste = nlohmann::ordered_json::parse(answer.json);
    ASSERT_TRUE(liste.is_array());
    // Has to stop the test here on a mismatch, because the loop uses `i` to index lists of twelve
    // elements.
    ASSERT_EQ(liste.size(), 12u) << s.tag;
    std::size_t phrasen = 0;
    for (std::size_t i = 0; i < liste.size(); ++i) {
      const auto& eintrag = liste[i];
      std::vector<std::string> namen;
      for (const auto& [name, _] : eintrag.items()) namen.push_back(name);
      // The order of the names can be checked because the answer was parsed as `ordered_json`.
      EXPECT_EQ(namen, (std::vector<std::string>{"id", "view", "phrases"})) << s.tag;
      EXPECT_EQ(eintrag["id"], ids[i]) << s.tag;
      EXPECT_EQ(eintrag["view"], views[i]) << s.tag << " " << ids[i];
      ASSERT_TRUE(eintrag["phrases"].is_array() && !eintrag["phrases"].empty()) << s.tag << " " << ids[i];
      EXPECT_EQ(eintrag["phrases"][0], s.erste[i]) << s.tag << " " << ids[i];
      phrasen += eintrag["phrases"].size();
    }
    EXPECT_EQ(phrasen, s.phrasen) << s.tag;
    // The fillers are not among the members of the answer, so their number is taken from the table
    // directly.
    EXPECT_EQ(voice_keyword_table(s.tag).fillers.size(), s.fueller) << s.tag;
  }
  // No language, null, and a language without tables: German.
  const auto deutsch = dispatch(t, "voice_commands", {{"language", "de"}}).json;
  EXPECT_EQ(dispatch(t, "voice_commands", json::object()).json, deutsch);
  EXPECT_EQ(dispatch(t, "voice_commands", {{"language", nullptr}}).json, deutsch);
  EXPECT_EQ(dispatch(t, "voice_commands", {{"language", "nl"}}).json, deutsch);
  // Without this line the three equalities above would also hold for a command that ignores
  // `language` and answers in German every time.
  EXPECT_NE(dispatch(t, "voice_commands", {{"language", "EN-gb"}}).json, deutsch);
  EXPECT_EQ(dispatch(t, "voice_commands", {{"language", "EN-gb"}}).json,
            dispatch(t, "voice_commands", {{"language", "en"}}).json);
}

}  // namespace
}  // namespace korvex::spracherkennung
