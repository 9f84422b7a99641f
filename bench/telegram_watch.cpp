// One poll of the connection watch (client, POST, verdict, slot, event)
// against a Hyperliquid fake on loopback, versus a raw libcurl POST of the
// same body to the same fake (goal: at most 1.2 times); and `send_telegram`
// against a Telegram fake versus a raw libcurl POST of the same message
// (goal: at most 1.2 times). `send_telegram` reads token and chat id from the
// Secret Service on every call; `BM_RawPostWithTwoLookups` adds those two
// plain libsecret lookups to the raw request, so what is left is our own cost.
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

void BM_WatchPoll(benchmark::State& state) {
  platform::init_http();
  test::FakeHyperliquid fake;
  test::TestApp app(false);
  connection_monitor::ConnectionSlot slot(std::nullopt);
  connection_monitor::WatchSettings settings;
  settings.info_url = fake.base_url() + "/info";
  settings.slot = &slot;
  connection_monitor::Verbindungswache watch(app.app, settings);
  for (auto _ : state) {
    benchmark::DoNotOptimize(watch.poll());
    if (watch.failures() != 0) {
      state.SkipWithError("poll failed");
      break;
    }
  }
}
BENCHMARK(BM_WatchPoll)->Unit(benchmark::kMicrosecond);

void BM_RawPostMeta(benchmark::State& state) {
  platform::init_http();
  test::FakeHyperliquid fake;
  const std::string url = fake.base_url() + "/info";
  for (auto _ : state) {
    if (bench::raw_request(url, std::string(R"({"type":"meta"})"), {"Content-Type: application/json"}) != 200) {
      state.SkipWithError("no 200");
      break;
    }
  }
}
BENCHMARK(BM_RawPostMeta)->Unit(benchmark::kMicrosecond);

struct TelegramBench {
  TelegramBench() {
    platform::init_http();
    fake.accept_token(kToken);
    (void)credential_store::write_credential(telegram::kTokenKey, kToken);
    (void)credential_store::write_credential(telegram::kChatIdKey, "123456789");
  }
  std::string url() const { return fake.base_url() + "/bot" + kToken + "/sendMessage"; }
  std::string body() const { return nlohmann::json{{"chat_id", "123456789"}, {"text", kText}}.dump(); }
  test::FakeTelegram fake;
};

void BM_SendTelegram(benchmark::State& state) {
  TelegramBench bench;
  const telegram::TelegramSettings settings{bench.fake.base_url()};
  for (auto _ : state) {
    if (auto sent = telegram::send_telegram(kText, settings); !sent) {
      state.SkipWithError(sent.error().c_str());
      break;
    }
  }
}
BENCHMARK(BM_SendTelegram)->Unit(benchmark::kMicrosecond);

void BM_RawPostSendMessage(benchmark::State& state) {
  TelegramBench bench;
  const auto url = bench.url();
  const auto body = bench.body();
  for (auto _ : state) {
    if (bench::raw_request(url, body, {"Content-Type: application/json"}) != 200) {
      state.SkipWithError("no 200");
      break;
    }
  }
}
BENCHMARK(BM_RawPostSendMessage)->Unit(benchmark::kMicrosecond);

void BM_RawPostWithTwoLookups(benchmark::State& state) {
  TelegramBench bench;
  const auto url = bench.url();
  const auto body = bench.body();
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
  const std::vector<std::string> keys = {std::string(telegram::kTokenKey), std::string(telegram::kChatIdKey)};
  for (auto _ : state) {
    if (auto failed = bench::raw_lookups(service, keys); !failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
    if (bench::raw_request(url, body, {"Content-Type: application/json"}) != 200) {
      state.SkipWithError("no 200");
      break;
    }
  }
  if (service) g_object_unref(service);
}
BENCHMARK(BM_RawPostWithTwoLookups)->Unit(benchmark::kMicrosecond);

}  // namespace
