/*
 * Runs the preparation script on the server and turns its output into step lines, a stored
 * certificate pin and settings. The script's standard output feeds three readers: the step lines,
 * the fingerprint and the watcher mark. The order matters: the run is judged first, then the pin
 * is stored, and the settings follow last, so a failure on the way leaves the server unmarked.
 */
#include "modules/bot_einrichtung/server_vorbereitung.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "config/setup_flags.hpp"
#include "modules/server_skripte/server_skripte.hpp"
#include "modules/server_skripte/vorbereitung_skript.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "modules/skript_marker/skript_marker.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::bot_einrichtung {
namespace {

constexpr std::size_t kFehlerZeilen = 6;

// Puts line breaks only between the lines; an empty list gives an empty text.
std::string zusammen(const std::vector<std::string>& zeilen) {
  std::string text;
  for (std::size_t i = 0; i < zeilen.size(); ++i) {
    if (i) text += '\n';
    text += zeilen[i];
  }
  return text;
}

}  // namespace

std::optional<std::string> tls_abdruck_lesen(std::string_view ausgabe) {
  const auto rest = skript_marker::nach_praefix(ausgabe, skript_marker::kTlsAbdruck.text);
  if (!rest) return std::nullopt;
  std::string abdruck;
  for (char c : platform::trim_white_space(*rest)) {
    if (c == ':') continue;
    // Lower-casing comes before the test below, which accepts a–f alone. "AB:CD" contributes
    // "abcd".
    abdruck += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const bool hex = std::all_of(abdruck.begin(), abdruck.end(),
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (abdruck.size() != 64 || !hex) return std::nullopt;
  return abdruck;
}

std::expected<std::vector<std::string>, std::string> vorbereitung_auswerten(const ssh_eingebaut::ScriptOutput& out) {
  auto schritte = skript_marker::schritte_lesen(out.stdout);
  const bool fertig = std::find(schritte.begin(), schritte.end(), "FERTIG") != schritte.end();
  // Both signs are required: an exit code of 0 without the final step line still counts as failed.
  if (out.exit_code == 0 && fertig) return schritte;

  const auto fehler = skript_marker::skript_zeilen(out.stderr);
  // The comparison keeps the unsigned subtraction from wrapping. With 8 lines the tail starts at
  // index 2, with 4 lines at 0.
  const auto ab = fehler.size() > kFehlerZeilen ? fehler.size() - kFehlerZeilen : 0;
  std::vector<std::string> letzte(fehler.begin() + static_cast<std::ptrdiff_t>(ab), fehler.end());
  return std::unexpected(
      fmt::format("Vorbereiten gescheitert (Code {}).\n{}\n{}", out.exit_code, zusammen(schritte), zusammen(letzte)));
}

std::expected<std::vector<std::string>, std::string> server_vorbereiten(App& app,
                                                                        server_skripte::SkriptLaeufer& laeufer) {
  auto skript = server_skripte::vorbereitungsskript_bauen();
  if (!skript) return std::unexpected(skript.error());
  auto out = laeufer.ausfuehren(*skript, server_skripte::kLimitVorbereitung);
  if (!out) return std::unexpected(out.error());
  auto schritte = vorbereitung_auswerten(*out);
  if (!schritte) return schritte;

  // The fingerprint came over SSH from the server itself: stored as the pin,
  // the bots' first request never has to trust a certificate unseen.
  const auto abdruck = tls_abdruck_lesen(out->stdout);
  const auto host = server_zugang::validated_server_host();
  // Without a usable fingerprint or host the pin is skipped and the run still succeeds; only a
  // failed store ends it here.
  if (abdruck && host) {
    if (auto gespeichert = vps_client::store_tls_pin(vps_client::https_adresse(*host), *abdruck); !gespeichert)
      return std::unexpected(gespeichert.error());
  }

  config::set_server_flags(app, true, true);
  // Without a result from waechter_marker the watcher setting stays as it was.
  if (const auto waechter = config::waechter_marker(out->stdout))
    config::set_setting_flag(app, config::kWaechterAktiv, waechter);
  return schritte;
}

}  // namespace korvex::bot_einrichtung
