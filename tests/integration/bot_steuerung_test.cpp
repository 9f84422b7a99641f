// The three bot commands through the real dispatch path against a fake bot:
// one table of scripted replies and the answers, bodies, flags and log lines
// they give; checks that refuse before any request.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "config/setup_flags.hpp"
#include "fakes/bot_fake.hpp"
#include "fakes/certificate_maker.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/vps_client/bot_requests.hpp"
#include "modules/vps_client/bot_steuerung.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "support/dispatch_call.hpp"
#include "support/fake_bot_app.hpp"
#include "support/keyring_session.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"

namespace korvex::vps_client {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using Json = nlohmann::json;

// The expected request bodies below spell this password out once more, so both places have to
// change together.
const std::string kSecret = "steuer-geheim";

// Fixture for the three commands: call() sends one through the dispatcher, flag() reads from the
// settings what it left behind. The fake bot accepts kSecret as its password.
class BotCommands : public test::FakeBotApp {
 protected:
  BotCommands() : FakeBotApp(kSecret, "//") {}  // trailing slashes: one slash before the path

  // The lock is held only until the return. The commands lock the same database, so a guard kept
  // longer would stand in their way. A key without an entry reads as `unbekannt`.
  config::Tristand flag(std::string_view key) {
    auto db = app.app.state()->db.lock();
    return config::read_setting_value(**db, key);
  }
  // The command through the dispatcher, as the page calls it.
  test::Answer call(const std::string& command, Json args) {
    test::Call c(command, std::move(args));
    EXPECT_TRUE(invoke_handler(app.app, c.invocation)) << command;
    auto answer = c.wait();
    EXPECT_TRUE(answer.has_value()) << command;
    return answer.value_or(test::Answer{});
  }
};

// One row of the table. A row whose request is refused by the checks leaves `sent_body` empty, and
// the loop then demands that nothing was sent.
struct ReplyCase {
  std::string name;
  std::string command;
  Json args;                        // botId added
  std::optional<FakeReply> reply;   // scripted on the request's path; nothing: the fake's own answer
  bool ok;
  // Compared as text and not as parsed JSON, so 90.0 and 90 are different answers.
  std::string answer;               // JSON of the value, or the error text
  std::string sent_body;            // empty: no request at all
  bool flags = false;               // bot_gestartet and bot_{id}_gestartet set
  // Empty means "not checked" for a successful case. A failed case must log nothing at all,
  // whatever stands here.
  std::string log_line;
};

TEST_F(BotCommands, RepliesAndChecks) {
  // Each command ends its refusal differently: the signal says that no trade was triggered, the
  // config that the values were not taken over, and the control command adds nothing.
  const std::string wrong_password_signal =
      "Abgelehnt: Das Steuer-Passwort stimmt nicht (Bots → VPS-Verbindung). Kein Trade ausgelöst.";
  const std::string wrong_password_control = "Abgelehnt: Das Steuer-Passwort stimmt nicht (Bots → VPS-Verbindung).";
  const std::string wrong_password_config =
      "Abgelehnt: Das Steuer-Passwort stimmt nicht (Bots → VPS-Verbindung). Die Werte wurden nicht übernommen.";
  // Only for a 404. A 405 with a detail gets the general text with status and detail instead.
  const std::string not_found =
      "„Alpha“ kennt diesen Befehl nicht (Not Found). Meist stimmt die Adresse des Bots nicht — ein Bot, den die App "
      "eingerichtet hat, kennt alle Befehle der App.";
  // The beginning of a control body; each case adds the rest. With "long" it becomes
  // {"secret":"steuer-geheim","action":"long"}. A signal uses the same body as a control command,
  // with its direction as the action.
  const std::string control = R"({"secret":"steuer-geheim","action":)";
  // The beginning of a config body. In the cases that use it, the values in force are the bot's
  // where its reply has usable ones and otherwise the ones sent: "nan" and "inf" leave 7 and 12.5
  // in place, while "12.5" as text replaces a sent 10. A leverage of 1e12 is cut to 4294967295,
  // the largest unsigned 32-bit number. The range check sees the unrounded input, so a reserve of
  // 90.04 is refused although the message shows 90.0.
  const std::string config = R"({"secret":"steuer-geheim",)";
  // Rules the signal and control rows pin down: input is trimmed and sent in lower case, while the
  // log keeps "Start" as typed. "unauthorized" as the status is a refusal even with code 200, but
  // the same word as the message is an ordinary answer, which sets no flag. A message of the wrong
  // type does not fall back to the status: {"status":"Bot gestoppt","message":5} gives the app's
  // own sentence.
  const std::vector<ReplyCase> cases = {
      {"signal long with blanks", "send_bot_signal", {{"direction", " long "}}, FakeReply::json(R"({"status":"ok"})"),
       true, R"("ok")", control + R"("long"})", false, "VPS Alpha: manuelles Signal LONG — ok"},
      {"signal buy", "send_bot_signal", {{"direction", "buy"}}, std::nullopt, false,
       "Ungültige Richtung „buy“ (erlaubt: LONG, SHORT).", ""},
      {"signal 401 unauthorized", "send_bot_signal", {{"direction", "SHORT"}},
       FakeReply::json(R"({"status":"unauthorized"})", 401), false, wrong_password_signal, control + R"("short"})"},
      {"signal ignored", "send_bot_signal", {{"direction", "short"}}, std::nullopt, true, R"("ignored")",
       control + R"("short"})"},
      {"signal body not JSON", "send_bot_signal", {{"direction", "long"}}, FakeReply::text(200, "fertig"), true,
       R"("ok")", control + R"("long"})"},
      {"control Start", "send_bot_control", {{"action", "Start"}},
       FakeReply::json(R"({"status":"Bot gestartet","message":"Bot läuft"})"), true, R"("Bot läuft")",
       control + R"("start"})", true, "VPS Alpha: Start — Bot läuft"},
      {"control close", "send_bot_control", {{"action", " close "}}, std::nullopt, false,
       "Unbekannter Befehl „close“. Möglich sind: start, stop, pause, reverse, marge_nachlegen, haelfte_schliessen.",
       ""},
      {"control start unauthorized", "send_bot_control", {{"action", "start"}},
       FakeReply::json(R"({"status":"unauthorized"})"), false, wrong_password_control, control + R"("start"})"},
      {"control without message or status", "send_bot_control", {{"action", "reverse"}}, FakeReply::json("{}"), true,
       R"("reverse an Alpha geschickt")", control + R"("reverse"})"},
      {"control message not a text", "send_bot_control", {{"action", "stop"}},
       FakeReply::json(R"({"status":"Bot gestoppt","message":5})"), true, R"("stop an Alpha geschickt")",
       control + R"("stop"})"},
      {"control start message says unauthorized", "send_bot_control", {{"action", "start"}},
       FakeReply::json(R"({"message":"Unauthorized"})"), true, R"("Unauthorized")", control + R"("start"})", false},
      {"control 404", "send_bot_control", {{"action", "pause"}},
       FakeReply::json(R"({"detail":"Not Found"})", 404), false, not_found, control + R"("pause"})"},
      {"control 502 without JSON", "send_bot_control", {{"action", "pause"}},
       FakeReply::text(502, "<html>Bad Gateway</html>"), false, "Der Bot antwortet mit 502 Bad Gateway.",
       control + R"("pause"})"},
      {"control 403", "send_bot_control", {{"action", "pause"}}, FakeReply::json(R"({"detail":"gesperrt"})", 403),
       false,
       "Der Bot weist das Steuer-Passwort zurück (gesperrt). Stimmt der Eintrag unter Bots → VPS-Verbindung mit dem "
       "CONTROL_SECRET des Bots überein?",
       control + R"("pause"})"},
      {"config leverage 0", "push_bot_config", {{"leverage", 0}, {"reservePct", 10}, {"maxUsdt", nullptr}},
       std::nullopt, false, "Hebel 0 liegt außerhalb von 1–20.", ""},
      {"config leverage 21", "push_bot_config", {{"leverage", 21}, {"reservePct", 10}, {"maxUsdt", nullptr}},
       std::nullopt, false, "Hebel 21 liegt außerhalb von 1–20.", ""},
      {"config reserve 100", "push_bot_config", {{"leverage", 5}, {"reservePct", 100}, {"maxUsdt", nullptr}},
       std::nullopt, false, "Reserve 100.0 % liegt außerhalb von 0–90 %.", ""},
      {"config reserve 90.04", "push_bot_config", {{"leverage", 5}, {"reservePct", 90.04}, {"maxUsdt", nullptr}},
       std::nullopt, false, "Reserve 90.0 % liegt außerhalb von 0–90 %.", ""},
      {"config maximum 0", "push_bot_config", {{"leverage", 5}, {"reservePct", 10}, {"maxUsdt", 0}}, std::nullopt,
       false, "Die Max-Position muss größer als null sein — oder leer für keine Obergrenze.", ""},
      {"config maximum negative", "push_bot_config", {{"leverage", 5}, {"reservePct", 10}, {"maxUsdt", -3}},
       std::nullopt, false, "Die Max-Position muss größer als null sein — oder leer für keine Obergrenze.", ""},
      {"config reserve 90 passes, values from the fake", "push_bot_config",
       {{"leverage", 20}, {"reservePct", 90}, {"maxUsdt", 250}}, std::nullopt, true,
       R"({"leverage":20,"reserve_pct":90.0,"max_usdt":250.0})",
       config + R"("leverage":20,"reserve_pct":90.0,"max_usdt":250.0})", false,
       "VPS Alpha: Hebel 20, Reserve 90 %, Max 250 USDC übertragen"},
      {"config reply values in force", "push_bot_config", {{"leverage", 5}, {"reservePct", 10}, {"maxUsdt", nullptr}},
       FakeReply::json(R"({"status":"ok","leverage":5,"reserve_pct":"12.5","max_usdt":null})"), true,
       R"({"leverage":5,"reserve_pct":12.5,"max_usdt":null})",
       config + R"("leverage":5,"reserve_pct":10.0,"max_usdt":null})", false,
       "VPS Alpha: Hebel 5, Reserve 12.5 %, Max ohne Obergrenze übertragen"},
      {"config reply without the fields", "push_bot_config", {{"leverage", 7}, {"reservePct", 12.5}, {"maxUsdt", 40}},
       FakeReply::json("{}"), true, R"({"leverage":7,"reserve_pct":12.5,"max_usdt":40.0})",
       config + R"("leverage":7,"reserve_pct":12.5,"max_usdt":40.0})"},
      {"config reply not finite", "push_bot_config", {{"leverage", 7}, {"reservePct", 12.5}, {"maxUsdt", 40}},
       FakeReply::json(R"({"leverage":"nan","reserve_pct":"inf","max_usdt":"-Infinity"})"), true,
       R"({"leverage":7,"reserve_pct":12.5,"max_usdt":40.0})",
       config + R"("leverage":7,"reserve_pct":12.5,"max_usdt":40.0})"},
      {"config reply leverage cut and limited", "push_bot_config",
       {{"leverage", 7}, {"reservePct", 12.5}, {"maxUsdt", nullptr}},
       FakeReply::json(R"({"leverage":1e12,"reserve_pct":" 3 ","max_usdt":"99.5"})"), true,
       R"({"leverage":4294967295,"reserve_pct":3.0,"max_usdt":99.5})",
       config + R"("leverage":7,"reserve_pct":12.5,"max_usdt":null})"},
      {"config unauthorized", "push_bot_config", {{"leverage", 5}, {"reservePct", 10}, {"maxUsdt", nullptr}},
       FakeReply::json(R"({"status":"unauthorized"})"), false, wrong_password_config,
       config + R"("leverage":5,"reserve_pct":10.0,"max_usdt":null})"},
      {"config fehler", "push_bot_config", {{"leverage", 5}, {"reservePct", 10}, {"maxUsdt", nullptr}},
       FakeReply::json(R"({"status":"fehler","detail":"leverage zu hoch für BTC"})"), false,
       "Der Bot hat die Werte nicht übernommen (leverage zu hoch für BTC).",
       config + R"("leverage":5,"reserve_pct":10.0,"max_usdt":null})"},
      {"config 405", "push_bot_config", {{"leverage", 5}, {"reservePct", 10}, {"maxUsdt", nullptr}},
       FakeReply::json(R"({"detail":"Method Not Allowed"})", 405), false,
       "Der Bot antwortet mit 405 Method Not Allowed (Method Not Allowed).",
       config + R"("leverage":5,"reserve_pct":10.0,"max_usdt":null})"},
  };

  // The cases share one bot, one database and one log target, so each round clears the flags,
  // counts requests from its own start and removes its script again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The surrounding block releases the lock before the command below needs it. In LIKE the
      // underscore stands for any one character and % also for none, so the pattern covers
      // bot_gestartet as well as bot_1_gestartet.
      auto db = app.app.state()->db.lock();
      (*db)->raw().exec("DELETE FROM app_settings WHERE key LIKE 'bot_%gestartet'");
    }
    // Signals and control commands share one path; only the config has its own.
    const std::string path = bot->path(c.command == "push_bot_config" ? "config" : "control");
    if (c.reply) bot->service().script(path, *c.reply);
    // The fake keeps its requests over all cases, so this count marks where the current one
    // begins.
    const auto before = bot->service().total_hits();
    Json args = c.args;
    args["botId"] = bot_id;
    // Must exist before the call, or the command's log line would be missed. It takes in only the
    // commands' own target.
    test::LogCapture capture({kLogTarget});
    const auto answer = call(c.command, args);
    bot->service().unscript(path);

