// Telegram notices against a fake Bot API and a real Secret Service
// (gnome-keyring on a private session bus): saving and clearing the access,
// the test message, the API's refusals, and the token kept to one path
// segment and out of every text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "app/logging.hpp"
#include "fakes/telegram_fake.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/telegram/telegram.hpp"
#include "support/keyring_session.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"

namespace korvex::telegram {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeTelegram;
using test::KeyringSession;
using test::LogCapture;
using Json = nlohmann::json;

// Digits, a colon, letters, "_" and "-": percent-encoding changes none of them, so tests can
// expect this token unaltered in the request target.
const std::string kToken = "7301946582:AAH3kq_Zx-9vYpLmN0tRsUwQe2d4Fg8jKbC";

using test::eventually;

// Each test starts with no stored access, a fake of its own that accepts kToken, and settings that
// point at that fake. The functions under test take the access from the real store, not from the
// fixture, so a test has to save it first.
class Telegram : public ::testing::Test {
 protected:
  // Obtains the shared session before the first fixture object is built; SetUp and the tests then
  // use the same one.
  static void SetUpTestSuite() { KeyringSession::shared(); }
  void SetUp() override {
    // The fake is new for each test but the keyring is not, so the entries of the previous test
    // have to be removed by hand.
    KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    fake.accept_token(kToken);
    settings.base_url = fake.base_url();
  }
  // Two layers: the outer result says whether the store could be read, the inner optional whether
  // the entry exists. A read failure is recorded as a test failure before it is returned as
  // nullopt, so it cannot pass for an absent entry.
  static std::optional<std::string> stored(std::string_view key) {
    auto value = credential_store::read_credential(key);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : std::nullopt;
  }
  // A fatal assertion leaves only this helper. The test is marked as failed, but the code after
  // the call still runs.
  void save(const std::string& token, const std::string& chat) {
    auto saved = save_telegram_credentials(token, chat);
    ASSERT_TRUE(saved) << saved.error();
  }

  FakeTelegram fake;
  TelegramSettings settings;
};

TEST_F(Telegram, SavingTrimsAndRefusesBlanksTokenFirst) {
  struct Case {
    std::string token, chat;
    std::optional<std::string> error;
    std::optional<std::string> stored_token, stored_chat;
  };
  const std::vector<Case> cases = {
      {" \t" + kToken + "\r\n", "\n 123456789 \t", std::nullopt, kToken, "123456789"},
      // inner characters as typed
      {"a b\tc", " -100 42 ", std::nullopt, "a b\tc", "-100 42"},
      {"   ", "  ", "Kein Bot-Token angegeben.", std::nullopt, std::nullopt},
      {"", "42", "Kein Bot-Token angegeben.", std::nullopt, std::nullopt},
      {kToken, " \n", "Keine Chat-ID angegeben.", std::nullopt, std::nullopt},
      {kToken, "", "Keine Chat-ID angegeben.", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.token + "\" / \"" + c.chat + "\"");
    // Without this, a refused case would find the entries of an earlier accepted one and the
    // checks for absent values would fail.
    KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    auto saved = save_telegram_credentials(c.token, c.chat);
    if (c.error) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), *c.error);
    } else {
      EXPECT_TRUE(saved) << saved.error();
    }
    // A refusal must leave both entries absent. With a good token and a blank chat ID, this shows
    // that the token is not written before the chat ID has been checked.
    EXPECT_EQ(stored(kTokenKey), c.stored_token);
    EXPECT_EQ(stored(kChatIdKey), c.stored_chat);
    EXPECT_EQ(get_telegram_status(), !c.error.has_value());
  }
}

