#pragma once
// One reconciliation run: read the shared state file on the server, merge it
// with this computer's entries, take over what is newer there and write the
// merged state back when it differs, guarded by a hash comparison under
// `flock` on the server. One run at a time in the process.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/runtime.hpp"
#include "modules/server_skripte/skript_laeufer.hpp"

namespace korvex {
class App;
struct AppState;
}  // namespace korvex

namespace korvex::abgleich {

inline constexpr std::string_view kLogTarget = "korvex_core_lib::modules::abgleich";

inline constexpr std::string_view kUnerwarteteAntwort = "Abgleich: unerwartete Antwort vom Server. ";
inline constexpr std::string_view kNichtGeschrieben = "Abgleich: Stand ließ sich nicht schreiben. ";
inline constexpr std::string_view kDreimalGeaendert =
    "Abgleich: Der Stand auf dem Server änderte sich dreimal hintereinander. Gleich noch einmal.";

struct AbgleichErgebnis {
  bool gekoppelt = false;
  std::uint64_t uebernommen = 0;
  std::uint64_t gesendet = 0;
  std::optional<std::int64_t> zuletzt;  // milliseconds since 1970
};
void to_json(nlohmann::ordered_json& out, const AbgleichErgebnis& ergebnis);

// The script that answers "HASH leer", or "HASH {sha256}" and the file in
// Base64 on one line.
std::string abgleich_leseskript();

// The script that replaces the file when its hash is still `hash` (64 hex
// digits or "leer"): answers GESCHRIEBEN, or GEAENDERT when another computer
// wrote in between.
std::string abgleich_schreibskript(std::string_view hash, std::string_view blob);

// Milliseconds since 1970-01-01 UTC.
using Wanduhr = std::function<std::int64_t()>;
std::int64_t systemzeit_ms();

using Melden = std::function<void(std::string_view name, const nlohmann::ordered_json& payload)>;

struct LaufTeile {
  AppState& state;
  server_skripte::SkriptLaeufer& laeufer;
  Wanduhr jetzt = systemzeit_ms;
  Melden melden = {};
};

std::expected<AbgleichErgebnis, std::string> abgleich_lauf(LaufTeile teile);
// The application's own state, SSH runner, clock and events.
std::expected<AbgleichErgebnis, std::string> abgleich_lauf(App& app);

// The background loop: the first pass after `erste`, then one after each
// pass's end. A pass runs only while paired; a failed run is logged and
// announced as `abgleich-fehler`.
class AbgleichSchleife {
 public:
  using Lauf = std::function<std::expected<AbgleichErgebnis, std::string>()>;
  AbgleichSchleife(std::function<bool()> gekoppelt, Lauf lauf, Melden melden, Pause erste = std::chrono::seconds(8),
                   Pause takt = std::chrono::seconds(60))
      : gekoppelt_(std::move(gekoppelt)), lauf_(std::move(lauf)), melden_(std::move(melden)), erste_(erste),
        takt_(takt) {}

  Pause erste() const { return erste_; }
  // One pass; answers the pause before the next.
  Pause durchgang();

 private:
  std::function<bool()> gekoppelt_;
  Lauf lauf_;
  Melden melden_;
  Pause erste_;
  Pause takt_;
};

// Spawns the loop on the application's runtime.
void abgleich_schleife(App& app, Pause erste = std::chrono::seconds(8), Pause takt = std::chrono::seconds(60));

}  // namespace korvex::abgleich
