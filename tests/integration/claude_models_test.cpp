// The model list against the fake Anthropic: paging, the one slot that keeps
// the first complete list, the page reader, the newest model of a family,
// and the page's command with and without a stored key.
#include <gtest/gtest.h>

#include "api/claude/claude_models.hpp"
#include "fakes/anthropic_fake.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/keyring_session.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using api::ModellEintrag;
using test::FakeAnthropic;
using test::FakeReply;

constexpr const char* kKey = "sk-ant-liste-1";

std::vector<Json> numbered_models(std::size_t count) {
  std::vector<Json> models;
  for (std::size_t i = 0; i < count; ++i)
    models.push_back(FakeAnthropic::model("claude-m-" + std::to_string(i), "M " + std::to_string(i), "2026"));
  return models;
}

class ClaudeModels : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.accept_key(kKey);
    endpoint.base_url = fake.base_url();
    endpoint.models = &cache;
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : fake.requests()) out.push_back(r.target);
    return out;
  }

  FakeAnthropic fake;
  api::ModelListCache cache;
  api::ClaudeEndpoint endpoint;
};

TEST_F(ClaudeModels, PagesAreFollowedWithAfterId) {
  fake.set_models(numbered_models(250));
  auto list = api::fetch_claude_models(kKey, endpoint);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 250u);
  EXPECT_EQ(list->front().id, "claude-m-0");
  EXPECT_EQ(list->back().id, "claude-m-249");
  EXPECT_EQ(targets(), (std::vector<std::string>{"/v1/models?limit=100", "/v1/models?limit=100&after_id=claude-m-99",
                                                 "/v1/models?limit=100&after_id=claude-m-199"}));
  for (const auto& r : fake.requests()) {
    EXPECT_EQ(r.header("x-api-key"), kKey);
    EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
  }
}

TEST_F(ClaudeModels, TenPagesAtMost) {
  fake.set_models(numbered_models(1'100));
  auto list = api::fetch_claude_models(kKey, endpoint);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->size(), 1'000u);
  EXPECT_EQ(fake.hits("/v1/models"), 10u) << "no eleventh request";
  EXPECT_EQ(cache.list->size(), 1'000u);
}

TEST_F(ClaudeModels, HasMoreWithoutLastIdEnds) {
  fake.script("/v1/models", FakeReply::json(R"({"data":[{"id":"claude-a-1"}],"has_more":true})"));
  auto list = api::fetch_claude_models(kKey, endpoint);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, (std::vector<ModellEintrag>{{"claude-a-1", "", ""}})) << "missing names are empty texts";
  EXPECT_EQ(fake.hits("/v1/models"), 1u);
}

TEST_F(ClaudeModels, AFailedPageKeepsNothing) {
  fake.set_models(numbered_models(350));
  fake.fail_models_request(3, FakeAnthropic::error(500, "api_error", "kaputt"));
  auto list = api::fetch_claude_models(kKey, endpoint);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "Modellliste: HTTP 500 Internal Server Error");
  EXPECT_FALSE(cache.list);
  // The next call starts again with the first page.
  list = api::fetch_claude_models(kKey, endpoint);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->size(), 350u);
  EXPECT_EQ(targets().at(3), "/v1/models?limit=100");
}

TEST_F(ClaudeModels, TheSlotAnswersEveryKeyAfterwards) {
  ASSERT_TRUE(api::fetch_claude_models(kKey, endpoint));
  const auto before = fake.total_hits();
  fake.set_models(numbered_models(3));
  auto again = api::fetch_claude_models("ein-anderer-schluessel", endpoint);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->size(), 2u) << "the first list, not a fresh one";
  EXPECT_EQ(fake.total_hits(), before);
}