TEST_F(Telegram, AccessNeedsBothEntriesNonBlank) {
  struct Case {
    std::optional<std::string> token, chat;
    bool access;
  };
  const std::vector<Case> cases = {
      {kToken, "42", true},       {" " + kToken + "\n", " 42 ", true}, {kToken, "   ", false},
      {kToken, std::nullopt, false}, {std::nullopt, "42", false},       {"\t", "42", false},
  };
  for (const auto& c : cases) {
    KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    // Writes to the store directly, because save_telegram_credentials refuses blanks and always
    // takes both values. This is how a lone, blank or padded entry gets in.
    if (c.token) ASSERT_TRUE(credential_store::write_credential(kTokenKey, *c.token));
    if (c.chat) ASSERT_TRUE(credential_store::write_credential(kChatIdKey, *c.chat));
    auto access = load_telegram_access();
    EXPECT_EQ(access.has_value(), c.access) << c.token.value_or("(none)") << " / " << c.chat.value_or("(none)");
    if (access) {
      // Loading trims too: the padded token and " 42 " from the second case come back without
      // their blanks.
      EXPECT_EQ(access->token, kToken);
      EXPECT_EQ(access->chat_id, "42");
    }
    EXPECT_EQ(get_telegram_status(), c.access);
  }
  // Without access nothing is sent, and sending still succeeds.
  EXPECT_TRUE(send_telegram("Hallo", settings));
  // The last case left a token of a single tab, which counts as no access, so the send above had
  // nothing to use.
  EXPECT_EQ(fake.total_hits(), 0u);
}

TEST_F(Telegram, ClearingLeavesNoAccess) {
  save(kToken, "42");
  ASSERT_TRUE(get_telegram_status());
  ASSERT_TRUE(clear_telegram_credentials());
  EXPECT_EQ(stored(kTokenKey), std::nullopt);
  EXPECT_EQ(stored(kChatIdKey), std::nullopt);
  EXPECT_FALSE(get_telegram_status());
  // Fails before any request is made, as the hit count below confirms.
  auto tested = test_telegram(settings);
  ASSERT_FALSE(tested);
  EXPECT_EQ(tested.error(), "Bot-Token und Chat-ID zuerst eintragen.");
  EXPECT_EQ(fake.total_hits(), 0u);
  EXPECT_TRUE(clear_telegram_credentials()) << "absent entries count as deleted";
}

TEST_F(Telegram, TestMessageIsOnePostWithChatIdAndText) {
  // The chat ID is saved with blanks around it; the body compared below holds it trimmed.
  save(kToken, " 123456789 ");
  ASSERT_TRUE(test_telegram(settings));
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/bot" + kToken + "/sendMessage");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  const auto body = Json::parse(requests[0].body);
  // The whole object is compared, so an additional field would fail the test just like a wrong
  // one. The chat ID goes out as a string although it consists of digits.
  EXPECT_EQ(body, (Json{{"chat_id", "123456789"},
                        {"text", "✅ Korvex·Core connected\nTelegram notifications are active.\n\n📱 Korvex·Core"}}));
  EXPECT_TRUE(body["chat_id"].is_string());
}

