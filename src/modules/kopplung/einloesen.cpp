/*
 * Takes a typed address and code through to a computer that shares the other one's server access.
 * The code yields both the name under which the sealed package is fetched and the key that opens
 * it, so one wrong character leads to a different name. Input checks come first, then derivation,
 * fetch, opening and checks of the content; credentials are written only after these. The closing
 * run and the package's removal need the stored access and therefore come last. The App overload
 * supplies the real runner and reconciliation, while the other takes them as parts.
 */
#include "modules/kopplung/einloesen.hpp"

#include <chrono>
#include <future>

#include "app/app.hpp"
#include "modules/abgleich/geheimnis.hpp"
#include "modules/abgleich/versiegeln.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/kopplung/kopplungscode.hpp"
#include "modules/kopplung/paket.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "platform/base64.hpp"

namespace korvex::kopplung {
namespace {

using abgleich::Wischen;

constexpr std::chrono::seconds kAbrufFrist{20};
constexpr std::uint64_t kEntfernenFrist = 30;

// The callback is optional, and calling an empty std::function would throw bad_function_call.
void melden(const Abschnitt& abschnitt, std::string_view name) {
  if (abschnitt) abschnitt(name);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const KopplungsErgebnis& ergebnis) {
  out = nlohmann::ordered_json::object();
  out["uebernommen"] = ergebnis.uebernommen;
}

std::string code_form_text() { return "Der Code hat 12 Zeichen, z. B. " + std::string(kBeispielCode) + "."; }

std::string paket_adresse(std::string_view host, std::string_view paket_id) {
  return vps_client::https_adresse(host) + "/kopplung/" + std::string(paket_id) + ".bin";
}

std::expected<KopplungsErgebnis, std::string> kopplung_einloesen(EinloeseTeile teile, std::string_view adresse,
                                                                 std::string_view code) {
  // The code before the address: a bad code is the trader's first problem.
  auto kanonisch = kopplungscode_pruefen(code);
  if (!kanonisch) return std::unexpected(code_form_text());
  Wischen kanonisch_weg{*kanonisch};

  // The host becomes part of the request URL, so it is reduced and checked before any client is
  // built.
  const std::string host = adresse_zu_host(adresse);
  if (auto ok = server_zugang::check_server_host(host); !ok) return std::unexpected(ok.error());

  // One slow derivation serves both later steps: paket_id for the fetch and schluessel for opening
  // the reply.
  const auto ableitung = kopplung_ableiten(*kanonisch);
  melden(teile.abschnitt, "abgeleitet");

  auto client = vps_client::build_pinned_client(vps_client::https_adresse(host), kAbrufFrist);
  if (!client) return std::unexpected(client.error());
  auto antwort = client->client.send({.method = "GET", .url = paket_adresse(host, ableitung.paket_id)});
  if (!antwort) {
    const auto& fehler = antwort.error();
    if (!fehler.head_arrived) {
      // A reason recorded by the pinned client is preferred to the general transport message,
      // which serves as the fallback.
      const std::string grund = client->refusal_reason().value_or(fehler.message);
      return std::unexpected(host + " ist nicht erreichbar: " + grund);
    }
    // Here the response head arrived but the body failed. The status is still known, so a 404 gets
    // the same answer as one received whole.
    if (fehler.status == 404) return std::unexpected(std::string(kCodeUnbekannt));
    if (fehler.status < 200 || fehler.status > 299)
      return std::unexpected("Server antwortet mit " + std::to_string(fehler.status) + ".");
    return std::unexpected(fehler.message);
  }
  if (antwort->status == 404) return std::unexpected(std::string(kCodeUnbekannt));
  if (antwort->status < 200 || antwort->status > 299)
    return std::unexpected("Server antwortet mit " + std::to_string(antwort->status) + ".");
  melden(teile.abschnitt, "geholt");

  auto klartext = abgleich::entsiegeln(ableitung.schluessel, antwort->body);
  // The package was found under the code's id but does not open with the code's key.
  if (!klartext) return std::unexpected(std::string(kCodePasstNicht));
  Wischen klartext_weg{*klartext};
  auto paket = paket_lesen(*klartext);
  if (!paket) return std::unexpected(paket.error());
  Wischen privat_weg{paket->ssh_privat};
  Wischen geheimnis_weg{paket->geheimnis};

  // Only now is this certificate known to be the one of the computer that
  // published the package: a stranger in the middle cannot seal under the code.
  vps_client::commit_seen_pin(*client);

  auto geheimnis_bytes = platform::base64::decode(paket->geheimnis);
  // The span below has a fixed extent, and building it from any other number of bytes would be
  // undefined behaviour.
  if (!geheimnis_bytes || geheimnis_bytes->size() != abgleich::Schluessel::kLaenge)
    return std::unexpected(std::string(kPaketUnvollstaendig));
  Wischen bytes_weg{*geheimnis_bytes};
  const abgleich::Schluessel geheimnis(
      std::span<const std::uint8_t, abgleich::Schluessel::kLaenge>(
          reinterpret_cast<const std::uint8_t*>(geheimnis_bytes->data()), abgleich::Schluessel::kLaenge));

  // This host comes out of the package and may differ from the typed address. It is the one that
  // gets stored, so it passes the same check.
  if (auto ok = server_zugang::check_server_host(paket->host); !ok) return std::unexpected(ok.error());
  // Checked before anything is stored: a bad user would leave the computer half switched.
  if (auto ok = server_zugang::check_server_user(paket->user); !ok) return std::unexpected(ok.error());

  // The five stores run in sequence and the first failure returns. The removal and the closing run
  // start only when all have succeeded, as both work with the new access.
  if (auto ok = credential_store::write_credential("server_host", paket->host); !ok)
    return std::unexpected(ok.error());
  if (auto ok = credential_store::write_credential("server_user", paket->user); !ok)
    return std::unexpected(ok.error());
  if (auto ok = server_zugang::store_app_key_pair(teile.app, paket->ssh_privat, paket->ssh_oeffentlich); !ok)
    return std::unexpected(ok.error());
  if (auto ok = server_zugang::add_known_host(teile.app, paket->host, paket->host_schluessel); !ok)
    return std::unexpected(ok.error());
  if (auto ok = abgleich::abgleich_geheimnis_speichern(geheimnis); !ok) return std::unexpected(ok.error());
  melden(teile.abschnitt, "gespeichert");

  // The removal's SSH login runs beside the closing run instead of before it;
  // the package goes after ten minutes anyway, so a failure is not reported.
  // Both have ended before the command answers.
  auto entfernen = std::async(std::launch::async, [&laeufer = teile.laeufer,
                                                   skript = "rm -f " + std::string(kOrdner) + "/" +
                                                            ableitung.paket_id + ".bin\n"] {
    (void)laeufer.ausfuehren(skript, kEntfernenFrist);
  });
  // Runs on the calling thread while the removal works on its own. With a deferred launch the
  // removal would start only at the wait.
  auto lauf = teile.lauf();
  // Waits before the result is examined, so on the error path too the thread is done with the
  // borrowed `laeufer`.
  entfernen.wait();
  if (!lauf) return std::unexpected(lauf.error());
  return KopplungsErgebnis{lauf->uebernommen};
}

std::expected<KopplungsErgebnis, std::string> kopplung_einloesen(App& app, std::string_view adresse,
                                                                 std::string_view code) {
  // Lives on this stack frame and is passed on by reference, which holds because the call returns
  // only after the removal thread has ended. No stage callback is set, so melden does nothing
  // here.
  server_skripte::SshLaeufer laeufer(app);
  return kopplung_einloesen(
      EinloeseTeile{.app = app, .laeufer = laeufer, .lauf = [&app] { return abgleich::abgleich_lauf(app); }}, adresse,
      code);
}

}  // namespace korvex::kopplung
