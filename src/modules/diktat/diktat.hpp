#pragma once
// Local dictation as the page drives it: `diktat_start` checks the model,
// asks a running session to stop and waits for its slot, then runs the new
// session on a detached thread of its own; `diktat_stop` asks the running
// one to end. At most one session holds the process's slot at a time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/spaete_antwort.hpp"
#include "modules/diktat/sitzung.hpp"

namespace korvex {
class App;
}

namespace korvex::diktat {

// What the commands work with. The process's: the platform's audio host (or
// the WAV seam), real time, the whisper loader, the runtime's timers and
// ordinary threads; tests put their own in place for a while.
struct DiktatUmgebung {
  SitzungsMittel mittel;
  std::uint64_t modell_bytes = 0;  // the model file's exact expected size
  // `weiter` after `dauer`, no thread waiting meanwhile.
  std::function<void(App& app, std::chrono::milliseconds dauer, std::function<void()> weiter)> pausieren;
  // Runs `koerper` on a new detached thread; throws std::system_error when
  // the system refuses one.
  std::function<void(std::function<void()> koerper)> faden_starten;
};

DiktatUmgebung diktat_umgebung();
// Puts `ersatz` in place and answers the one it replaces.
DiktatUmgebung ersetze_diktat_umgebung(DiktatUmgebung ersatz);

// One of de, en, fr, es, it, pt, tr, ru, zh exactly; "de" for anything else.
std::string diktat_sprache(std::string_view sprache);

// Null once the session's thread runs; "modell_fehlt", the model path's
// text, a poisoned slot's text, "laeuft_schon" or the system's text when no
// thread could be made.
SpaeteAntwort<void> diktat_start(App& app, const std::string& sprache, bool einzeln, std::uint64_t sitzung);

// Sets the running session's stop flag, if any.
void diktat_stop();

// The body of a session's thread: the session, its end announced after the
// slot is free again.
void dictation_thread_main(App& app, const SitzungsMittel& mittel, const std::filesystem::path& modell,
                           const std::string& sprache, bool einzeln, std::uint64_t sitzung,
                           std::shared_ptr<std::atomic<bool>> stop);

}  // namespace korvex::diktat
