/*
 * Takes one cut utterance from the capture's rate to text on the page. The session lends its
 * decoder, clock and running text through `Erkennung`; each text found is appended there and so
 * feeds the next utterance's prompt.
 */
#include "modules/diktat/transkription.hpp"

#include "app/logging.hpp"
#include "modules/diktat/diktat_text.hpp"
#include "modules/diktat/ereignisse.hpp"
#include "modules/spracherkennung/resample.hpp"

namespace korvex::diktat {

TranscriptionParams erkennungs_parameter(const Erkennung& e, std::size_t padded) {
  TranscriptionParams p;
  p.threads = thread_count(e.prozessoren);
  p.best_of = 1;
  p.language = e.sprache;
  p.initial_prompt = erkennungs_prompt(e.sitzungstext);
  p.audio_ctx = audio_context(padded);
  p.no_context = true;
  p.no_timestamps = true;
  p.suppress_nst = true;
  return p;
}

std::expected<std::optional<std::string>, std::string> transcribe_utterance(Erkennung& e,
                                                                            std::span<const float> samples) {
  melde_zustand(e.app, e.sitzung, "rechnet");
  const auto start = e.uhr.now();
  const float rate = static_cast<float>(e.rate_hz);
  spracherkennung::resample_to_16k(samples, e.rate_hz, e.ton);
  // Padding comes before the parameters are built, because the audio context is sized from the
  // padded length.
  pad_to_minimum(e.ton);
  const auto segmente = e.decoder.transcribe(e.ton, erkennungs_parameter(e, e.ton.size()));
  if (!segmente) return std::unexpected("erkennung: " + segmente.error());
  auto text = bereinigter_text(*segmente, e.sitzungstext);
  const auto vergangen = e.uhr.now() - start;
  log::get(kLogTarget)->info("Spracherkennung: {:.1f} s Sprache in {:.2f} s", static_cast<float>(samples.size()) / rate,
                             std::chrono::duration<double>(vergangen).count());
  // No text left after cleaning is not an error: the session text stays as it was and no text
  // event goes out.
  if (!text) return std::optional<std::string>();
  if (!e.sitzungstext.empty()) e.sitzungstext += ' ';
  e.sitzungstext += *text;
  // The length comes from the unpadded samples at the capture's rate: 48000 at 48 kHz are one
  // second.
  melde_text(e.app, DiktatText{e.sitzung, *text, ton_ms(samples.size(), rate), rechen_ms(e.uhr.now() - start)});
  return text;
}

}  // namespace korvex::diktat