    EXPECT_EQ(answer.ok, c.ok) << answer.json;
    EXPECT_EQ(answer.ok ? answer.json : answer.error(), c.answer);
    const auto requests = bot->service().requests();
    if (c.sent_body.empty()) {
      EXPECT_EQ(requests.size(), before);
    } else {
      // Exactly one more request: a command that can trigger a trade must not go out twice.
      // ASSERT, because back() below needs an entry.
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(requests.back().path, path);
      // Compared byte for byte, so the order of the members and the form of the numbers (10.0, not
      // 10) are fixed too.
      EXPECT_EQ(requests.back().body, c.sent_body);
    }
    // Without a start the expected value is `unbekannt` and not a no: the entries were deleted
    // above, and the other commands, stop included, write none.
    const auto expected_flag = c.flags ? config::Tristand::ja : config::Tristand::unbekannt;
    EXPECT_EQ(flag(config::kBotGestartet), expected_flag);
    // The general flag and the bot's own one are set together or not at all.
    EXPECT_EQ(flag(config::bot_gestartet_key(bot_id)), expected_flag);
    if (!c.log_line.empty()) {
      // The level and the target belong to the expected text, so a line logged as a warning would
      // fail.
      EXPECT_TRUE(capture.contains("info " + std::string(kLogTarget) + ": " + c.log_line)) << capture.text();
    }
    // Holds for the input checks and also for the cases where the bot got the request and refused
    // it.
    if (!c.ok) EXPECT_EQ(capture.text(), "");
  }
}

