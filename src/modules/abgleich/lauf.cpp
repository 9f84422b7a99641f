/*
 * Reconciles this computer's entries with one sealed state file on the server. A run reads and
 * unseals that file, stamps the local entries against the stored index, merges both sides, applies
 * the winners here and sends the merged map back when it differs from what was read. The file's
 * hash travels from the read script to the write script; if another computer wrote in between, the
 * attempt starts again from the read. The database lock is taken in separate blocks and is not
 * held while a script runs. The index is stored once with the applied entries and again after the
 * server has the merged state.
 */
#include "modules/abgleich/lauf.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/logging.hpp"
#include "config/settings.hpp"
#include "modules/abgleich/anwenden.hpp"
#include "modules/abgleich/geheimnis.hpp"
#include "modules/abgleich/index.hpp"
#include "modules/abgleich/stand.hpp"
#include "modules/abgleich/status.hpp"
#include "modules/abgleich/versiegeln.hpp"
#include "platform/base64.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::abgleich {
namespace {

// The write script creates kOrdner and nothing deeper, so kDatei has to lie directly in it. Its
// temporary file sits beside it, which makes the final mv a rename within one directory.
constexpr std::string_view kDatei = "/opt/korvex-bots/abgleich/stand.bin";
constexpr std::string_view kOrdner = "/opt/korvex-bots/abgleich";
constexpr std::uint64_t kLeseFrist = 60;
constexpr std::uint64_t kSchreibFrist = 90;
constexpr int kVersuche = 3;

// Guards no data, only the run: a second caller waits and then runs itself.
std::mutex& lauf_sperre() {
  static std::mutex sperre;
  return sperre;
}

// The views point into `text`, which must outlive them. A final line break adds no empty line:
// "HASH leer\n" gives one element, while "a\r\n\nb" gives "a", "" and "b".
std::vector<std::string_view> zeilen(std::string_view text) {
  std::vector<std::string_view> aus;
  while (!text.empty()) {
    const auto ende = text.find('\n');
    auto zeile = text.substr(0, ende);
    if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
    aus.push_back(zeile);
    if (ende == std::string_view::npos) break;
    text.remove_prefix(ende + 1);
  }
  return aus;
}

std::string getrimmt(std::string_view text) { return std::string(platform::trim_white_space(text)); }

// Only a hash or "leer" goes back into the write script.
bool ist_hash_text(std::string_view text) {
  if (text == "leer") return true;
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A missing entry reads as a tombstone, so a merged deletion equals a key that is absent here.
Wert lokaler_wert(const LokalerStand& lokal, const std::string& key) {
  auto it = lokal.find(key);
  if (it == lokal.end()) return std::nullopt;
  return it->second;
}

// Only what this computer holds is indexed: where its value (or absence)
// differs from the merged entry, the earlier index entry stays, or none. An
// entry refused or failed here would otherwise come back next run as a
// deletion stamped now.
Index index_des_gehaltenen(const Schluessel& schluessel, const Karte& zusammen, const LokalerStand& lokal,
                           const Index& vorher) {
  Index neu;
  for (const auto& [key, eintrag] : zusammen) {
    if (gleiche_werte(lokaler_wert(lokal, key), eintrag.v)) {
      neu.emplace(key, IndexEintrag{abgleich_hash(schluessel, eintrag.v), eintrag.t});
    } else if (auto alt = vorher.find(key); alt != vorher.end()) {
      // Example: the merge holds "b" at 200, but "a" is still here with an index entry of time
      // 100. Keeping that entry lets the next run stamp "a" with 100 again, so it loses to 200
      // once more.
      neu.emplace(key, alt->second);
    }
  }
  return neu;
}

struct Gelesen {
  std::string hash;
  Karte server;
};

// Each failure to decode, unseal or parse ends the run. Treating such a file as an empty map would
// let the write step replace it, because its hash would still match. Only the answer "leer" yields
// an empty map.
std::expected<Gelesen, std::string> lesen(server_skripte::SkriptLaeufer& laeufer, const Schluessel& schluessel) {
  auto ausgabe = laeufer.ausfuehren(abgleich_leseskript(), kLeseFrist);
  if (!ausgabe) return std::unexpected(ausgabe.error());
  const auto teile = zeilen(ausgabe->stdout);
  const auto unerwartet = [&] { return fmt::format("{}{}", kUnerwarteteAntwort, getrimmt(ausgabe->stderr)); };
  if (teile.empty() || !teile[0].starts_with("HASH ")) return std::unexpected(unerwartet());
  Gelesen gelesen{getrimmt(teile[0].substr(5)), {}};
  if (!ist_hash_text(gelesen.hash)) return std::unexpected(unerwartet());
  if (gelesen.hash == "leer") return gelesen;

  auto blob = platform::base64::decode(platform::trim_white_space(teile.size() > 1 ? teile[1] : std::string_view()));
  if (!blob) return std::unexpected(blob.error());
  auto klartext = entsiegeln(schluessel, *blob);
  if (!klartext) return std::unexpected(klartext.error());
  auto karte = karte_lesen(*klartext);
  if (!karte) return std::unexpected(karte.error());
  gelesen.server = std::move(*karte);
  return gelesen;
}

// A clock set before 1970 yields 0, so a time taken from it is never negative.
std::int64_t nicht_vor_1970(std::int64_t ms) { return std::max<std::int64_t>(ms, 0); }

}  // namespace

void to_json(nlohmann::ordered_json& out, const AbgleichErgebnis& ergebnis) {
  out = nlohmann::ordered_json::object();
  out["gekoppelt"] = ergebnis.gekoppelt;
  out["uebernommen"] = ergebnis.uebernommen;
  out["gesendet"] = ergebnis.gesendet;
  out["zuletzt"] = ergebnis.zuletzt ? nlohmann::ordered_json(*ergebnis.zuletzt) : nlohmann::ordered_json(nullptr);
}

// The hash covers the sealed bytes as stored. If a rename falls between sha256sum and base64, the
// hash belongs to the older file and a following write answers GEAENDERT.
std::string abgleich_leseskript() {
  return fmt::format(
      "f={}\n"
      "if [ -f \"$f\" ]; then printf 'HASH %s\\n' \"$(sha256sum \"$f\" | cut -d' ' -f1)\"; base64 -w0 \"$f\"; echo; "
      "else echo 'HASH leer'; fi\n",
      kDatei);
}

// Descriptor 9 holds the lock until the shell exits, so the comparison and the mv happen under it.
// The lock has its own file because mv replaces the state file. Under `set -e` a flock that times
// out ends the script without GESCHRIEBEN. The end marker follows the blob directly, so the
// encoded lines must end with a line break.
std::string abgleich_schreibskript(std::string_view hash, std::string_view blob) {
  return fmt::format(
      "set -e\n"
      "d={}\n"
      "f={}\n"
      "mkdir -p \"$d\"\n"
      "chmod 700 \"$d\"\n"
      "exec 9>\"$d/.sperre\"\n"
      "flock -w 20 9\n"
      "if [ -f \"$f\" ]; then jetzt=$(sha256sum \"$f\" | cut -d' ' -f1); else jetzt=leer; fi\n"
      "if [ \"$jetzt\" != \"{}\" ]; then echo GEAENDERT; exit 0; fi\n"
      "base64 -d > \"$f.neu\" <<'KORVEX_STAND_ENDE'\n"
      "{}KORVEX_STAND_ENDE\n"
      "chmod 600 \"$f.neu\"\n"
      "mv \"$f.neu\" \"$f\"\n"
      "echo GESCHRIEBEN\n",
      kOrdner, kDatei, hash, platform::base64::in_lines(platform::base64::encode(blob)));
}

std::int64_t systemzeit_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::expected<AbgleichErgebnis, std::string> abgleich_lauf(LaufTeile teile) {
  const auto schluessel = abgleich_geheimnis_laden();
  if (!schluessel) return AbgleichErgebnis{};
  std::lock_guard sperre(lauf_sperre());
  AbgleichErgebnis ergebnis{.gekoppelt = true};

  // Every attempt reads the server and the local state afresh. Attempts 0, 1 and 2 may each meet a
  // changed file; the fourth entry into the loop gives up.
  for (int versuch = 0;; ++versuch) {
    if (versuch == kVersuche) return std::unexpected(std::string(kDreimalGeaendert));
    auto gelesen = lesen(teile.laeufer, *schluessel);
    if (!gelesen) return std::unexpected(gelesen.error());
    const Karte& server = gelesen->server;

    Index index;
    Karte gestempelt;
    {
      // Index and export are read under one lock, so the stamps describe a single state of the
      // database.
      auto db = teile.state.db.lock();
      if (!db) return std::unexpected(db.error());
      index = abgleich_index_laden(**db);
      const auto lokal = abgleich_stand_exportieren(**db);
      gestempelt = abgleich_index_erneuern(*schluessel, lokal, index, nicht_vor_1970(teile.jetzt()));
    }
    // A computer that never reconciled takes the server's values over its
    // own defaults; what only it has is still sent.
    if (index.empty())
      for (auto& [key, eintrag] : gestempelt)
        if (server.contains(key)) eintrag.t = std::numeric_limits<std::int64_t>::min();

    // On a first run a local value stamped 1000 would beat the server's 900. With the lowest
    // possible stamp it loses, and even a tie goes to the server.
    const Karte zusammen = abgleich_zusammenfuehren(server, gestempelt);
    const auto auswahl = abgleich_auswahl(zusammen, gestempelt);
    LokalerStand nachher;
    Index vermerkt;
    {
      auto db = teile.state.db.lock();
      if (!db) return std::unexpected(db.error());
      // What was taken over is recorded with the server's stamp in the same
      // transaction, so a later attempt or run does not send it back as new.
      auto uebernommen = abgleich_uebernehmen(
          **db, auswahl,
          [](const std::string& key, const std::string& fehler) {
            log::get(kLogTarget)->warn("Abgleich: {}: {}", key, fehler);
          },
          {},
          [&]() -> std::expected<void, std::string> {
            // Exported again because an entry may have been refused, and because the lock was free
            // since the first export.
            nachher = abgleich_stand_exportieren(**db);
            Karte angewandt;
            for (const auto& [key, eintrag] : auswahl) angewandt.insert_or_assign(key, eintrag);
            // Starting from the old index leaves local changes that are not yet sent unrecorded.
            // If the write below fails, the next run still sees their hashes as changed.
            vermerkt = index;
            for (auto& [key, eintrag] : index_des_gehaltenen(*schluessel, angewandt, nachher, index))
              vermerkt.insert_or_assign(key, eintrag);
            return config::write_setting(**db, kIndexEinstellung, index_schreiben(vermerkt));
          });
      if (!uebernommen) return std::unexpected(uebernommen.error());
    }
    ergebnis.uebernommen = auswahl.size();

    const auto unterschied = abgleich_unterschied(zusammen, server);
    if (!unterschied.gleich) {
      ergebnis.gesendet = unterschied.anzahl;
      auto blob = versiegeln(*schluessel, karte_schreiben(zusammen));
      if (!blob) return std::unexpected(blob.error());
      auto ausgabe = teile.laeufer.ausfuehren(abgleich_schreibskript(gelesen->hash, *blob), kSchreibFrist);
      if (!ausgabe) return std::unexpected(ausgabe.error());
      if (ausgabe->stdout.find("GESCHRIEBEN") == std::string::npos) {
        // The next attempt loads the index just stored, so entries taken over in this one keep the
        // server's stamps.
        if (ausgabe->stdout.find("GEAENDERT") != std::string::npos) continue;
        return std::unexpected(fmt::format("{}{}", kNichtGeschrieben, getrimmt(ausgabe->stderr)));
      }
    }

    // Reached only when the server already has the merged state, so local changes count as
    // reconciled from here on. A value edited here between the two exports differs from
    // `zusammen`, keeps its earlier index entry and is stamped as new next time.
    const Index neu = index_des_gehaltenen(*schluessel, zusammen, nachher, vermerkt);
    const auto zeit = nicht_vor_1970(teile.jetzt());
    {
      auto db = teile.state.db.lock();
      if (!db) return std::unexpected(db.error());
      // Without the index the next run would stamp every value as changed here.
      if (auto geschrieben = config::write_setting(**db, kIndexEinstellung, index_schreiben(neu)); !geschrieben)
        return std::unexpected(geschrieben.error());
      (void)config::write_setting(**db, kZuletztEinstellung, std::to_string(zeit));
    }
    ergebnis.zuletzt = zeit;
    // Calling an empty std::function throws, hence the test. The database lock is already released
    // when the listener runs.
    if (ergebnis.uebernommen > 0 && teile.melden)
      teile.melden("abgleich-neu", nlohmann::ordered_json(ergebnis.uebernommen));
    return ergebnis;
  }
}

std::expected<AbgleichErgebnis, std::string> abgleich_lauf(App& app) {
  auto state = app.state();
  if (!state) return std::unexpected(std::string("state not managed"));
  server_skripte::SshLaeufer laeufer(app);
  return abgleich_lauf(LaufTeile{
      .state = *state,
      .laeufer = laeufer,
      .jetzt = systemzeit_ms,
      .melden = [&app](std::string_view name, const nlohmann::ordered_json& payload) { (void)app.emit(name, payload); },
  });
}

// Pairing is asked for on each pass, so a key added later is picked up without a restart. An
// unpaired, failed or successful pass answers the same pause; there is no back-off.
Pause AbgleichSchleife::durchgang() {
  if (!gekoppelt_()) return takt_;
  auto ergebnis = lauf_();
  if (!ergebnis) {
    log::get(kLogTarget)->warn("{}", ergebnis.error());
    if (melden_) melden_("abgleich-fehler", nlohmann::ordered_json(ergebnis.error()));
  }
  return takt_;
}

void abgleich_schleife(App& app, Pause erste, Pause takt) {
  auto schleife = std::make_shared<AbgleichSchleife>(
      [] { return abgleich_geheimnis_laden().has_value(); }, [&app] { return abgleich_lauf(app); },
      [&app](std::string_view name, const nlohmann::ordered_json& payload) { (void)app.emit(name, payload); }, erste,
      takt);
  // The task's copy of the shared pointer keeps the loop object alive after this function returns.
  // `app` is captured by reference and must outlive the task.
  start_background_task(app.runtime(), "abgleich_schleife", schleife->erste(), [schleife] { return schleife->durchgang(); });
}

}  // namespace korvex::abgleich
