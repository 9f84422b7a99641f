// The real binary in browser mode: the Telegram commands and the watch's
// verdict over the page's calls, without a Secret Service and with one, and a
// planted token that must not show up in any answer or in stderr at trace level.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "browser_shell_session.hpp"
#include "fakes/telegram_fake.hpp"
#include "platform/url_segment.hpp"
#include "support/keyring_session.hpp"
#include "support/korvex_process.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using test::BrowserSession;
using test::FakeReply;
using test::FakeTelegram;
using test::KeyringSession;
using test::KorvexProcess;
using test::TempDir;
using Json = nlohmann::json;


// (HTTP status, JSON answer) of one page call.
std::pair<int, Json> call(const BrowserSession& session, const std::string& command, const Json& args = Json::object()) {
  // A missing reply turns into status 0 with a null answer. No expectation here uses status 0, so
  // a failed transport shows up as a plain mismatch in the test that made the call.
  auto reply = session.post("/ipc/" + command, args.dump());
  if (!reply) return {0, Json()};
  // The third argument switches parse exceptions off: a body that is not JSON comes back as a
  // discarded value and fails the comparison instead of ending the test with an exception.
  return {reply->status, Json::parse(reply->body, nullptr, false)};
}

TEST(TelegramProcess, WithoutASecretServiceTheStoresText) {
  TempDir tmp;
  TempDir home;
  // The bus address names a socket path in a fresh temporary directory where the test creates
  // nothing, so the process finds no session bus even if the machine running the test has one.
  KorvexProcess p({.data_dir = tmp / "daten",
                   .env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "kein-bus").string()},
                           {"HOME", home.path().string()}}});
  ASSERT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();
  const auto session = BrowserSession::of(p);
  // Only this prefix is compared, the text after it is left open.
  const std::string no_access = "Couldn't access platform secure storage: ";
  const std::vector<std::pair<std::string, Json>> calls = {
      {"save_telegram_credentials", {{"botToken", " 1:a "}, {"chatId", "42"}}},
      {"clear_telegram_credentials", Json::object()},
  };
  for (const auto& [command, args] : calls) {
    const auto [status, answer] = call(session, command, args);
    EXPECT_EQ(status, 400) << command;
    // Fatal on purpose, because get<std::string>() on the next line would throw on an answer that
    // is not a string.
    ASSERT_TRUE(answer.is_string()) << command << answer.dump();
    EXPECT_TRUE(answer.get<std::string>().starts_with(no_access)) << command << answer.dump();
  }
  // Checked before the store is asked.
  EXPECT_EQ(call(session, "save_telegram_credentials", {{"botToken", " "}, {"chatId", "42"}}),
            (std::pair<int, Json>{400, Json("Kein Bot-Token angegeben.")}));
  // The status call does not pass the store's failure on: it answers 200 with false, and the test
  // message then reports missing entries rather than a storage error.
  EXPECT_EQ(call(session, "get_telegram_status"), (std::pair<int, Json>{200, Json(false)}));
  EXPECT_EQ(call(session, "test_telegram"), (std::pair<int, Json>{400, Json("Bot-Token und Chat-ID zuerst eintragen.")}));
  EXPECT_EQ(p.terminate(), 0);
}