TEST_F(ClaudeModels, FailureTexts) {
  struct Case {
    std::string name;
    FakeReply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"401", FakeAnthropic::error(401, "authentication_error", "invalid x-api-key"), "Modellliste: HTTP 401 Unauthorized"},
      {"529", FakeAnthropic::overloaded(), "Modellliste: HTTP 529 <unknown status code>"},
      {"an entry without id", FakeReply::json(R"({"data":[{"display_name":"x"}]})"),
       "Modellliste unlesbar: missing field `id`"},
      {"a member twice in an entry", FakeReply::json(R"({"data":[{"id":"a","id":"b"}]})"),
       "Modellliste unlesbar: duplicate field `id`"},
      {"no data", FakeReply::json(R"({"has_more":false})"), "Modellliste unlesbar: missing field `data`"},
      {"no JSON", FakeReply::text(200, "<html>"), "Modellliste unlesbar: "},
      {"closed", FakeReply::closed(), "Modellliste nicht erreichbar: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.script("/v1/models", c.reply);
    auto list = api::fetch_claude_models(kKey, endpoint);
    ASSERT_FALSE(list);
    if (c.error.ends_with(": ")) EXPECT_TRUE(list.error().starts_with(c.error)) << list.error();
    else EXPECT_EQ(list.error(), c.error);
    EXPECT_FALSE(cache.list);
  }
  endpoint.base_url = "http://127.0.0.1:9";
  auto refused = api::fetch_claude_models(kKey, endpoint);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Modellliste nicht erreichbar: ")) << refused.error();
}

TEST(ClaudeModelChoice, NewestWithPrefix) {
  const std::vector<ModellEintrag> list = {
      {"claude-haiku-4-5", "", "2025-10-01T00:00:00Z"},
      {"claude-haiku-5-0", "", "2026-03-01T00:00:00Z"},
      {"claude-haiku-5-1", "", "2026-03-01T00:00:00Z"},  // tie: the later wins
      {"x-claude-haiku-9", "", "2099-01-01T00:00:00Z"},  // not right after "claude-"
      {"claude-Haiku-9", "", "2099-01-01T00:00:00Z"},    // capital: another family
      {"claude-haiku", "", "2099-01-01T00:00:00Z"},      // no "-" after the alias
      {"claude-sonnet-5-5", "", ""},
  };
  EXPECT_EQ(api::newest_model_with_prefix(list, "haiku"), "claude-haiku-5-1");
  EXPECT_EQ(api::newest_model_with_prefix(list, "sonnet"), "claude-sonnet-5-5") << "an empty date is still a candidate";
  EXPECT_EQ(api::newest_model_with_prefix(list, "opus"), std::nullopt);
  EXPECT_EQ(api::newest_model_with_prefix({}, "haiku"), std::nullopt);
  // A longer text with the same beginning counts as greater.
  EXPECT_EQ(api::newest_model_with_prefix({{"claude-a-2", "", "2026-01-01Z"}, {"claude-a-1", "", "2026-01-01"}}, "a"),
            "claude-a-2");
}

TEST_F(ClaudeModels, PageCommandNeedsAStoredKey) {
  test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
  ASSERT_TRUE(api::fetch_claude_models(kKey, endpoint));  // the slot holds a list
  auto answer = api::claude_modelle(endpoint);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->dump(), "[]");
  ASSERT_TRUE(credential_store::write_credential(api::kClaudeKeyCredential, kKey));
  answer = api::claude_modelle(endpoint);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(),
            R"([{"id":"claude-sonnet-4-20250514","display_name":"Claude Sonnet 4","created_at":"2025-05-22T00:00:00Z"},)"
            R"({"id":"claude-3-5-haiku-20241022","display_name":"Claude Haiku 3.5","created_at":"2024-10-22T00:00:00Z"}])");
  // A failing fetch is the command's error.
  api::ModelListCache empty;
  endpoint.models = &empty;
  fake.script("/v1/models", FakeAnthropic::error(403, "permission_error", "no"));
  answer = api::claude_modelle(endpoint);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Modellliste: HTTP 403 Forbidden");
}

TEST_F(ClaudeModels, KeyCheckReadsNoBodyAndAcceptsAny2xx) {
  fake.script("/v1/models", FakeReply::json("", 204));
  EXPECT_TRUE(api::check_claude_key(kKey, endpoint));
  EXPECT_EQ(fake.requests().back().target, "/v1/models") << "without a query";
  fake.script("/v1/models", FakeReply::cut_off(R"({"data":[)"));
  EXPECT_TRUE(api::check_claude_key(kKey, endpoint)) << "the body is never read";
}

}  // namespace
}  // namespace korvex
