#include "modules/diktat/sitzung.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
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

// `summe` plus the squares of `stueck`, in order. Kept out of the loop's body,
// where the running sum would live in memory (it outlives the source's call).
[[gnu::noinline]] float quadrate_dazu(float summe, std::span<const float> stueck) {
  for (float s : stueck) summe += s * s;
  return summe;
}

// The same, copying `stueck` to `ziel` on the way: the sum's chain of
// additions sets the pace, the stores come free.
[[gnu::noinline]] float quadrate_dazu(float summe, std::span<const float> stueck, float* ziel) {
  for (float s : stueck) {
    summe += s * s;
    *ziel++ = s;
  }
  return summe;
}

// Leaves new floats unset where a vector would zero them first: the
// utterance grows by samples written right after.
template <class T>
struct Ungefuellt : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Ungefuellt<U>;
  };
  Ungefuellt() = default;
  template <class U>
  Ungefuellt(const Ungefuellt<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using Aeusserung = std::vector<float, Ungefuellt<float>>;

// The sound since the last utterance (or the start), kept as the blocks it
// came in, so listening copies nothing: at each chunk's end it is cut back to
// the last 300 ms, which begin the utterance that chunk starts. Positions
// count samples from the session's start.
class Vorlauf {
 public:
  explicit Vorlauf(std::size_t laenge) : laenge_(laenge) {}

  // Holds a received block (not empty) and lets go of those wholly before the
  // pre-roll. The reference lasts until the next block.
  const spracherkennung::MonoBlock& halten(spracherkennung::MonoBlock block) {
    while (!bloecke_.empty() && erster_ab_ + bloecke_.front().size() <= ab_) {
      erster_ab_ += bloecke_.front().size();
      bloecke_.pop_front();
    }
    bloecke_.push_back(std::move(block));
    return bloecke_.back();
  }
  // The first `pos` samples are cut.
  void kuerzen(std::uint64_t pos) {
    if (pos - ab_ > laenge_) ab_ = pos - laenge_;
  }
  void leeren(std::uint64_t pos) { ab_ = pos; }
  // Appends the pre-roll up to `pos` to `ziel`.
  void anfuegen_an(Aeusserung& ziel, std::uint64_t pos) const {
    std::uint64_t block_ab = erster_ab_;
    for (const auto& block : bloecke_) {
      const std::uint64_t block_bis = block_ab + block.size();
      const std::uint64_t von = std::max(block_ab, ab_), bis = std::min(block_bis, pos);
      if (von < bis)
        ziel.insert(ziel.end(), block.begin() + static_cast<std::ptrdiff_t>(von - block_ab),
                    block.begin() + static_cast<std::ptrdiff_t>(bis - block_ab));
      block_ab = block_bis;
    }
  }

 private:
  std::size_t laenge_;
  std::deque<spracherkennung::MonoBlock> bloecke_;
  std::uint64_t erster_ab_ = 0;  // where the first held block begins
  std::uint64_t ab_ = 0;         // where the pre-roll begins
};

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
  Vorlauf vorlauf(pre_roll);
  std::uint64_t pos = 0;     // samples cut into chunks so far
  std::size_t offen = 0;     // samples of the chunk being cut
  float summe = 0.0f;        // their squares, summed in order
  // Room for the longest utterance: the cap, the chunk that passes it and a cut one.
  Aeusserung aeusserung;
  aeusserung.reserve(static_cast<std::size_t>(kHoechstDauer * rate) + 2 * chunk);
  float rauschen = kStartRauschen;
  int folge = 0, stimme = 0, stille = 0;
  // The silence time-out counts while listening, from the start or the last utterance.
  auto ruhe_seit = uhr.now();
  bool spricht = false;

  for (;;) {
    if (stop.load()) {
      if (spricht && stimme >= kMindestSprache) {
        // Whole chunks only: the one being cut is left out.
        const std::span<const float> geschnitten(aeusserung.data(), aeusserung.size() - offen);
        if (auto r = transcribe_utterance(erkennung, geschnitten); !r) return std::unexpected(r.error());
      }
      return std::string("gestoppt");
    }
    auto empfang = quelle.naechster(kEmpfangWarten);
    if (empfang.closed) return std::unexpected(std::string("mikrofon: Aufnahme abgebrochen"));

    // The block is cut where it lies; a chunk may span several.
    std::span<const float> rest;
    if (empfang.block && !empfang.block->empty()) rest = vorlauf.halten(std::move(*empfang.block));
    while (!rest.empty()) {
      const auto stueck = rest.first(std::min(rest.size(), chunk - offen));
      rest = rest.subspan(stueck.size());
      if (spricht) {
        const std::size_t bisher = aeusserung.size();
        aeusserung.resize(bisher + stueck.size());
        summe = quadrate_dazu(summe, stueck, aeusserung.data() + bisher);
      } else {
        summe = quadrate_dazu(summe, stueck);
      }
      offen += stueck.size();
      pos += stueck.size();
      if (offen < chunk) break;
      const float level = std::sqrt(summe / static_cast<float>(chunk));
      summe = 0.0f;
      offen = 0;
      const bool stimmhaft = level > schwelle(rauschen);
      if (!spricht) {
        if (stimmhaft) {
          ++folge;
        } else {
          folge = 0;
          rauschen = 0.95f * rauschen + 0.05f * level;
        }
        vorlauf.kuerzen(pos);
        if (folge >= kStartChunks) {
          vorlauf.anfuegen_an(aeusserung, pos);
          vorlauf.leeren(pos);
          melde_zustand(app, sitzung, "spricht");
          stimme = kStartChunks;
          stille = 0;
          spricht = true;
        }
        continue;
      }
      vorlauf.leeren(pos);
      if (stimmhaft) {
        ++stimme;
        stille = 0;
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
      if (einzeln && text) return std::string("einzeln");
      ruhe_seit = uhr.now();
      melde_zustand(app, sitzung, "hoert");
      folge = 0;
      spricht = false;
    }
    if (!spricht && uhr.now() - ruhe_seit > stille_grenze) return std::string("stille");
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