TEST(TelegramProcess, PlantedTokenInNoAnswerAndNotInStderrAtTrace) {
  // The keyring session is shared between tests, so entries left by an earlier one would make the
  // first status call answer true.
  KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
  // The slash, question mark and hash make the raw token and its percent-encoded form differ, so
  // the search at the end has two distinct spellings to look for.
  const std::string planted = "424242:Planted/Tok?en#Zq9";
  // Held by pointer so that the fake can be destroyed in the middle of the test, while the process
  // keeps its address.
  auto fake = std::make_unique<FakeTelegram>();
  fake->accept_token(planted);
  const std::string path = FakeTelegram::send_message_path(planted);
  TempDir tmp;
  auto env = KeyringSession::shared().environment();
  env.emplace_back("KORVEX_URL_TELEGRAM", fake->base_url());
  env.emplace_back("SPDLOG_LEVEL", "trace");
  KorvexProcess p({.data_dir = tmp / "daten", .env = env});
  ASSERT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();
  const auto session = BrowserSession::of(p);

  EXPECT_EQ(call(session, "get_telegram_status"), (std::pair<int, Json>{200, Json(false)}));
  // The blanks around both values must be gone once stored. The request target checked below
  // proves it for the token, since it holds the encoded token without any padding.
  EXPECT_EQ(call(session, "save_telegram_credentials", {{"botToken", "\n " + planted + " \t"}, {"chatId", " 42\n"}}),
            (std::pair<int, Json>{200, Json(nullptr)}));
  EXPECT_EQ(call(session, "get_telegram_status"), (std::pair<int, Json>{200, Json(true)}));
  EXPECT_EQ(call(session, "test_telegram"), (std::pair<int, Json>{200, Json(nullptr)}));
  // Fatal because the next line reads the first recorded request.
  ASSERT_EQ(fake->hits(path), 1u);
  EXPECT_EQ(fake->requests()[0].target, "/bot" + platform::percent_encode_segment(planted) + "/sendMessage");

  // Every refusal text is collected here and searched for the token at the end, together with
  // stderr.
  std::vector<std::string> answers;
  for (const auto& reply : {FakeTelegram::bad_request("Bad Request: chat not found"),
                            FakeReply::text(403, std::string(300, 'y'))}) {
    fake->script(path, reply);
    const auto [status, answer] = call(session, "test_telegram");
    EXPECT_EQ(status, 400);
    answers.push_back(answer.dump());
  }
  // The first "Bad Request" belongs to the HTTP status, the second comes from the description in
  // the API's answer.
  EXPECT_EQ(answers[0], Json("Telegram antwortet 400 Bad Request: Bad Request: chat not found").dump());
  // The body is not JSON, so it is quoted itself, cut from 300 characters to 200.
  EXPECT_EQ(answers[1], Json("Telegram antwortet 403 Forbidden: " + std::string(200, 'y')).dump());
  fake.reset();  // nobody listens on that port any more
  const auto [status, refused] = call(session, "test_telegram");
  EXPECT_EQ(status, 400);
  answers.push_back(refused.dump());
  EXPECT_NE(answers.back().find("Couldn't connect to server"), std::string::npos) << answers.back();

  // The watch ran too (its first poll against the closed port) and the page
  // can read its verdict.
  ASSERT_TRUE(p.wait_for_stderr("Verbindungswache: Hyperliquid ist erreichbar")) << p.stderr_text();
  EXPECT_EQ(call(session, "get_connection_status"), (std::pair<int, Json>{200, Json(true)}));

  EXPECT_EQ(call(session, "clear_telegram_credentials"), (std::pair<int, Json>{200, Json(nullptr)}));
  EXPECT_EQ(call(session, "get_telegram_status"), (std::pair<int, Json>{200, Json(false)}));
  EXPECT_EQ(p.terminate(), 0);

  // Taken after the process has ended, so lines written while shutting down are searched as well.
  const auto err = p.stderr_text();
  EXPECT_NE(err.find("Verbindungswache gestartet — Abfrage alle 30s, nach einem Abriss alle 10s"), std::string::npos)
      << err;
  // Compares offsets in the text: the smaller one was printed first, so the watch starts before
  // the ready line appears.
  EXPECT_LT(err.find("Verbindungswache gestartet"), err.find(test::kBereit));
  // "Planted" occurs in both spellings and also catches a shortened token. "/bot" catches a
  // request address that was printed without its token.
  for (const std::string needle : {planted, platform::percent_encode_segment(planted), std::string("Planted"),
                                   std::string("/bot")}) {
    EXPECT_EQ(err.find(needle), std::string::npos) << needle << " in stderr:\n" << err;
    for (const auto& a : answers) EXPECT_EQ(a.find(needle), std::string::npos) << needle << " in " << a;
  }
}

TEST(WatchProcess, AClientThatCannotBeBuiltIsAFailedPoll) {
  TempDir tmp;
  // A path in a new temporary directory that is never filled, so reading the certificate file has
  // to fail.
  const std::string ca = (tmp / "fehlt.pem").string();
  KorvexProcess p({.data_dir = tmp / "daten", .env = {{"KORVEX_CA_FILE", ca}}});
  ASSERT_TRUE(p.wait_for_stderr("Verbindungswache: Hyperliquid ist erreichbar")) << p.stderr_text();
  const auto session = BrowserSession::of(p);
  // One failed poll is not enough to turn the verdict: the page still reads true although no
  // client could be built.
  EXPECT_EQ(call(session, "get_connection_status"), (std::pair<int, Json>{200, Json(true)}));
  EXPECT_EQ(p.terminate(), 0);
  const auto err = p.stderr_text();
  EXPECT_NE(err.find("warning korvex_core_lib::modules::connection_monitor: Verbindungswache: kein HTTP-Client: Zertifikatsdatei " + ca + " ist nicht lesbar"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("Hyperliquid nicht erreichbar"), std::string::npos) << "nothing was sent";
}

}  // namespace
}  // namespace korvex
