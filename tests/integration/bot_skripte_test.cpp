// The install, update and removal scripts and the panel step as text: clean
// under shellcheck, printed unchanged by korvex-server-scripts (the install
// from a config file and a port), and the builders' refusals.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "modules/bot_einrichtung/bot_vorlage.hpp"
#include "modules/server_skripte/bot_skripte.hpp"
#include "fakes/fake_service.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace korvex::server_skripte {
namespace {

// Only a failure to get a result throws. A non-zero exit code comes back as an ordinary result,
// which the tests of refused arguments rely on.
platform::ProcessResult run(std::vector<std::string> argv, const std::string& input = "") {
  auto result = platform::run_process({.argv = argv, .stdin_text = input, .deadline = std::chrono::seconds(60)});
  if (!result) throw std::runtime_error(result.error());
  return *result;
}

// The script goes in on stdin ("-") behind a shebang line, so a line number in the findings is one
// higher than in the builder's text. "style" is shellcheck's lowest level: even a style hint makes
// the exit code non-zero and fails the test.
platform::ProcessResult shellcheck(const std::string& script) {
  // SC1122 as for the upload fragments: program lines that begin with the end marker are content.
  return run({"shellcheck", "--shell=bash", "--severity=style", "--exclude=SC1122", "-"}, "#!/bin/bash\n" + script);
}

// The path comes from a macro the build must define. Taking args by value keeps the insertion away
// from the caller's list.
platform::ProcessResult printer(std::vector<std::string> args) {
  args.insert(args.begin(), KORVEX_SERVER_SCRIPTS_EXE);
  return run(args);
}

// One set of inputs the builders accept; a test that needs a refusal changes a single field. Port
// 8117, slug btc1 and leverage 5 appear again as literals in the expected texts below, so a change
// here needs the same change there.
bot_einrichtung::BotVorgaben vorgaben() {
  bot_einrichtung::BotVorgaben s;
  s.slug = "btc1";
  s.symbol = "xyz:GOLD";
  s.signal_symbol = "BTCUSDT";
  s.timeframe = "60";
  s.sprache = "fr";
  s.leverage = 5;
  s.reserve_pct = 15;
  s.max_usdt = 250;
  s.sl_pct = 2.5;
  s.cross = true;
  s.port = 8117;
  return s;
}

// Takes the builder's result without a check, so it suits only inputs the template builder
// accepts.
std::string config_text(const bot_einrichtung::BotVorgaben& s) {
  bot_einrichtung::BotZugaenge zugang;
  zugang.control_secret = "steuer-passwort-12";
  // Texts that look like the builders' placeholders stay as they are.
  zugang.telegram_token = "__SLUG__";
  zugang.telegram_chat_id = "__PORT__";
  return bot_einrichtung::bot_vorlage_bauen(s, zugang).value();
}

TEST(BotSkripte, ShellcheckCleanScriptsAndPanelStep) {
  const auto s = vorgaben();
  const auto install = installationsskript_bauen(s, config_text(s));
  const auto update = aktualisierungsskript_bauen("btc1");
  const auto removal = entfernungsskript_bauen("btc1");
  // All three results are dereferenced in the loop below, so a refusal has to stop the test here.
  ASSERT_TRUE(install && update && removal);
  for (const auto* skript : {&*install, &*update, &*removal}) {
    const auto checked = shellcheck(*skript);
    EXPECT_EQ(checked.exit_code, 0) << checked.stdout_text;
  }
  // The panel step is a fragment, so it is checked between other lines of a script. The echo
  // behind it matters: if the step did not end with a newline, the echo would be glued to the
  // heredoc's end marker and the heredoc would never close.
  const auto checked = shellcheck("set -e\n" + panel_konfig_schritt() + "echo FERTIG\n");
  EXPECT_EQ(checked.exit_code, 0) << checked.stdout_text;
}

TEST(BotSkripte, TheConfigTravelsUnchangedAndThePlaceholdersAreFilled) {
  const auto s = vorgaben();
  const std::string config = config_text(s);
  const auto install = installationsskript_bauen(s, config);
  ASSERT_TRUE(install) << install.error();
  // Searched as one piece, so a single changed byte in the config, the marker or the chmod line
  // fails the test. The quoted marker keeps the shell from expanding anything in the JSON, and the
  // newline put before the end marker gives it a line of its own. Mode 600 matters because the
  // config is built from the control password and the Telegram token.
  EXPECT_NE(install->find("cat > '/opt/korvex-bots/btc1/config.json' <<'KORVEX_DATEI_ENDE'\n" + config +
                          "\nKORVEX_DATEI_ENDE\nchmod 600 '/opt/korvex-bots/btc1/config.json'\n"),
            std::string::npos);
  EXPECT_NE(install->find("grep -qE ':8117$'"), std::string::npos);
  const std::string update = aktualisierungsskript_bauen("btc1").value();
  const std::string removal = entfernungsskript_bauen("btc1").value();
  // `__SLUG__` and `__PORT__` are absent from this list on purpose: config_text puts them into the
  // config as token and chat id, so the install script has to contain them.
  for (const auto* skript : {&*install, &update, &removal})
    for (const std::string platzhalter : {"__ORDNER__", "__UNIT__", "__SNIPPET__", "__VORBEREITET__", "__DATEIEN__",
                                          "__PROGRAMM__", "__PANEL_KONFIG__", "__PANEL_SEITE__", "__WAECHTER__",
                                          "__BREMSE__", "__PROGRAMMDATEIEN__", "__BENUTZER__", "__ANFORDERUNGEN__",
                                          "__ANTWORTET__"})
      EXPECT_EQ(skript->find(platzhalter), std::string::npos) << platzhalter;
}

// The bot's answer check as both scripts define it, run against a stand-in bot.
TEST(BotSkripte, TheAnswerCheckTakesAnyHttpAnswerAndGivesUpOnASilentBot) {
  const auto s = vorgaben();
  const std::string install = installationsskript_bauen(s, config_text(s)).value();
  const std::string update = aktualisierungsskript_bauen("btc1").value();
  // The function is cut out of the update script and must occur byte for byte in the install
  // script, so running the one copy covers both.
  const auto anfang = update.find("antwortet() {\n");
  ASSERT_NE(anfang, std::string::npos);
  // Ends at the first closing brace that stands alone on a line, so the function may have no such
  // line inside its body. The 3 takes in "\n}\n" itself: with a start at 100 and the brace
  // sequence at 180 the length is 83.
  const std::string funktion = update.substr(anfang, update.find("\n}\n", anfang) + 3 - anfang);
  EXPECT_NE(install.find(funktion), std::string::npos) << funktion;

  test::FakeService bot("bot");
  // A socket bound but not listening: the connection is refused.
  const int zu = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed sin_port asks the kernel for a free port, and getsockname below reads back which
  // one it gave. The socket stays open until after the loop, so the port remains taken while the
  // cases run.
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t laenge = sizeof adresse;
  ASSERT_EQ(::bind(zu, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
  ASSERT_EQ(::getsockname(zu, reinterpret_cast<sockaddr*>(&adresse), &laenge), 0);
  struct Fall {
    std::optional<test::FakeReply> antwort;  // none: nothing listens
    // Whether the shell function must return 0 for this case.
    bool laeuft;
  };
  // What counts is that an HTTP answer arrives, not its status: 401, 200 and 503 pass alike. A
  // connection closed without an answer, a silent one and a refused one fail.
  const std::vector<Fall> faelle = {
      {test::FakeReply::text(401, "{}"), true},
      {test::FakeReply::json("{}"), true},
      {test::FakeReply::text(503, "starting"), true},
      {test::FakeReply::closed(), false},
      {test::FakeReply::silent(), false},  // takes the connection, never answers
      {std::nullopt, false},
  };
  for (const auto& fall : faelle) {
    // sin_port is in network byte order, hence ntohs.
    const int port = fall.antwort ? bot.port() : ntohs(adresse.sin_port);
    if (fall.antwort) bot.script("/btc1/status", *fall.antwort);
    // The cases share one fake bot, so hits are compared with the count before the run rather than
    // with 1.
    const auto vorher = bot.hits("/btc1/status");
    // Calls run_process directly because a missed deadline has to show up as a failed expectation
    // of its own. The shell function must give up by itself well within these 30 seconds, also on
    // the bot that never answers.
    auto lauf = platform::run_process({.argv = {"bash", "-c", funktion + "antwortet " + std::to_string(port)},
                                       .deadline = std::chrono::seconds(30)});
    ASSERT_TRUE(lauf) << lauf.error();
    SCOPED_TRACE(fall.antwort ? fall.antwort->status : 0);
    EXPECT_FALSE(lauf->timed_out);
    // Compared as a truth value: which non-zero code the function returns does not matter.
    EXPECT_EQ(lauf->exit_code == 0, fall.laeuft) << lauf->exit_code;
    if (fall.antwort) {
      // Exactly one more request, so the function asks once and does not repeat the question, not
      // even after silence.
      EXPECT_EQ(bot.hits("/btc1/status"), vorher + 1);
    }
  }
  ::close(zu);
}

TEST(BotSkripte, RefusalsOfTheBuilders) {
  // The content checks answer first, with their own text.
  auto s = vorgaben();
  // One above the upper limit of 20. The config "{}" plays no part, since the inputs are refused
  // first.
  s.leverage = 21;
  const auto install = installationsskript_bauen(s, "{}");
  ASSERT_FALSE(install);
  EXPECT_EQ(install.error(), bot_einrichtung::bot_eingaben_pruefen(s).error());
  EXPECT_EQ(install.error(), "Hebel 21 liegt außerhalb von 1–20.");

  s = vorgaben();
  // A config line equal to the end marker would close the heredoc early, and the shell would run
  // the rest of the config as commands. The builder therefore refuses it and names the file
  // concerned.
  const auto marke = installationsskript_bauen(s, "{\n}\nKORVEX_DATEI_ENDE\n");
  ASSERT_FALSE(marke);
  EXPECT_EQ(marke.error(), "/opt/korvex-bots/btc1/config.json: Inhalt enthält die Ende-Markierung.");

  // Update and removal take only a bot's slug: it lands in quoted paths and nginx patterns.
  for (const std::string& slug : std::vector<std::string>{"", "venv", "panel", "a'b", "a b", "ABC", "../x", std::string(25, 'a')}) {
    // "venv" and "panel" are well formed and still refused. Of the others, "a'b" would close the
    // quotes around a path, "../x" would leave the bots' folder, and the last one fails by its
    // length of 25.
    const auto update = aktualisierungsskript_bauen(slug);
    const auto removal = entfernungsskript_bauen(slug);
    ASSERT_FALSE(update) << slug;
    ASSERT_FALSE(removal) << slug;
    EXPECT_EQ(update.error(), "Die Kennung „" + slug + "“ gehört zu keinem Bot.");
    EXPECT_EQ(removal.error(), update.error());
  }
}

TEST(BotSkripte, PanelStepIsTheGeneratorInItsHeredoc) {
  const std::string schritt = panel_konfig_schritt();
  // "python3 -" reads its program from stdin, and the quoted marker hands it over without shell
  // expansion.
  EXPECT_TRUE(schritt.starts_with("python3 - <<'KORVEX_PY'\n"));
  EXPECT_TRUE(schritt.ends_with("\nKORVEX_PY\n"));
  EXPECT_NE(schritt.find("PANEL_BOTS"), std::string::npos);
}

TEST(BotSkripte, PrinterPrintsTheBuildersTexts) {
  test::TempDir dir;
  const auto s = vorgaben();
  const std::string config = config_text(s);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the printer reads it. Binary mode keeps line ends as they are, since the comparison below is
  // byte for byte.
  std::ofstream(dir / "config.json", std::ios::binary) << config;
  struct Fall {
    std::vector<std::string> args;
    std::string erwartet;
  };
  const std::vector<Fall> faelle = {
      {{"install", "--config", (dir / "config.json").string(), "--port", "8117"}, installationsskript_bauen(s, config).value()},
      {{"update", "btc1"}, aktualisierungsskript_bauen("btc1").value()},
      {{"remove", "btc1"}, entfernungsskript_bauen("btc1").value()},
      {{"panel-config"}, panel_konfig_schritt()},
  };
  for (const auto& fall : faelle) {
    const auto out = printer(fall.args);
    EXPECT_EQ(out.exit_code, 0) << fall.args.front() << out.stderr_text;
    // EXPECT_TRUE on the comparison instead of EXPECT_EQ keeps two whole scripts out of the
    // failure message.
    EXPECT_TRUE(out.stdout_text == fall.erwartet) << fall.args.front();
  }
  // A refused config or slug: the text on stderr, code 2; wrong arguments: usage.
  const std::string hebel_alt = "\"leverage\": 5";
  std::string hebel_text = config;
  // Needs the template to write the leverage exactly as `"leverage": 5`. Otherwise find returns
  // npos and replace throws std::out_of_range.
  hebel_text.replace(hebel_text.find(hebel_alt), hebel_alt.size(), "\"leverage\": 0");
  std::ofstream(dir / "hebel.json", std::ios::binary) << hebel_text;
  const auto hebel = printer({"install", "--config", (dir / "hebel.json").string(), "--port", "8117"});
  EXPECT_EQ(hebel.exit_code, 2);
  EXPECT_NE(hebel.stderr_text.find("Hebel 0 liegt außerhalb von 1–20."), std::string::npos) << hebel.stderr_text;
  EXPECT_EQ(printer({"remove", "a'b"}).exit_code, 2);
  // The argument order is fixed: the same options with --port first are refused. Port 0 counts as
  // a wrong argument (64), not as a refused config (2).
  for (const auto& falsch : std::vector<std::vector<std::string>>{
           {"install", "--config", (dir / "config.json").string()},
           {"install", "--port", "8117", "--config", (dir / "config.json").string()},
           {"install", "--config", (dir / "config.json").string(), "--port", "0"},
           {"update"},
           {"remove", "a", "b"},
           {"panel-config", "x"}})
    EXPECT_EQ(printer(falsch).exit_code, 64) << falsch.front();
}

}  // namespace
}  // namespace korvex::server_skripte