TEST_F(Telegram, RefusalsAndTransportFailures) {
  save(kToken, "42");
  const std::string path = FakeTelegram::send_message_path(kToken);
  // "x" and "ü" alternate, and "ü" takes two bytes in UTF-8. The 300 characters are 450 bytes and
  // the expected 200 are 300 bytes. A limit of 200 bytes would give a shorter text and end inside
  // a "ü": 66 pairs make 198 bytes, "x" is the 199th, and the 200th is only half a character.
  std::string long_page;
  for (int i = 0; i < 300; ++i) long_page += i % 2 ? "ü" : "x";
  std::string first_200;
  for (int i = 0; i < 200; ++i) first_200 += i % 2 ? "ü" : "x";
  // The same truncated body under a chosen status, so that it can be tried once behind a refusal
  // and once behind a success.
  auto cut = [](int status) {
    auto reply = FakeReply::cut_off(R"({"ok":false,"descr)");
    reply.status = status;
    return reply;
  };
  struct Case {
    std::string name;
    FakeReply reply;
    std::optional<std::string> error;  // none: success
  };
  // The expected text is the status followed by the description, if the body is a JSON object with
  // a string in that field. Otherwise the body itself is quoted, up to 200 characters, line breaks
  // included. Success depends on the status alone, as 201 with no body shows.
  const std::vector<Case> cases = {
      {"400 description", FakeTelegram::bad_request("Bad Request: chat not found"),
       "Telegram antwortet 400 Bad Request: Bad Request: chat not found"},
      {"401", FakeTelegram::unauthorized(), "Telegram antwortet 401 Unauthorized: Unauthorized"},
      {"403 not JSON", FakeReply::text(403, long_page), "Telegram antwortet 403 Forbidden: " + first_200},
      {"403 JSON", FakeTelegram::forbidden(), "Telegram antwortet 403 Forbidden: Forbidden: bot was blocked by the user"},
      {"429", FakeTelegram::too_many_requests(12),
       "Telegram antwortet 429 Too Many Requests: Too Many Requests: retry after 12"},
      {"502 page", FakeTelegram::bad_gateway_page(),
       "Telegram antwortet 502 Bad Gateway: <html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
       "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n"},
      {"description not a text", FakeReply::json(R"({"ok":false,"description":7})", 400),
       R"(Telegram antwortet 400 Bad Request: {"ok":false,"description":7})"},
      {"JSON but no object", FakeReply::json(R"(["description"])", 500),
       R"(Telegram antwortet 500 Internal Server Error: ["description"])"},
      {"empty body", FakeReply::text(404, ""), "Telegram antwortet 404 Not Found: "},
      // An unreadable body counts as empty; after a success status it is not read at all.
      {"unreadable body", cut(502), "Telegram antwortet 502 Bad Gateway: "},
      {"201 without a body", FakeReply::text(201, ""), std::nullopt},
      {"200 with a broken body", cut(200), std::nullopt},
  };
  for (const auto& c : cases) {
    // Replaces the answer for this path, so each pass meets exactly the reply of its case.
    fake.script(path, c.reply);
    auto tested = test_telegram(settings);
    if (!c.error) {
      EXPECT_TRUE(tested) << c.name << ": " << tested.error();
      continue;
    }
    ASSERT_FALSE(tested) << c.name;
    EXPECT_EQ(tested.error(), *c.error) << c.name;
  }
  fake.unscript(path);

  // No one listening: the transport's own text, without the address.
  std::string refused;
  {
    // Lives only inside this block. Its address is kept after the fake is gone, which leaves a
    // port with no listener.
    FakeTelegram gone;
    refused = gone.base_url();
  }
  auto tested = test_telegram({refused, 10s});
  ASSERT_FALSE(tested);
  EXPECT_NE(tested.error().find("Couldn't connect to server"), std::string::npos) << tested.error();
  // The request path contains the token, so an error text that quoted the address would give it
  // away.
  EXPECT_EQ(tested.error().find("/bot"), std::string::npos) << tested.error();
  // No answer within the limit.
  fake.script(path, FakeReply::silent());
  // The short limit keeps the wait for a fake that never answers down to 300 ms.
  tested = test_telegram({fake.base_url(), 300ms});
  ASSERT_FALSE(tested);
  EXPECT_NE(tested.error().find("timed out"), std::string::npos) << tested.error();
}

TEST_F(Telegram, TokenIsOnePathSegment) {
  struct Case {
    std::string token, sent;
  };
  // Unescaped, the first token would add path segments and open a query and a fragment. The colon
  // and the dots stay, while slash, question mark, equals sign, hash, space and percent sign are
  // escaped. "ä" becomes %C3%A4, one escape for each of its two UTF-8 bytes.
  const std::vector<Case> cases = {
      {"123:ab/../../getMe?x=1#frag", "123:ab%2F..%2F..%2FgetMe%3Fx%3D1%23frag"},
      {"12 3:ä%", "12%203:%C3%A4%25"},
      {kToken, kToken},  // a real token goes as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(send_message_path(c.token), "/bot" + c.sent + "/sendMessage");
    // A fake for each case, so that its request list holds this case's single request and it
    // accepts this token.
    FakeTelegram bot;
    bot.accept_token(c.token);
    // Overwrites the entries of the previous case, so no clearing is needed between them.
    save(c.token, "42");
    ASSERT_TRUE(test_telegram({bot.base_url(), 10s}));
    const auto requests = bot.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Raw: three segments, the middle one the encoded token; decoded: the token.
    EXPECT_EQ(requests[0].target, "/bot" + c.sent + "/sendMessage");
    EXPECT_EQ(requests[0].path, FakeTelegram::send_message_path(c.token));
  }
}

