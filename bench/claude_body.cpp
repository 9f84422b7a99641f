// The Messages call's body and the model list's slot.
// `BM_BodyBuildAndDump`: the message list and body built from a 114 KB system
// text and three 6.9 MB images, then dumped, against `BM_RawDump` of an equal,
// ready-made JSON object; goal at most 2 times. Each run prints the peak of
// live heap bytes during one build and dump, in image sizes (each image may
// be copied at most twice: into the JSON value and into the text).
// `BM_ModelleFirstFetch` against `BM_ModelleFromSlot`: `claude_modelle`
// against the fake with an empty slot each time, and from a filled slot.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "api/claude/claude_messages.hpp"
#include "api/claude/claude_models.hpp"
#include "fakes/anthropic_fake.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "platform/http_client.hpp"
#include "support/bench_keyring.hpp"

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void note_alloc(void* p) {
  if (!p) return;
  const auto now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  auto seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p) live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using Json = nlohmann::ordered_json;
constexpr std::size_t kSystemBytes = 114 * 1024;
constexpr std::size_t kImageBytes = 6'900'000;

struct Inputs {
  std::string system;
  std::vector<korvex::api::ChatTurn> turns;
  std::vector<korvex::api::BildAnhang> images;
  Inputs() {
    const std::string line = "Handbuch: Bots, Server, Konten — Zeile mit Umlauten äöü und \"Zitaten\".\n";
    while (system.size() < kSystemBytes) system += line;
    system.resize(kSystemBytes);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 3; ++i) {
      std::string data(kImageBytes, 'A');
      for (std::size_t j = 0; j < data.size(); ++j) data[j] = alphabet[(j * 7 + i) % 64];
      images.push_back({"image/png", std::move(data)});
    }
    turns = {{"user", "Wie steht mein Bot?"}, {"assistant", "Er läuft."}, {"user", "Was zeigen die Bilder?"}};
  }
};

const Inputs& inputs() {
  static const Inputs made;
  return made;
}

std::string build_and_dump() {
  const auto& in = inputs();
  auto messages = korvex::api::build_claude_messages(in.turns, in.images);
  return korvex::api::claude_request_body("claude-haiku-5-5", in.system, std::move(*messages));
}

void BM_BodyBuildAndDump(benchmark::State& state) {
  (void)inputs();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto base = live.load();
    peak.store(base);
    auto body = build_and_dump();
    bytes = body.size();
    benchmark::DoNotOptimize(body);
    state.counters["peak_in_images"] = static_cast<double>(peak.load() - base) / kImageBytes;
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
  // The system text is in the body twice as well (JSON value and text).
  std::printf("Spitze über dem Ausgangsstand: %.2f Bildgrößen (Grenze: drei Bilder je zweimal = 6, dazu der "
              "Systemtext zweimal = %.2f)\n",
              static_cast<double>(peak.load() - live.load()) / kImageBytes,
              2.0 * static_cast<double>(kSystemBytes) / kImageBytes);
}
BENCHMARK(BM_BodyBuildAndDump)->Unit(benchmark::kMillisecond);

void BM_RawDump(benchmark::State& state) {
  const auto& in = inputs();
  auto ready = korvex::api::build_claude_messages(in.turns, in.images);
  Json body = Json::object();
  body["model"] = "claude-haiku-5-5";
  body["max_tokens"] = 16000;
  body["system"] = in.system;
  body["thinking"] = {{"type", "adaptive"}};
  body["cache_control"] = {{"type", "ephemeral"}};
  body["messages"] = std::move(*ready);
  for (auto _ : state) {
    auto text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_RawDump)->Unit(benchmark::kMillisecond);

constexpr const char* kKey = "sk-ant-bench-1";

struct ModelStage {
  korvex::test::FakeAnthropic fake;
  korvex::api::ClaudeEndpoint endpoint;
  ModelStage() {
    korvex::platform::init_http();
    (void)korvex::credential_store::write_credential(korvex::api::kClaudeKeyCredential, kKey);
    fake.accept_key(kKey);
    std::vector<Json> models;
    for (int i = 0; i < 60; ++i)
      models.push_back(korvex::test::FakeAnthropic::model("claude-m-" + std::to_string(i), "M", "2026"));
    fake.set_models(std::move(models));
    endpoint.base_url = fake.base_url();
  }
};

ModelStage& model_stage() {
  static ModelStage stage;
  return stage;
}

void BM_ModelleFirstFetch(benchmark::State& state) {
  auto& stage = model_stage();
  for (auto _ : state) {
    korvex::api::ModelListCache empty;
    auto endpoint = stage.endpoint;
    endpoint.models = &empty;
    auto list = korvex::api::claude_modelle(endpoint);
    if (!list || list->size() != 60) state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ModelleFirstFetch)->Unit(benchmark::kMicrosecond);

void BM_ModelleFromSlot(benchmark::State& state) {
  auto& stage = model_stage();
  korvex::api::ModelListCache filled;
  auto endpoint = stage.endpoint;
  endpoint.models = &filled;
  (void)korvex::api::claude_modelle(endpoint);
  for (auto _ : state) {
    auto list = korvex::api::claude_modelle(endpoint);
    if (!list || list->size() != 60) state.SkipWithError("slot empty");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ModelleFromSlot)->Unit(benchmark::kMicrosecond);

}  // namespace
