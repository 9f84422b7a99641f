/*
 * Publishes this computer's server access and sync key for a second computer and answers the code
 * that opens them. It first gathers the server target, sync key, key pair and the server's host
 * key, then seals them under a key derived from a new code and uploads the result by script. The
 * code is returned only when the script reports success, and it appears in neither the script nor
 * the package. The runner, clock and reconciliation come in as parts, so the sequence itself does
 * not depend on their real versions.
 */
#include "modules/kopplung/veroeffentlichen.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/app.hpp"
#include "modules/abgleich/geheimnis.hpp"
#include "modules/abgleich/versiegeln.hpp"
#include "modules/kopplung/kopplungscode.hpp"
#include "modules/kopplung/paket.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "platform/base64.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::kopplung {
namespace {

using abgleich::Wischen;

constexpr std::uint64_t kHostSchluesselFrist = 30;
constexpr std::uint64_t kSkriptFrist = 60;

std::string getrimmt(std::string_view text) { return std::string(platform::trim_white_space(text)); }

}  // namespace

void to_json(nlohmann::ordered_json& out, const KopplungsCode& code) {
  out = nlohmann::ordered_json::object();
  out["code"] = code.code;
  out["gueltig_bis_ms"] = code.gueltig_bis_ms;
}

// Keeps the key type and the Base64 key and drops the comment field, the form the package's
// host_schluessel requires.
std::string host_schluessel_skript() { return "cut -d' ' -f1,2 /etc/ssh/ssh_host_ed25519_key.pub\n"; }

// The package is decoded into a ".neu" file and renamed, so the served name never shows a
// half-written one; the trap clears leftovers. The texts go into the shell unescaped: paket_id
// must be plain hex, and base64_zeilen must end with a line break so that the closing marker
// stands on its own line. Deletion after 600 seconds is left to systemd-run, or to a background
// sleep if that fails. Doubled braces are fmt's escape for single ones.
std::string veroeffentlichungsskript(std::string_view paket_id, std::string_view base64_zeilen) {
  // The snippet first: a refusal by nginx must not leave a package behind.
  return fmt::format(
      "set -e\n"
      "d={ordner}\n"
      "trap 'rm -f \"$d/{id}.bin.neu\"' EXIT\n"
      "mkdir -p \"$d\"\n"
      "chmod 755 \"$d\"\n"
      "n={schnipsel}\n"
      "if [ ! -f \"$n\" ]; then\n"
      "printf '    # Korvex·Core: Kopplung eines weiteren Geräts\\n    location /kopplung/ {{\\n        alias "
      "{ordner}/;\\n        autoindex off;\\n        default_type application/octet-stream;\\n    }}\\n' > \"$n\"\n"
      "if nginx -t >/dev/null 2>&1; then systemctl reload nginx; else rm -f \"$n\"; echo NGINX_FEHLER; exit 5; fi\n"
      "fi\n"
      "base64 -d > \"$d/{id}.bin.neu\" <<'KORVEX_KOPPLUNG_ENDE'\n"
      "{zeilen}"
      "KORVEX_KOPPLUNG_ENDE\n"
      "chmod 644 \"$d/{id}.bin.neu\"\n"
      "mv \"$d/{id}.bin.neu\" \"$d/{id}.bin\"\n"
      "systemd-run --quiet --on-active=600 --unit=korvex-kopplung-{id8} /bin/rm -f \"$d/{id}.bin\" >/dev/null 2>&1 "
      "|| (nohup sh -c \"sleep 600; rm -f '$d/{id}.bin'\" >/dev/null 2>&1 &)\n"
      "echo KOPPLUNG_OK\n",
      fmt::arg("ordner", kOrdner), fmt::arg("schnipsel", kNginxSchnipsel), fmt::arg("id", paket_id),
      fmt::arg("id8", paket_id.substr(0, 8)), fmt::arg("zeilen", base64_zeilen));
}