TEST_F(Telegram, NoticeGoesOutInTheBackgroundAndAFailureIsOneWarning) {
  test::TestApp app(false);
  const std::string path = FakeTelegram::send_message_path(kToken);
  // Listens to this module's log target alone, which makes the exact comparison of the whole text
  // below possible.
  LogCapture logs({kLogTarget});

  // Without access: dropped, nothing sent, nothing logged.
  send_telegram_notice(app.runtime, "Hinweis", settings);
  app.runtime.spawn([] {});
  // That nothing happens cannot be waited for, so the background work gets a fixed pause before
  // the hits are counted.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fake.total_hits(), 0u);

  save(kToken, "42");
  send_telegram_notice(app.runtime, "Hinweis 1", settings);
  // The notice is sent on the runtime, after the call has returned, so the hit is polled for
  // rather than expected at once.
  ASSERT_TRUE(eventually([&] { return fake.hits(path) == 1; }));
  EXPECT_EQ(Json::parse(fake.requests()[0].body)["text"], "Hinweis 1");

  fake.script(path, FakeTelegram::unauthorized());
  send_telegram_notice(app.runtime, "Hinweis 2", settings);
  // Waits for the log line and not for the hit, because the request is counted before its refusal
  // has been turned into a warning.
  ASSERT_TRUE(eventually([&] { return logs.contains("Telegram-Nachricht nicht zugestellt"); }));
  // Equality over all captured text shows more than the one warning: the dropped notice and the
  // delivered one left no line at this log level.
  EXPECT_EQ(logs.text(),
            "warning korvex_core_lib::modules::telegram: Telegram-Nachricht nicht zugestellt: "
            "Telegram antwortet 401 Unauthorized: Unauthorized\n");
}

TEST_F(Telegram, TokenInNoTextOrLogLine) {
  const std::string planted = "999000111:PlantedTokenQ7xZ";
  fake.accept_token(planted);
  save(planted, "42");
  const std::string path = FakeTelegram::send_message_path(planted);
  test::TestApp app(false);
  auto logger = log::get(kLogTarget);
  const auto level = logger->level();
  // Raised so that the quieter lines are searched too; the delivery line expected below is not
  // seen at the level the previous test runs with.
  logger->set_level(spdlog::level::trace);
  LogCapture logs({kLogTarget, log::kLib});
  std::vector<std::string> errors;
  // Three ways to fail, each with its own error text: a description from the API, a long body that
  // gets cut, and a timeout.
  for (const auto& reply : {FakeTelegram::bad_request(), FakeReply::text(403, std::string(300, 'x')),
                            FakeReply::silent()}) {
    fake.script(path, reply);
    auto tested = test_telegram({fake.base_url(), 300ms});
    ASSERT_FALSE(tested);
    errors.push_back(tested.error());
    // Called directly instead of through the runtime, so its log lines are there when the text is
    // read below without waiting.
    send_telegram_task("Hinweis", {fake.base_url(), 300ms});
  }
  fake.unscript(path);
  ASSERT_TRUE(test_telegram(settings));
  send_telegram_task("Hinweis", settings);
  {
    // From here on the fixture's settings point at a port that was just closed, which adds the
    // connection error to the texts searched.
    FakeTelegram gone;
    settings.base_url = gone.base_url();
  }
  auto refused = test_telegram(settings);
  ASSERT_FALSE(refused);
  errors.push_back(refused.error());
  send_telegram_task("Hinweis", settings);
  logger->set_level(level);

  const auto text = logs.text();
  // Both outcomes must have been logged. Otherwise the search below could succeed merely because
  // the log was empty.
  EXPECT_NE(text.find("Telegram-Nachricht zugestellt"), std::string::npos) << text;
  EXPECT_NE(text.find("Telegram-Nachricht nicht zugestellt"), std::string::npos) << text;
  // The part after the colon is searched by itself in case a text drops the number in front, and
  // "/bot" stands for the request address.
  for (const auto& needle : {planted, std::string("PlantedTokenQ7xZ"), std::string("/bot")}) {
    EXPECT_EQ(text.find(needle), std::string::npos) << needle << " in\n" << text;
    for (const auto& e : errors) EXPECT_EQ(e.find(needle), std::string::npos) << needle << " in " << e;
  }
}

}  // namespace
}  // namespace korvex::telegram
