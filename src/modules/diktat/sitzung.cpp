#include "modules/diktat/sitzung.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <vector>

#include "modules/diktat/ereignisse.hpp"
#include "modules/diktat/transkription.hpp"
#include "modules/microphone/capture.hpp"

namespace korvex::diktat {
namespace {

using namespace std::chrono_literals;

constexpr float kStartRauschen = 0.004f;
constexpr float kMindestSchwelle = 0.008f;
constexpr int kStartChunks = 2;
constexpr int kMindestSprache = 8;
constexpr int kEndStille = 34;
constexpr int kEndStilleLang = 14;   // once an utterance is longer than 15 s
constexpr int kEndStilleEinzeln = 24;
constexpr float kLangAb = 15.0f;
constexpr float kHoechstDauer = 27.0f;
constexpr auto kEmpfangWarten = 100ms;

class KanalQuelle final : public BlockQuelle {
 public:
  explicit KanalQuelle(spracherkennung::BlockReceiver empfaenger) : empfaenger_(std::move(empfaenger)) {}
  spracherkennung::BlockReceiver::Timed naechster(std::chrono::milliseconds warten) override {
    return empfaenger_.receive_for(warten);
  }

 private:
  spracherkennung::BlockReceiver empfaenger_;
};

float schwelle(float rauschen) { return std::max(3.0f * rauschen, kMindestSchwelle); }

float pegel(std::span<const float> chunk) {
  float summe = 0.0f;
  for (float s : chunk) summe += s * s;
  return std::sqrt(summe / static_cast<float>(chunk.size()));
}

}  // namespace

std::size_t chunk_laenge(float rate) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(rate * 30.0f / 1000.0f)));
}

std::size_t pre_roll_laenge(float rate) { return static_cast<std::size_t>(std::floor(rate * 300.0f / 1000.0f)); }