std::expected<KopplungsCode, std::string> kopplung_starten(StartTeile teile) {
  auto ziel = server_zugang::server_target();
  if (!ziel) return std::unexpected(ziel.error());

  auto geheimnis = abgleich::abgleich_geheimnis_anlegen();
  if (!geheimnis) return std::unexpected(geheimnis.error());

  // A failed reconciliation ends the command before a code or package exists.
  if (auto lauf = teile.lauf(); !lauf) return std::unexpected(lauf.error());

  if (auto schluessel = server_zugang::ensure_app_key(teile.app); !schluessel)
    return std::unexpected(schluessel.error());
  auto oeffentlich = server_zugang::read_app_public_key(teile.app);
  if (!oeffentlich) return std::unexpected(oeffentlich.error());
  auto privat = server_zugang::read_app_private_key(teile.app);
  if (!privat) return std::unexpected(privat.error());
  // Two layers: the expected tells whether reading worked, the optional inside whether there is a
  // private key at all.
  if (!*privat) return std::unexpected(std::string(kKeinAppSchluessel));

  auto host_ausgabe = teile.laeufer.ausfuehren(host_schluessel_skript(), kHostSchluesselFrist);
  if (!host_ausgabe) return std::unexpected(host_ausgabe.error());
  std::string host_schluessel = getrimmt(host_ausgabe->stdout);
  // Also refuses empty output, as when the key file is missing on the server.
  if (!host_schluessel.starts_with("ssh-ed25519 ")) return std::unexpected(std::string(kKeinServerSchluessel));

  // Filled by position, and the members are all strings, so a changed order in Paket would still
  // compile but mix up the values.
  Paket paket{ziel->host, ziel->user, std::move(**privat), std::move(*oeffentlich), std::move(host_schluessel),
              platform::base64::encode(std::string_view(reinterpret_cast<const char*>(geheimnis->bytes().data()),
                                                        geheimnis->bytes().size()))};
  Wischen privat_weg{paket.ssh_privat};
  Wischen geheimnis_weg{paket.geheimnis};

  auto code = kopplungscode_erzeugen();
  if (!code) return std::unexpected(code.error());
  Wischen code_weg{*code};
  // Goes through the same normalisation as the typed code on the other computer, so both derive
  // from the form without dashes.
  auto kanonisch = kopplungscode_pruefen(*code);
  if (!kanonisch) return std::unexpected(std::string(kCodeUngueltig));
  Wischen kanonisch_weg{*kanonisch};
  const auto ableitung = kopplung_ableiten(*kanonisch);

  std::string klartext = paket_schreiben(paket);
  Wischen klartext_weg{klartext};
  auto blob = abgleich::versiegeln(ableitung.schluessel, klartext);
  if (!blob) return std::unexpected(blob.error());

  // The sealed bytes are binary, so they travel as Base64 lines inside the script's here-document.
  const std::string skript =
      veroeffentlichungsskript(ableitung.paket_id, platform::base64::in_lines(platform::base64::encode(*blob)));
  auto ausgabe = teile.laeufer.ausfuehren(skript, kSkriptFrist);
  if (!ausgabe) return std::unexpected(ausgabe.error());
  // The marker is the script's last output under `set -e`, so its absence means an earlier step
  // ended it. Output such as NGINX_FEHLER then goes into the message.
  if (ausgabe->stdout.find("KOPPLUNG_OK") == std::string::npos)
    return std::unexpected(std::string(kNichtAbgelegt) + getrimmt(ausgabe->stdout) + getrimmt(ausgabe->stderr));

  // The clock is read after the upload. A negative time counts as 0, so the expiry is never below
  // kGueltigMs.
  return KopplungsCode{*code, std::max<std::int64_t>(teile.jetzt(), 0) + kGueltigMs};
}

std::expected<KopplungsCode, std::string> kopplung_starten(App& app) {
  // The runner outlives the call that borrows it, since kopplung_starten uses it only on this
  // thread.
  server_skripte::SshLaeufer laeufer(app);
  return kopplung_starten(StartTeile{.app = app, .laeufer = laeufer, .lauf = [&app] { return abgleich::abgleich_lauf(app); }});
}

}  // namespace korvex::kopplung
