#pragma once
// A thin wrapper around the recogniser: a model loaded once without state
// (CPU only, no flash attention), decoding states made from it, a full
// transcription on a state and its segments. Every failure of the library,
// a thrown exception included, comes back as an error text. Nothing of the
// library runs before the first load.
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct whisper_context;
struct whisper_state;

namespace korvex::spracherkennung {

// Changes to the library's default greedy full-transcription parameters.
struct TranscriptionParams {
  int threads = 2;
  int best_of = 1;
  std::string language = "de";
  std::string initial_prompt;  // none when empty
  int audio_ctx = 0;           // encoder frames; 0 = the whole window
  int max_tokens = 0;          // per segment; 0 = no limit
  bool no_context = true;
  bool no_timestamps = true;
  bool single_segment = false;
  bool suppress_nst = true;
  float temperature_inc = 0.2f;
};

struct Segment {
  std::string text;  // as the library gives it (not checked for UTF-8)
  float no_speech_probability = 0.0f;
};

class SpeechModel;

// One decoding state, made from a model it keeps alive.
class DecodingState {
 public:
  ~DecodingState();
  DecodingState(const DecodingState&) = delete;
  DecodingState& operator=(const DecodingState&) = delete;

  // Runs the recogniser on 16 kHz mono samples; the state's segments afterwards.
  std::expected<std::vector<Segment>, std::string> transcribe(std::span<const float> samples,
                                                              const TranscriptionParams& params);

 private:
  friend class SpeechModel;
  DecodingState(std::shared_ptr<const SpeechModel> model, whisper_state* state)
      : model_(std::move(model)), state_(state) {}
  std::shared_ptr<const SpeechModel> model_;
  whisper_state* state_;
};

class SpeechModel : public std::enable_shared_from_this<SpeechModel> {
 public:
  // Checks the file's tensor section, then loads it without a state.
  static std::expected<std::shared_ptr<SpeechModel>, std::string> load(const std::filesystem::path& file);
  ~SpeechModel();
  SpeechModel(const SpeechModel&) = delete;
  SpeechModel& operator=(const SpeechModel&) = delete;

  std::expected<std::unique_ptr<DecodingState>, std::string> make_state() const;

 private:
  friend class DecodingState;
  explicit SpeechModel(whisper_context* context) : context_(context) {}
  whisper_context* context_;
};

}  // namespace korvex::spracherkennung
