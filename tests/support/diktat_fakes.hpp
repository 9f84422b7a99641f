#pragma once
// Stand-ins for the dictation's recogniser and capture: a model whose
// decoders answer from a script and remember what they were given, and a
// block source that plays samples in 10 ms blocks on a clock the test owns.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "modules/diktat/erkenner.hpp"
#include "modules/diktat/sitzung.hpp"
#include "support/manual_pacing_clock.hpp"

namespace korvex::test {

// One recognition as the decoder saw it.
struct Erkannt {
  std::size_t proben = 0;
  diktat::TranscriptionParams params;
  platform::PacingClock::time_point zeit{};
};

using Antwort = std::function<std::expected<std::vector<diktat::Segment>, std::string>(std::size_t nummer)>;

// Every recognition answers "Wort <n>" (n counting from 1).
inline Antwort woerter() {
  return [](std::size_t n) -> std::expected<std::vector<diktat::Segment>, std::string> {
    return std::vector<diktat::Segment>{{" Wort " + std::to_string(n), 0.1f}};
  };
}

class SkriptModell final : public diktat::Erkennungsmodell {
 public:
  SkriptModell(Antwort antwort, std::shared_ptr<platform::PacingClock> uhr)
      : antwort_(std::move(antwort)), uhr_(std::move(uhr)) {}

  std::expected<std::unique_ptr<diktat::Decoder>, std::string> make_decoder() const override {
    ++decoders;
    return std::make_unique<Dec>(*this);
  }
  std::vector<Erkannt> erkannt() const {
    std::lock_guard lock(mutex_);
    return erkannt_;
  }
  // Each recognition takes this long on the clock (a ManualPacingClock moves).
  std::chrono::milliseconds rechenzeit{0};
  mutable std::atomic<int> decoders{0};

 private:
  struct Dec final : diktat::Decoder {
    explicit Dec(const SkriptModell& m) : m(m) {}
    std::expected<std::vector<diktat::Segment>, std::string> transcribe(std::span<const float> samples,
                                                                        const diktat::TranscriptionParams& p) override {
      std::size_t nummer;
      {
        std::lock_guard lock(m.mutex_);
        m.erkannt_.push_back({samples.size(), p, m.uhr_->now()});
        nummer = m.erkannt_.size();
      }
      if (m.rechenzeit.count() > 0) m.uhr_->sleep_for(m.rechenzeit);
      return m.antwort_(nummer);
    }
    const SkriptModell& m;
  };
  Antwort antwort_;
  std::shared_ptr<platform::PacingClock> uhr_;
  mutable std::mutex mutex_;
  mutable std::vector<Erkannt> erkannt_;
};

// A loader that hands out one model and counts its loads.
struct ZaehlenderLader {
  std::shared_ptr<const diktat::Erkennungsmodell> modell;
  std::shared_ptr<std::atomic<int>> ladungen = std::make_shared<std::atomic<int>>(0);
  diktat::ModellLader lader() const {
    return [m = modell, n = ladungen](const std::filesystem::path&)
               -> std::expected<std::shared_ptr<const diktat::Erkennungsmodell>, std::string> {
      ++*n;
      return m;
    };
  }
};

// Plays `samples` (mono) in blocks of rate / 100 samples, moving the clock
// 10 ms per block; afterwards every wait moves it by the wait and yields
// nothing, or the source reports the end of capture, or sets `stop`.
class SkriptQuelle final : public diktat::BlockQuelle {
 public:
  // spaet_stoppen: 10 s of waits without a block, then the stop.
  enum class Danach { warten, stoppen, spaet_stoppen, schliessen };
  SkriptQuelle(std::vector<float> samples, std::uint32_t rate, ManualPacingClock& uhr, Danach danach = Danach::warten,
               std::atomic<bool>* stop = nullptr)
      : samples_(std::move(samples)), block_(rate / 100), uhr_(uhr), danach_(danach), stop_(stop) {}

  spracherkennung::BlockReceiver::Timed naechster(std::chrono::milliseconds warten) override {
    if (at_ < samples_.size()) {
      const std::size_t bis = std::min(samples_.size(), at_ + block_);
      std::vector<float> block(samples_.begin() + static_cast<std::ptrdiff_t>(at_),
                               samples_.begin() + static_cast<std::ptrdiff_t>(bis));
      at_ = bis;
      uhr_.sleep_for(std::chrono::milliseconds(10));
      return {std::move(block), false};
    }
    // A session that would wait for ever fails instead: ten minutes of nothing end the capture.
    if (danach_ == Danach::schliessen || ++leer_gesamt_ > 6000) return {std::nullopt, true};
    if (danach_ == Danach::stoppen && stop_) stop_->store(true);
    if (danach_ == Danach::spaet_stoppen && stop_ && ++leer_ > 100) stop_->store(true);
    uhr_.sleep_for(warten);
    return {std::nullopt, false};
  }

 private:
  std::vector<float> samples_;
  std::size_t block_;
  std::size_t at_ = 0;
  int leer_ = 0;
  int leer_gesamt_ = 0;
  ManualPacingClock& uhr_;
  Danach danach_;
  std::atomic<bool>* stop_;
};

// Synthetic sound in 30 ms chunks of a constant level (its RMS).
class Ton {
 public:
  explicit Ton(std::uint32_t rate) : chunk_(diktat::chunk_laenge(static_cast<float>(rate))) {}
  Ton& chunks(std::size_t n, float pegel) {
    samples_.insert(samples_.end(), n * chunk_, pegel);
    return *this;
  }
  std::vector<float> samples() const { return samples_; }

 private:
  std::size_t chunk_;
  std::vector<float> samples_;
};

}  // namespace korvex::test
