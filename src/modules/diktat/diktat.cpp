/*
 * Runs dictation sessions around one process-wide slot that holds the running session's stop flag.
 * diktat_start checks the model file and hands over to blicke_auf_slot: a free slot takes the new
 * flag and the thread is started, a taken one has its flag set and is looked at again after a
 * pause. The thread runs dictation_thread_main, which empties the slot after the session and then
 * reports the end.
 */
#include "modules/diktat/diktat.hpp"

#include <array>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app.hpp"
#include "app/logging.hpp"
#include "app/poison_mutex.hpp"
#include "app/runtime.hpp"
#include "modules/diktat/ereignisse.hpp"
#include "modules/spracherkennung/sprachmodell.hpp"

namespace korvex::diktat {
namespace {

using namespace std::chrono_literals;
using StopFlag = std::shared_ptr<std::atomic<bool>>;

constexpr std::array<std::string_view, 9> kSprachen{"de", "en", "fr", "es", "it", "pt", "tr", "ru", "zh"};
// 101 looks with 100 pauses of 100 ms between them give a running session about 10 s to end.
constexpr int kHoechstBlicke = 101;
constexpr auto kBlickPause = 100ms;

// Null means no session runs. Slot and session share ownership of the flag, so setting it can't
// reach freed memory.
PoisonMutex<StopFlag>& dictation_slot() {
  static PoisonMutex<StopFlag> slot{nullptr};
  return slot;
}

// Guards the set behind aktuelle(); the two helpers below take no lock and rely on the caller
// holding this one.
std::mutex umgebung_mutex;

std::optional<DiktatUmgebung>& aktuelle() {
  static std::optional<DiktatUmgebung> umgebung;
  return umgebung;
}

DiktatUmgebung& aktuelle_oder_prozess() {
  auto& umgebung = aktuelle();
  if (!umgebung)
    umgebung = DiktatUmgebung{
        SitzungsMittel{platform::audio::process_host(), platform::steady_pacing_clock(),
                       std::make_shared<ModellHalter>(whisper_lader()), std::thread::hardware_concurrency()},
        spracherkennung::SprachmodellQuelle::standard().datei.bytes,
        [](App& app, std::chrono::milliseconds dauer, std::function<void()> weiter) {
          pause_auf_zeitgeber(app.runtime(), dauer, std::move(weiter));
        },
        [](std::function<void()> koerper) { std::thread(std::move(koerper)).detach(); }};
  return *umgebung;
}

// A start's state across its looks at the slot.
struct Anlauf {
  // Held by reference, so the app must outlive a start that is still waiting for its next look.
  App& app;
  DiktatUmgebung umgebung;
  std::filesystem::path modell;
  std::string sprache;
  bool einzeln = false;
  std::uint64_t sitzung = 0;
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  int blicke = 0;
  SpaeteAntwort<void> antwort;
};

void blicke_auf_slot(const std::shared_ptr<Anlauf>& a) {
  {
    // One lock covers both the look and the claim; otherwise two starts could find the slot free
    // at once.
    auto slot = dictation_slot().lock();
    if (!slot) {
      a->antwort.setzen(std::unexpected(slot.error()));
      return;
    }
    if (!**slot) {
      **slot = a->stop;
      try {
        // The thread gets copies of all but the app, because the Anlauf may be gone long before
        // the session ends.
        a->umgebung.faden_starten([app = &a->app, mittel = a->umgebung.mittel, modell = a->modell,
                                   sprache = a->sprache, einzeln = a->einzeln, sitzung = a->sitzung, stop = a->stop] {
          dictation_thread_main(*app, mittel, modell, sprache, einzeln, sitzung, stop);
        });
      } catch (const std::system_error& e) {
        // No session will ever free the slot: free it here.
        **slot = nullptr;
        a->antwort.setzen(std::unexpected(std::string(e.what())));
        return;
      }
      a->antwort.setzen({});
      return;
    }
    (**slot)->store(true);
  }
  if (++a->blicke >= kHoechstBlicke) {
    a->antwort.setzen(std::unexpected(std::string("laeuft_schon")));
    return;
  }
  // The lock is released by now, so the ending session can empty its slot during the pause. The
  // captured pointer keeps the start alive until then.
  a->umgebung.pausieren(a->app, kBlickPause, [a] { blicke_auf_slot(a); });
}

}  // namespace

DiktatUmgebung diktat_umgebung() {
  std::lock_guard lock(umgebung_mutex);
  return aktuelle_oder_prozess();
}

DiktatUmgebung ersetze_diktat_umgebung(DiktatUmgebung ersatz) {
  std::lock_guard lock(umgebung_mutex);
  return std::exchange(aktuelle_oder_prozess(), std::move(ersatz));
}

std::string diktat_sprache(std::string_view sprache) {
  for (auto code : kSprachen)
    if (sprache == code) return std::string(code);
  return "de";
}

SpaeteAntwort<void> diktat_start(App& app, const std::string& sprache, bool einzeln, std::uint64_t sitzung) {
  // A copy, so replacing the set later doesn't affect a start already under way.
  auto umgebung = diktat_umgebung();
  auto modell = spracherkennung::speech_model_path(app);
  if (!modell) return SpaeteAntwort<void>::sofort(std::unexpected(modell.error()));
  std::error_code fehler;
  const auto groesse = std::filesystem::file_size(*modell, fehler);
  // The exact size also turns away a partly written model file; the content isn't examined.
  if (fehler || groesse != umgebung.modell_bytes)
    return SpaeteAntwort<void>::sofort(std::unexpected(std::string("modell_fehlt")));
  auto anlauf = std::make_shared<Anlauf>(
      Anlauf{app, std::move(umgebung), std::move(*modell), diktat_sprache(sprache), einzeln, sitzung});
  auto antwort = anlauf->antwort;
  blicke_auf_slot(anlauf);
  return antwort;
}

void diktat_stop() {
  auto slot = dictation_slot().lock();
  // Only requests the end: the slot stays taken until the session's thread empties it.
  if (slot && **slot) (**slot)->store(true);
}

void dictation_thread_main(App& app, const SitzungsMittel& mittel, const std::filesystem::path& modell,
                           const std::string& sprache, bool einzeln, std::uint64_t sitzung, StopFlag stop) {
  auto ergebnis = run_dictation_session(app, mittel, modell, sprache, einzeln, sitzung, *stop);
  DiktatEnde ende{sitzung, ergebnis ? *ergebnis : "fehler", std::nullopt};
  if (!ergebnis) {
    log::get(kLogTarget)->warn("Spracherkennung: {}", ergebnis.error());
    ende.fehler = ergebnis.error();
  }
  // Needs no check whose flag is inside, since a start claims the slot only when it is null. The
  // lock ends with this statement, so melde_ende runs without it.
  if (auto slot = dictation_slot().lock()) **slot = nullptr;
  melde_ende(app, ende);
}

}  // namespace korvex::diktat
