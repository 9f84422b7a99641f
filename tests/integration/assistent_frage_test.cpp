// One assistant question against the fake Anthropic, with the key in the
// private keyring, the access kind in "auth.json" and the status from a real
// database file: the order of the checks, what goes out and what comes back.
#include <gtest/gtest.h>


#include "app/dispatcher.hpp"
#include "fakes/anthropic_fake.hpp"
#include "modules/claude_stand/assistent_frage.hpp"
#include "modules/claude_stand/system_prompt.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "shell/json_store.hpp"
#include "support/dispatch_call.hpp"
#include "support/keyring_session.hpp"
#include "support/test_app.hpp"

namespace korvex::claude_stand {
namespace {

using Json = nlohmann::ordered_json;
using test::FakeAnthropic;

constexpr const char* kKanarienKey = "sk-ant-kanarienvogel-4711";
const std::string kPng = "data:image/png;base64,iVBORw0KGgo=";
const std::string kJpeg = "data:image/jpeg;base64,/9j/4AAQ";

class AssistentFrage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  void SetUp() override {
    test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    ASSERT_TRUE(credential_store::write_credential(api::kClaudeKeyCredential, kKanarienKey));
    fake.accept_key(kKanarienKey);
    fake.set_models({FakeAnthropic::model("claude-haiku-6-0", "Haiku 6", "2026-09-01T00:00:00Z")});
    endpoint.base_url = fake.base_url();
    endpoint.models = &cache;
  }
  // The stored access as the application keeps it; none removes it.
  void access(std::optional<std::string> kind) {
    auto store = shell::open_json_store(app.app, api::kAuthStoreFile);
    ASSERT_TRUE(store) << store.error();
    if (kind) (*store)->set(api::kClaudeAuthEntry, Json{{"kind", *kind}});
    else (*store)->remove(api::kClaudeAuthEntry);
    ASSERT_TRUE((*store)->save());
  }
  std::expected<PromptAntwort, std::string> ask(std::vector<api::ChatTurn> history,
                                                std::optional<std::vector<std::string>> bilder = std::nullopt,
                                                std::optional<std::string> chart = std::nullopt,
                                                std::optional<std::string> session = std::nullopt) {
    return send_prompt_to_claude(app.app, history, chart, session, bilder, endpoint);
  }
  std::vector<std::string> message_requests() { return fake.raw_requests_to("/v1/messages"); }
  Json sent_body() {
    auto raw = message_requests();
    EXPECT_EQ(raw.size(), 1u);
    return raw.empty() ? Json() : Json::parse(test::raw_body(raw.back()));
  }

