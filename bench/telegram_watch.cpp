// One poll of the connection watch (client, POST, verdict, slot, event)
// against a Hyperliquid fake on loopback, versus a raw libcurl POST of the
// same body to the same fake (goal: at most 1.2 times); and `send_telegram`
// against a Telegram fake versus a raw libcurl POST of the same message
// (goal: at most 1.2 times), each pair alternated in one benchmark.
// `send_telegram` reads token and chat id from the Secret Service on every
// call; the last pair adds those two plain libsecret lookups to the raw
// request, so what is left is our own cost.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "fakes/hyperliquid_fake.hpp"
#include "fakes/telegram_fake.hpp"
#include "modules/connection_monitor/verbindungswache.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/telegram/telegram.hpp"
#include "platform/http_client.hpp"
#include "support/bench_keyring.hpp"
#include "support/stage.hpp"
#include "support/test_app.hpp"

namespace {

using namespace korvex;

const std::string kToken = "7301946582:AAH3kq_Zx-9vYpLmN0tRsUwQe2d4Fg8jKbC";
const std::string kText = "⚠️ Verbindung getrennt\nHyperliquid nicht erreichbar\n\n📱 Korvex·Core";

void raw_post_or_skip(benchmark::State& state, const std::string& url, const std::string& body) {
  if (bench::raw_request(url, body, {"Content-Type: application/json"}) != 200) state.SkipWithError("no 200");
}

void BM_WatchPollAgainstRawPost(benchmark::State& state) {
  platform::init_http();
  test::FakeHyperliquid fake;
  test::TestApp app(false);
  connection_monitor::ConnectionSlot slot(std::nullopt);
  connection_monitor::WatchSettings settings;
  settings.info_url = fake.base_url() + "/info";
  settings.slot = &slot;
  connection_monitor::Verbindungswache watch(app.app, settings);
  bench::alternate(
      state,
      [&] {
        benchmark::DoNotOptimize(watch.poll());
        if (watch.failures() != 0) state.SkipWithError("poll failed");
      },
      [&] { raw_post_or_skip(state, settings.info_url, R"({"type":"meta"})"); }, 20);
}
BENCHMARK(BM_WatchPollAgainstRawPost)->UseManualTime()->Unit(benchmark::kMicrosecond);

struct TelegramBench {
  TelegramBench() {
    platform::init_http();
    fake.accept_token(kToken);
    (void)credential_store::write_credential(telegram::kTokenKey, kToken);
    (void)credential_store::write_credential(telegram::kChatIdKey, "123456789");
  }
  std::string url() const { return fake.base_url() + "/bot" + kToken + "/sendMessage"; }
  std::string body() const { return nlohmann::json{{"chat_id", "123456789"}, {"text", kText}}.dump(); }
  void send(benchmark::State& state) const {
    if (auto sent = telegram::send_telegram(kText, telegram::TelegramSettings{fake.base_url()}); !sent)
      state.SkipWithError(sent.error().c_str());
  }
  test::FakeTelegram fake;
};

void BM_SendTelegramAgainstRawPost(benchmark::State& state) {
  TelegramBench bench;
  const auto url = bench.url();
  const auto body = bench.body();
  bench::alternate(state, [&] { bench.send(state); }, [&] { raw_post_or_skip(state, url, body); }, 5);
}
BENCHMARK(BM_SendTelegramAgainstRawPost)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SendTelegramAgainstRawPostWithTwoLookups(benchmark::State& state) {
  TelegramBench bench;
  const auto url = bench.url();
  const auto body = bench.body();
  std::string why;
  SecretService* service = bench::open_secret_service(why);
  if (!service) return state.SkipWithError(why.c_str());
  const std::vector<std::string> keys = {std::string(telegram::kTokenKey), std::string(telegram::kChatIdKey)};
  bench::alternate(
      state, [&] { bench.send(state); },
      [&] {
        if (auto failed = bench::raw_lookups(service, keys); !failed.empty()) return state.SkipWithError(failed.c_str());
        raw_post_or_skip(state, url, body);
      },
      5);
  if (service) g_object_unref(service);
}
BENCHMARK(BM_SendTelegramAgainstRawPostWithTwoLookups)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
