/*
 * Wraps whisper.cpp: loads a model, creates decoding states for it and turns audio samples into
 * text segments. SpeechModel owns the library's context, and each DecodingState owns one state and
 * is given a shared pointer to its model. The order is load, make_state, transcribe. Library
 * failures and exceptions come back as error strings.
 */
#include "modules/spracherkennung/whisper_modell.hpp"

#include <whisper.h>

#include <exception>
#include <mutex>

#include "app/logging.hpp"
#include "modules/spracherkennung/model_file_check.hpp"

namespace korvex::spracherkennung {
namespace {

constexpr std::string_view kLogTarget = "korvex_core_lib::modules::spracherkennung";

// The library's own lines go to our log at debug level instead of stderr.
void route_library_log() {
  // The log callback is global to the library, so it is set once, however many models are loaded.
  static std::once_flag once;
  std::call_once(once, [] {
    whisper_log_set(
        [](ggml_log_level level, const char* text, void*) {
          // Continuation pieces are dropped, since each would otherwise become a log line of its
          // own.
          if (level == GGML_LOG_LEVEL_CONT || !text) return;
          std::string_view line(text);
          while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
          if (!line.empty()) log::get(kLogTarget)->debug("whisper: {}", line);
        },
        nullptr);
  });
}

// Call this only inside a catch block: the bare throw rethrows the current exception to read its
// type, and without one it ends the program.
std::string exception_text(const char* lead) {
  try {
    throw;
  } catch (const std::exception& e) {
    return std::string(lead) + e.what();
  } catch (...) {
    return std::string(lead) + "unbekannter Fehler";
  }
}

}  // namespace

std::expected<std::shared_ptr<SpeechModel>, std::string> SpeechModel::load(const std::filesystem::path& file) {
  // Runs first, so a file that fails the check never reaches the library's parser.
  if (auto checked = check_model_file(file); !checked) return std::unexpected(checked.error());
  route_library_log();
  try {
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    // No state is created with the context; make_state adds one per decoding.
    whisper_context* context = whisper_init_from_file_with_params_no_state(file.c_str(), params);
    if (!context) return std::unexpected(std::string("Sprachmodell ließ sich nicht laden"));
    return std::shared_ptr<SpeechModel>(new SpeechModel(context));
  } catch (...) {
    return std::unexpected(exception_text("Sprachmodell ließ sich nicht laden: "));
  }
}

SpeechModel::~SpeechModel() { whisper_free(context_); }

// shared_from_this needs the model to be owned by a shared_ptr, as load arranges.
std::expected<std::unique_ptr<DecodingState>, std::string> SpeechModel::make_state() const {
  try {
    whisper_state* state = whisper_init_state(context_);
    if (!state) return std::unexpected(std::string("Erkennungszustand ließ sich nicht anlegen"));
    return std::unique_ptr<DecodingState>(new DecodingState(shared_from_this(), state));
  } catch (...) {
    return std::unexpected(exception_text("Erkennungszustand ließ sich nicht anlegen: "));
  }
}

DecodingState::~DecodingState() { whisper_free_state(state_); }

// The library writes its results into state_ and the loop below reads them back, so calls on the
// same DecodingState must not overlap.
std::expected<std::vector<Segment>, std::string> DecodingState::transcribe(std::span<const float> samples,
                                                                           const TranscriptionParams& params) {
  try {
    whisper_full_params full = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    full.n_threads = params.threads;
    full.greedy.best_of = params.best_of;
    // The library borrows these pointers; params outlives the call, so they stay valid.
    full.language = params.language.c_str();
    // Null means no prompt.
    full.initial_prompt = params.initial_prompt.empty() ? nullptr : params.initial_prompt.c_str();
    full.audio_ctx = params.audio_ctx;
    full.max_tokens = params.max_tokens;
    full.no_context = params.no_context;
    full.no_timestamps = params.no_timestamps;
    full.single_segment = params.single_segment;
    full.suppress_nst = params.suppress_nst;
    full.temperature_inc = params.temperature_inc;
    // The library would otherwise print to standard output.
    full.print_special = false;
    full.print_progress = false;
    full.print_realtime = false;
    full.print_timestamps = false;
    const int rc = whisper_full_with_state(model_->context_, state_, full, samples.data(),
                                           static_cast<int>(samples.size()));
    if (rc != 0) return std::unexpected("Erkennung fehlgeschlagen (Code " + std::to_string(rc) + ")");
    std::vector<Segment> segments;
    const int count = whisper_full_n_segments_from_state(state_);
    for (int i = 0; i < count; ++i) {
      const char* text = whisper_full_get_segment_text_from_state(state_, i);
      // A null text becomes an empty segment, which keeps the count unchanged.
      segments.push_back(Segment{text ? text : "", whisper_full_get_segment_no_speech_prob_from_state(state_, i)});
    }
    return segments;
  } catch (...) {
    return std::unexpected(exception_text("Erkennung fehlgeschlagen: "));
  }
}

}  // namespace korvex::spracherkennung
