// Local dictation against its plainest equivalents, in the same run:
// - one recognition through `transcribe_utterance` (resampling, padding,
//   prompt, clean-up, events) against a bare `whisper_full_with_state` with the
//   same parameters on the same audio, for 1, 5 and 27 s through the generated
//   model (goal: at most 1.05×); `rechen_ms_pro_ton_ms` per length;
// - the session's detector over 10 minutes of 48 kHz sound with a recogniser
//   that finds nothing, against one RMS pass over the same chunks (goal: at
//   most 2×, and `echtzeit` at least 500, the minutes of sound per minute);
//   each utterance is also resampled for the recogniser, inside the loop's time.
#include <benchmark/benchmark.h>
#include <whisper.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/app.hpp"
#include "modules/diktat/diktat_text.hpp"
#include "modules/diktat/sitzung.hpp"
#include "modules/diktat/transkription.hpp"
#include "platform/process.hpp"
#include "support/diktat_fakes.hpp"
#include "support/stage.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

// The generated model in its short form (two decoder steps per run), made once.
const std::filesystem::path& generated_model() {
  static test::TempDir dir;
  static const std::filesystem::path file = [] {
    const auto path = dir.path() / "modell.bin";
    auto run = platform::run_process({.argv = {"/usr/bin/python3", KORVEX_SOURCE_DIR "/tests/tools/gen_tiny_whisper.py",
                                               "--short", path.string()},
                                      .deadline = std::chrono::seconds(120)});
    if (!run || run->exit_code != 0) return std::filesystem::path();
    return path;
  }();
  return file;
}

std::vector<float> tone(double seconds) {
  std::vector<float> out(static_cast<std::size_t>(16'000 * seconds));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = 0.2f * std::sin(static_cast<float>(i) * 0.08f);
  return out;
}

void BM_Transcription(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  const auto& model_file = generated_model();
  if (model_file.empty()) return state.SkipWithError("model generator failed");
  auto model = diktat::whisper_lader()(model_file);
  if (!model) return state.SkipWithError(model.error().c_str());
  auto decoder = (*model)->make_decoder();
  if (!decoder) return state.SkipWithError(decoder.error().c_str());

  whisper_context_params cparams = whisper_context_default_params();
  cparams.use_gpu = false;
  cparams.flash_attn = false;
  whisper_context* raw = whisper_init_from_file_with_params_no_state(model_file.c_str(), cparams);
  whisper_state* raw_state = raw ? whisper_init_state(raw) : nullptr;
  if (!raw_state) return state.SkipWithError("raw whisper failed to load");

  test::TestApp t{false};
  auto uhr = platform::steady_pacing_clock();
  const auto samples = tone(seconds);
  std::string sitzungstext;
  diktat::Erkennung e{t.app, 1, **decoder, 16'000, "de", sitzungstext, *uhr, std::thread::hardware_concurrency()};
  // The same parameters for the bare call, built once outside the clock.
  std::vector<float> padded = samples;
  diktat::pad_to_minimum(padded);
  const auto p = diktat::erkennungs_parameter(e, padded.size());
  whisper_full_params full = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  full.n_threads = p.threads;
  full.greedy.best_of = p.best_of;
  full.language = p.language.c_str();
  full.initial_prompt = p.initial_prompt.c_str();
  full.audio_ctx = p.audio_ctx;
  full.no_context = true;
  full.no_timestamps = true;
  full.suppress_nst = true;
  full.print_special = full.print_progress = full.print_realtime = full.print_timestamps = false;

  double wrapper_total = 0;
  bench::alternate(
      state,
      [&] {
        sitzungstext.clear();  // every run prompted alike
        const auto vor = std::chrono::steady_clock::now();
        auto r = diktat::transcribe_utterance(e, samples);
        wrapper_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - vor).count();
        if (!r) state.SkipWithError(r.error().c_str());
      },
      [&] {
        if (whisper_full_with_state(raw, raw_state, full, padded.data(), static_cast<int>(padded.size())) != 0)
          state.SkipWithError("whisper_full failed");
        benchmark::DoNotOptimize(whisper_full_n_segments_from_state(raw_state));
      });
  if (state.iterations() > 0)
    state.counters["rechen_ms_pro_ton_ms"] = wrapper_total / static_cast<double>(state.iterations()) / seconds;
  whisper_free_state(raw_state);
  whisper_free(raw);
}
BENCHMARK(BM_Transcription)->Arg(1)->Arg(5)->Arg(27)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Finds nothing, at no cost.
class Stumm final : public diktat::Decoder {
 public:
  std::expected<std::vector<diktat::Segment>, std::string> transcribe(std::span<const float>,
                                                                      const diktat::TranscriptionParams&) override {
    return std::vector<diktat::Segment>{};
  }
};

// One session's capture: ten minutes played from a copy of the sound, made
// outside the clock (the bare pass reads the sound where it lies).
struct Aufnahme {
  explicit Aufnahme(const std::vector<float>& samples, std::uint32_t rate)
      : quelle(samples, rate, *uhr, test::SkriptQuelle::Danach::stoppen, &stop) {}
  std::shared_ptr<test::ManualPacingClock> uhr = std::make_shared<test::ManualPacingClock>();
  std::atomic<bool> stop{false};
  test::SkriptQuelle quelle;
};

void BM_SessionLoop(benchmark::State& state) {
  constexpr std::uint32_t kRate = 48'000;
  constexpr double kSeconds = 600;
  // Speech of 3 s and pauses of 2 s in turn.
  test::Ton ton(kRate);
  for (int i = 0; i < 120; ++i) ton.chunks(100, 0.1f).chunks(67, 0.001f);
  const auto samples = ton.samples();
  const std::size_t chunk = diktat::chunk_laenge(static_cast<float>(kRate));
  test::TestApp t{false};
  Stumm stumm;
  auto aufnahme = std::make_unique<Aufnahme>(samples, kRate);
  double loop_total = 0;
  bench::alternate(
      state,
      [&] {
        const diktat::SitzungsMittel mittel{nullptr, aufnahme->uhr, nullptr, 4};
        const auto vor = std::chrono::steady_clock::now();
        auto ende = diktat::hoere_zu(t.app, mittel, stumm, aufnahme->quelle, kRate, "de", false, 1, aufnahme->stop);
        loop_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - vor).count();
        if (!ende || *ende != "gestoppt") state.SkipWithError("the session did not end by its stop");
      },
      [&] {
        float levels = 0.0f;
        for (std::size_t at = 0; at + chunk <= samples.size(); at += chunk) {
          float sum = 0.0f;
          for (std::size_t i = at; i < at + chunk; ++i) sum += samples[i] * samples[i];
          levels += std::sqrt(sum / static_cast<float>(chunk));
        }
        benchmark::DoNotOptimize(levels);
      },
      1,
      [&] {
        aufnahme.reset();
        aufnahme = std::make_unique<Aufnahme>(samples, kRate);
      });
  if (state.iterations() > 0 && loop_total > 0)
    state.counters["echtzeit"] = kSeconds / (loop_total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SessionLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace korvex