TEST_F(BotCommands, LookupAndPasswordComeFirst) {
  // An unknown direction is refused before the bot is looked up.
  auto bad = call("send_bot_signal", {{"botId", 999}, {"direction", "buy"}});
  EXPECT_EQ(bad.error(), "Ungültige Richtung „buy“ (erlaubt: LONG, SHORT).");
  // "close" is no valid action either, yet the answer is about the bot: here the lookup comes
  // before the check of the action, the reverse of the signal command.
  auto missing = call("send_bot_control", {{"botId", 999}, {"action", "close"}});
  EXPECT_EQ(missing.error(), "Den Bot mit der Nummer 999 gibt es nicht.");
  // The same order for the config: leverage 0 is out of range, but the missing bot is reported
  // first.
  auto missing_config = call("push_bot_config", {{"botId", 999}, {"leverage", 0}, {"reservePct", 10}, {"maxUsdt", nullptr}});
  EXPECT_EQ(missing_config.error(), "Den Bot mit der Nummer 999 gibt es nicht.");

  // Blank, no-break space and tab: a password made only of white space counts as none.
  ASSERT_TRUE(credential_store::write_credential("vps_control_secret", " \u00A0\t"));
  for (const auto& [command, args] :
       std::vector<std::pair<std::string, Json>>{{"send_bot_signal", {{"direction", "long"}}},
                                                 {"send_bot_control", {{"action", "close"}}},
                                                 {"push_bot_config", {{"leverage", 0}, {"reservePct", 10}, {"maxUsdt", nullptr}}}}) {
    // The action "close" and the leverage 0 are invalid as well. That the missing password is
    // reported shows its check coming before those of the values.
    Json with_id = args;
    with_id["botId"] = bot_id;
    auto answer = call(command, with_id);
    EXPECT_EQ(answer.error(), kKeinSteuerPasswort) << command;
  }
  // Covers the whole test up to here: not one of these refusals reached the bot.
  EXPECT_EQ(bot->service().total_hits(), 0u);

  // Bot and action of the next call are valid, so only the poisoned lock can be the cause. It has
  // to come back as an error text, not as a crash or a missing answer.
  test::poison_db_lock(*app.app.state());
  auto poisoned = call("send_bot_control", {{"botId", bot_id}, {"action", "start"}});
  EXPECT_EQ(poisoned.error(), "poisoned lock: another task failed inside");
}

TEST_F(BotCommands, SlowReplyCountsAsNoAnswer) {
  bot->service().script(bot->path("control"), FakeReply::json(R"({"status":"ok"})").after(3s));
  // Called directly and not through the dispatcher, because the time limit is a parameter of the
  // function and no argument of the command. The reply comes after 3 s against a limit of 500 ms,
  // which keeps the test short and the gap wide.
  SendSettings quick;
  quick.limit = 500ms;
  auto answer = send_bot_signal(*app.app.state(), bot_id, "long", quick);
  ASSERT_FALSE(answer);
  // Only the beginning is fixed, with the full address of the request; the cause after the colon
  // is checked separately below.
  EXPECT_TRUE(answer.error().starts_with("Bot nicht erreichbar (" + bot->base_url() + "/control): "))
      << answer.error();
  // The missing first letter lets "Timed out" and "timed out" both match.
  EXPECT_NE(answer.error().find("imed out"), std::string::npos) << answer.error();
}

}  // namespace
}  // namespace korvex::vps_client