std::expected<std::string, std::string> hoere_zu(App& app, const SitzungsMittel& mittel, Decoder& decoder,
                                                 BlockQuelle& quelle, std::uint32_t rate_hz,
                                                 const std::string& sprache, bool einzeln, std::uint64_t sitzung,
                                                 const std::atomic<bool>& stop) {
  auto& uhr = *mittel.uhr;
  const float rate = static_cast<float>(rate_hz);
  const std::size_t chunk = chunk_laenge(rate);
  const std::size_t pre_roll = pre_roll_laenge(rate);
  const auto stille_grenze = einzeln ? std::chrono::steady_clock::duration(8s) : std::chrono::steady_clock::duration(30s);

  std::string sitzungstext;
  Erkennung erkennung{app, sitzung, decoder, rate_hz, sprache, sitzungstext, uhr, mittel.prozessoren};
  std::vector<float> roh;
  std::size_t gelesen = 0;  // samples of `roh` already cut into chunks
  std::deque<float> vorlauf;
  std::vector<float> aeusserung;
  float rauschen = kStartRauschen;
  int folge = 0, stimme = 0, stille = 0;
  auto letzte_stimme = uhr.now();
  bool spricht = false;

  auto vorlauf_anfuegen = [&](std::span<const float> c) {
    vorlauf.insert(vorlauf.end(), c.begin(), c.end());
    if (vorlauf.size() > pre_roll) vorlauf.erase(vorlauf.begin(), vorlauf.end() - static_cast<std::ptrdiff_t>(pre_roll));
  };

  for (;;) {
    if (stop.load()) {
      if (spricht && stimme >= kMindestSprache)
        if (auto r = transcribe_utterance(erkennung, aeusserung); !r) return std::unexpected(r.error());
      return std::string("gestoppt");
    }
    auto empfang = quelle.naechster(kEmpfangWarten);
    if (empfang.closed) return std::unexpected(std::string("mikrofon: Aufnahme abgebrochen"));
    if (empfang.block) roh.insert(roh.end(), empfang.block->begin(), empfang.block->end());

    while (roh.size() - gelesen >= chunk) {
      const std::span<const float> c(roh.data() + gelesen, chunk);
      gelesen += chunk;
      const float level = pegel(c);
      const bool stimmhaft = level > schwelle(rauschen);
      if (!spricht) {
        if (stimmhaft) {
          ++folge;
        } else {
          folge = 0;
          rauschen = 0.95f * rauschen + 0.05f * level;
        }
        vorlauf_anfuegen(c);
        if (folge >= kStartChunks) {
          aeusserung.assign(vorlauf.begin(), vorlauf.end());
          vorlauf.clear();
          letzte_stimme = uhr.now();
          melde_zustand(app, sitzung, "spricht");
          stimme = kStartChunks;
          stille = 0;
          spricht = true;
        }
        continue;
      }
      aeusserung.insert(aeusserung.end(), c.begin(), c.end());
      if (stimmhaft) {
        ++stimme;
        stille = 0;
        letzte_stimme = uhr.now();
      } else {
        ++stille;
      }
      const float dauer = static_cast<float>(aeusserung.size()) / rate;
      const int grenze = einzeln ? kEndStilleEinzeln : dauer > kLangAb ? kEndStilleLang : kEndStille;
      if (dauer < kHoechstDauer && stille < grenze) continue;

      std::optional<std::string> text;
      if (stimme >= kMindestSprache) {
        auto r = transcribe_utterance(erkennung, aeusserung);
        if (!r) return std::unexpected(r.error());
        text = std::move(*r);
      }
      aeusserung.clear();
      vorlauf.clear();
      if (einzeln && text) return std::string("einzeln");
      letzte_stimme = uhr.now();
      melde_zustand(app, sitzung, "hoert");
      folge = 0;
      spricht = false;
    }
    // What is left stays for the next pass; the cut part goes once it outweighs it.
    if (gelesen > 0 && gelesen >= roh.size() - gelesen) {
      roh.erase(roh.begin(), roh.begin() + static_cast<std::ptrdiff_t>(gelesen));
      gelesen = 0;
    }
    if (!spricht && uhr.now() - letzte_stimme > stille_grenze) return std::string("stille");
  }
}

std::expected<std::string, std::string> run_dictation_session(App& app, const SitzungsMittel& mittel,
                                                              const std::filesystem::path& modell,
                                                              const std::string& sprache, bool einzeln,
                                                              std::uint64_t sitzung, const std::atomic<bool>& stop) {
  auto geladen = mittel.modelle->geladen(modell);
  if (!geladen) return std::unexpected(geladen.error());
  auto decoder = (*geladen)->make_decoder();
  if (!decoder) return std::unexpected("modell: " + decoder.error());

  const auto geraet = mittel.host->default_input_device();
  if (!geraet) return std::unexpected(std::string("mikrofon: kein Gerät"));
  const auto config = geraet->default_input_config();
  if (!config) return std::unexpected("mikrofon: " + config.error());

  auto [sender, empfaenger] = spracherkennung::make_block_channel();
  auto strom = microphone::build_capture_stream(
      *geraet, *config, config->format,
      [sender = std::make_shared<spracherkennung::BlockSender>(std::move(sender)),
       channels = config->channels](std::span<const float> block) {
        spracherkennung::push_mono_block(*sender, channels, block);
      });
  if (!strom) return std::unexpected("mikrofon: " + strom.error());
  if (auto gestartet = (*strom)->play(); !gestartet) return std::unexpected("mikrofon: " + gestartet.error());
  melde_zustand(app, sitzung, "hoert");

  KanalQuelle quelle(std::move(empfaenger));
  auto ende = hoere_zu(app, mittel, **decoder, quelle, config->sample_rate, sprache, einzeln, sitzung, stop);
  // Capture stops before the channel and the decoder go.
  strom->reset();
  return ende;
}

}  // namespace korvex::diktat