  test::TestApp app;
  FakeAnthropic fake;
  api::ModelListCache cache;
  api::ClaudeEndpoint endpoint;
};

TEST_F(AssistentFrage, ChecksInTheirOrder) {
  const std::vector<std::string> vier{kPng, kPng, kPng, kPng};
  struct Fall {
    std::string name;
    std::optional<std::string> zugang;  // the stored kind, or none
    std::optional<std::vector<std::string>> bilder;
    std::string fehler;
  };
  const std::vector<Fall> faelle{
      {"four images without access", std::nullopt, vier, std::string(kKeinZugang)},
      {"unreadable access", "Fax", vier, "hinterlegter Zugang ist unlesbar: "},
      {"four images with access", "ApiKey", vier, "Höchstens 3 Bilder je Frage."},
      {"second of three faulty", "ApiKey", std::vector<std::string>{kPng, "data:image/bmp;base64,Qk0=", "kaputt"},
       "Diese Bildart nimmt Claude nicht an (image/bmp) — PNG, JPEG, WebP oder GIF."},
      {"local tool with a faulty image", "LocalCli", std::vector<std::string>{"https://example.invalid/a.png"},
       "Das Bild kam nicht als data:-Adresse an."},
      {"local tool", "LocalCli", std::vector<std::string>{kPng}, std::string(api::kNurApiSchluessel)},
  };
  for (const auto& f : faelle) {
    access(f.zugang);
    const auto antwort = ask({{"user", "Wie weiter?"}}, f.bilder);
    ASSERT_FALSE(antwort) << f.name;
    EXPECT_TRUE(antwort.error().starts_with(f.fehler)) << f.name << ": " << antwort.error();
  }
  EXPECT_TRUE(message_requests().empty());
}

TEST_F(AssistentFrage, AnswerWithHandbookStatusAndImages) {
  access("ApiKey");
  const auto antwort = ask({{"user", "Erste Frage"}, {"assistant", "Erste Antwort"}, {"user", "Was siehst du?"}},
                           std::vector<std::string>{kPng, "  data:image/JPEG;base64, /9j/4AAQ "},
                           R"({"symbol":"BTCUSDT","timeframe":"1h"})", "sitzung-17");
  ASSERT_TRUE(antwort) << antwort.error();
  EXPECT_EQ(antwort->text, "Hallo vom Fake.");
  EXPECT_EQ(Json(*antwort).dump(), R"({"text":"Hallo vom Fake.","session_id":null})");

  const auto body = sent_body();
  const auto system = body["system"].get<std::string>();
  EXPECT_TRUE(system.starts_with(std::string(claude_handbuch())));
  EXPECT_NE(system.find("\n- Betriebssystem: Linux\n"), std::string::npos);
  EXPECT_NE(system.find("- Symbol: BTCUSDT\n- Timeframe: 1h\n- Aktive Indikatoren: keine"), std::string::npos);
  EXPECT_TRUE(system.ends_with("Antworte präzise und in der Sprache des Nutzers."));
  EXPECT_EQ(body.dump().find("sitzung-17"), std::string::npos) << "the session id goes nowhere";
  const auto& last = body["messages"][2]["content"];
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0]["source"]["media_type"], "image/png");
  EXPECT_EQ(last[0]["source"]["data"], "iVBORw0KGgo=");
  EXPECT_EQ(last[1]["source"]["media_type"], "image/jpeg");
  EXPECT_EQ(last[1]["source"]["data"], "/9j/4AAQ");
  EXPECT_EQ(last[2]["text"], "Was siehst du?");
}

TEST_F(AssistentFrage, AssistantOnlyHistoryGoesWithoutImages) {
  access("ApiKey");
  const auto antwort = ask({{"assistant", "Hallo, wie kann ich helfen?"}}, std::vector<std::string>{kPng, kJpeg});
  ASSERT_TRUE(antwort) << antwort.error();
  const auto body = sent_body();
  EXPECT_EQ(body["messages"].dump(), R"([{"role":"assistant","content":"Hallo, wie kann ich helfen?"}])");
}

TEST_F(AssistentFrage, EmptyHistoryFailsAfterTheModelStep) {
  access("ApiKey");
  const auto antwort = ask({}, std::vector<std::string>{kPng});
  ASSERT_FALSE(antwort);
  EXPECT_EQ(antwort.error(), "keine Nachricht zum Senden");
  EXPECT_TRUE(message_requests().empty());
}

TEST_F(AssistentFrage, TheKeyNeverStandsInABody) {
  access("ApiKey");
  ASSERT_TRUE(ask({{"user", "Mein Schlüssel?"}}, std::vector<std::string>{kPng}));
  ASSERT_TRUE(ask({{"user", "Noch einmal"}}));
  const auto raw = fake.raw_requests();
  ASSERT_GE(raw.size(), 2u);
  for (const auto& request : raw) EXPECT_EQ(test::raw_body(request).find(kKanarienKey), std::string::npos);
}

TEST_F(AssistentFrage, PageTurnsThroughTheDispatcher) {
  // No access stored: the call ends before any request, after the turns were read.
  struct Fall {
    Json history;
    bool gelesen;
  };
  const std::vector<Fall> faelle{
      {Json::array({{{"role", "user"}, {"text", "Hallo"}, {"zeit", 17}}}), true},
      {Json::array({Json::array({"user", "Hallo"})}), true},
      {Json::array({{{"role", "user"}}}), false},
      {Json::array({{{"role", "user"}, {"text", 5}}}), false},
  };
  for (const auto& f : faelle) {
    test::Call c("send_prompt_to_claude", {{"history", f.history}, {"sessionId", "x"}, {"bilder", nullptr}});
    ASSERT_TRUE(invoke_handler(app.app, c.invocation));
    const auto answer = c.wait();
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->ok) << answer->json;
    EXPECT_EQ(answer->error() == kKeinZugang, f.gelesen) << f.history.dump() << " " << answer->error();
  }
}

}  // namespace
}  // namespace korvex::claude_stand
