/*
 * Adapts the speech library's model and decoding state to the interfaces a session works with. The
 * loader turns a file into a model, the holder runs it while its slot is empty, and `make_decoder`
 * then gives a session a decoding state of its own.
 */
#include "modules/diktat/erkenner.hpp"

#include <utility>

namespace korvex::diktat {
namespace {

class WhisperDecoder final : public Decoder {
 public:
  explicit WhisperDecoder(std::unique_ptr<spracherkennung::DecodingState> state) : state_(std::move(state)) {}
  std::expected<std::vector<Segment>, std::string> transcribe(std::span<const float> samples,
                                                              const TranscriptionParams& params) override {
    return state_->transcribe(samples, params);
  }

 private:
  std::unique_ptr<spracherkennung::DecodingState> state_;
};

class WhisperModell final : public Erkennungsmodell {
 public:
  explicit WhisperModell(std::shared_ptr<spracherkennung::SpeechModel> model) : model_(std::move(model)) {}
  std::expected<std::unique_ptr<Decoder>, std::string> make_decoder() const override {
    auto state = model_->make_state();
    // Passed on without a prefix, since the session puts "modell: " before a decoder's error
    // itself.
    if (!state) return std::unexpected(state.error());
    return std::make_unique<WhisperDecoder>(std::move(*state));
  }

 private:
  std::shared_ptr<spracherkennung::SpeechModel> model_;
};

}  // namespace

ModellLader whisper_lader() {
  return [](const std::filesystem::path& datei) -> std::expected<std::shared_ptr<const Erkennungsmodell>, std::string> {
    auto model = spracherkennung::SpeechModel::load(datei);
    if (!model) return std::unexpected(model.error());
    return std::make_shared<const WhisperModell>(std::move(*model));
  };
}

std::expected<std::shared_ptr<const Erkennungsmodell>, std::string> ModellHalter::geladen(
    const std::filesystem::path& datei) {
  auto slot = modell_.lock();
  if (!slot) return std::unexpected(slot.error());
  // Once the slot is filled `datei` is no longer looked at: a call with another path gets the
  // model loaded first.
  if (!**slot) {
    auto loaded = lader_(datei);
    if (!loaded) return std::unexpected("modell: " + loaded.error());
    **slot = std::move(*loaded);
  }
  // Copies the pointer, so the caller shares ownership and uses the model after the lock is
  // released.
  return **slot;
}

}  // namespace korvex::diktat
