/*
 * Imports fills and funding for each account outside the test network, either straight from
 * Hyperliquid or through the account's bot when another exchange is set. Every fetch resumes from
 * what is already stored, so the order in which pages are saved decides where the next run begins.
 * Hyperliquid answers in pages, and the window functions work out the next request from the page
 * just received. A failure is noted on its own account and the remaining accounts still run. What
 * was saved before the failure stays saved and counted.
 */
#include "modules/bot_handel/handel_abholen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "app/argument_reader.hpp"
#include "app/logging.hpp"
#include "modules/bot_handel/handel_schritte.hpp"
#include "modules/hyperliquid/account_network.hpp"
#include "modules/hyperliquid/replies.hpp"
#include "modules/vps_client/bot_requests.hpp"
#include "platform/http_client.hpp"
#include "platform/service_urls.hpp"

namespace korvex::bot_handel {
namespace {

// A clock set before 1970 gives 0 and not a negative time.
std::int64_t millis_seit_epoche(std::chrono::system_clock::time_point jetzt) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(jetzt.time_since_epoch()).count();
  return std::max<std::int64_t>(ms, 0);
}

// Returns a reference to the argument itself or to one shared empty list, so the argument must
// outlive the result.
const Json& liste_oder_leer(const Json& value) {
  static const Json leer = Json::array();
  return value.is_array() ? value : leer;
}

const Json& liste_im_mitglied(const Json& reply, std::string_view key) {
  const Json* value = member(reply, key);
  // The temporary null is not an array, so the reference handed back is to the shared empty list
  // and not to the temporary.
  return value ? liste_oder_leer(*value) : liste_oder_leer(Json());
}

// Adds in 64 bits and stops at the largest 32-bit value, so a counter cannot wrap round to a small
// number.
void dazu(std::uint32_t& zaehler, std::uint64_t mehr) {
  zaehler = static_cast<std::uint32_t>(std::min<std::uint64_t>(zaehler + mehr, UINT32_MAX));
}

// Why the bot refused: its "fehler", else (without "fehler") its "status",
// else the HTTP status line.
std::string bot_grund(long status, const Json& reply) {
  if (const Json* fehler = member(reply, "fehler")) {
    if (fehler->is_string()) return fehler->get<std::string>();
  } else if (const Json* wort = member(reply, "status"); wort && wort->is_string()) {
    return wort->get<std::string>();
  }
  return platform::status_line(status);
}

}  // namespace

void to_json(Json& json, const HandelAbholung& abholung) {
  json = Json::object();
  json["konto"] = abholung.konto;
  json["name"] = abholung.name;
  json["neue_trades"] = abholung.neue_trades;
  json["neue_finanzierungen"] = abholung.neue_finanzierungen;
  json["unlesbar"] = abholung.unlesbar;
  // The key is present in both cases; null means the account was fetched without an error.
  json["fehler"] = abholung.fehler ? Json(*abholung.fehler) : Json();
}

AbholEinstellungen AbholEinstellungen::standard() {
  AbholEinstellungen einstellungen;
  einstellungen.hyperliquid = hyperliquid::InfoTarget::from(platform::service_urls());
  return einstellungen;
}

// Gives the next start time for pages that are fetched forwards, or none when the page was short
// and therefore the last. The newest time itself is asked for again, since entries of the same
// millisecond may lie beyond the page's end. From start 1000, a full page up to 5000 leads to
// 5000. If the newest is still 1000, the result is 1001, so the loop moves on.
std::optional<std::int64_t> naechster_abschnitt(const Json& seite, std::int64_t start, std::size_t seitengroesse) {
  if (!seite.is_array() || seite.size() < seitengroesse) return std::nullopt;
  std::optional<std::int64_t> neueste;
  for (const Json& entry : seite) {
    const Json* zeit = member(entry, "time");
    if (!zeit) continue;
    if (auto t = ganzzahl_lesen(*zeit)) neueste = std::max(neueste.value_or(*t), *t);
  }
  if (!neueste) return std::nullopt;
  return *neueste > start ? *neueste : start + 1;
}

namespace {

std::optional<std::int64_t> zeit_von(const Json& entry) {
  const Json* zeit = member(entry, "time");
  return zeit ? ganzzahl_lesen(*zeit) : std::nullopt;
}

}  // namespace

// Compares only the first and last readable times. A page with one time, or with equal times at
// both ends, counts as oldest first.
bool neueste_zuerst(const Json& seite) {
  if (!seite.is_array()) return false;
  std::optional<std::int64_t> erste, letzte;
  for (const Json& entry : seite) {
    if (auto t = zeit_von(entry)) {
      if (!erste) erste = t;
      letzte = t;
    }
  }
  return erste && *erste > *letzte;
}

// Shrinks the window from the side the page has covered. From 0–9000, a full page running from
// 8000 down to 6000 leaves 0–6000, while one running from 1000 up to 3000 leaves 3000–9000. The
// boundary millisecond is asked for again. If the boundary would not move, it is shifted by one so
// that the same request is not repeated.
std::optional<FillFenster> naechstes_fill_fenster(const Json& seite, FillFenster fenster, std::size_t seitengroesse) {
  if (!seite.is_array() || seite.size() < seitengroesse) return std::nullopt;
  std::optional<std::int64_t> aelteste, neueste;
  for (const Json& entry : seite) {
    if (auto t = zeit_von(entry)) {
      aelteste = std::min(aelteste.value_or(*t), *t);
      neueste = std::max(neueste.value_or(*t), *t);
    }
  }
  if (!neueste) return std::nullopt;
  if (neueste_zuerst(seite))
    fenster.ende = *aelteste < fenster.ende ? *aelteste : fenster.ende - 1;
  else
    fenster.start = *neueste > fenster.start ? *neueste : fenster.start + 1;
  // Happens when the shift by one has used up the window, such as 500–500 with a full page of
  // fills at 500.
  if (fenster.start > fenster.ende) return std::nullopt;
  return fenster;
}

// Holds a reference to the state, which must outlive this object.
HandelImport::HandelImport(AppState& state, AbholEinstellungen einstellungen)
    : state_(state), einstellungen_(std::move(einstellungen)) {}

std::expected<Json, std::string> HandelImport::hyperliquid_info_mit_wiederholung(const Json& body) const {
  for (int versuch = 0;; ++versuch) {
    auto reply = hyperliquid::hyperliquid_info(body, false, einstellungen_.hyperliquid);
    // The rate limit is recognised by the wording of the error text, so a change to that wording
    // would switch the waiting off. Other errors return at once. There are at most
    // kWiederholungen429 repeats after the first request, each after a pause that blocks the
    // calling thread.
    if (reply || reply.error().find("mit 429") == std::string::npos || versuch >= kWiederholungen429) return reply;
    log::get(kLogTarget)->info(
        "Hyperliquid bremst (429) — Versuch {} in {} s", versuch + 1,
        std::chrono::duration_cast<std::chrono::seconds>(einstellungen_.pause_nach_429).count());
    std::this_thread::sleep_for(einstellungen_.pause_nach_429);
  }
}

std::expected<void, std::string> HandelImport::handel_von_hyperliquid(HandelAbholung& abholung,
                                                                      const std::string& adresse_voll) {
  // The short form is the key under which rows are stored; requests need the full address.
  const std::string adresse = hyperliquid::short_address(adresse_voll);
  // Taken once, so the end of the window does not drift while pages are being fetched.
  const std::int64_t ende = millis_seit_epoche(einstellungen_.uhr());

  auto neueste = neueste_ausfuehrung(state_, abholung.konto, adresse);
  if (!neueste) return std::unexpected(neueste.error());
  auto ablegen = [&](const Json& seite) -> std::expected<void, std::string> {
    auto gespeichert = ausfuehrungen_ablegen(state_, abholung.konto, adresse, seite);
    if (!gespeichert) return std::unexpected(gespeichert.error());
    dazu(abholung.neue_trades, gespeichert->neu);
    dazu(abholung.unlesbar, gespeichert->unlesbar);
    return {};
  };
  // Pages that come newest first are stored once all have arrived, oldest
  // first: the next run goes on from the newest stored fill, so a run broken
  // off after the newest pages must not have stored them.
  std::vector<Json> zurueckgehalten;
  FillFenster fenster{neueste->value_or(0), ende};
  for (int anfrage = 1; anfrage <= kAnfragenJeArt; ++anfrage) {
    Json body = {{"type", "userFillsByTime"}, {"user", adresse_voll}, {"startTime", fenster.start},
                 {"endTime", fenster.ende}, {"aggregateByTime", false}};
    auto reply = hyperliquid_info_mit_wiederholung(body);
    if (!reply) return std::unexpected(reply.error());
    const Json& seite = liste_oder_leer(*reply);
    auto weiter = naechstes_fill_fenster(seite, fenster, kFillSeite);
    // A changed end shows that the page came newest first. Once one page is held back, the later
    // ones must be too, including the short last page, for which weiter is empty.
    if (!zurueckgehalten.empty() || (weiter && weiter->ende != fenster.ende)) {
      // Stores a copy, because seite refers to a reply that ends with this pass of the loop.
      zurueckgehalten.push_back(seite);
    } else if (auto fertig = ablegen(seite); !fertig) {
      return fertig;
    }
    if (!weiter) break;
    fenster = *weiter;
  }
  // The page fetched last holds the oldest fills, so walking backwards saves in order of time.
  for (auto seite = zurueckgehalten.rbegin(); seite != zurueckgehalten.rend(); ++seite)
    if (auto fertig = ablegen(*seite); !fertig) return fertig;

  // Must follow the storing of fills, since it looks at what is stored for the address; on a first
  // run those fills are what makes a funding request possible.
  auto finanzierung = finanzierung_start(state_, abholung.konto, adresse);
  if (!finanzierung) return std::unexpected(finanzierung.error());
  if (!*finanzierung) return {};  // nothing stored for this address yet: no funding to ask for
  std::int64_t start = **finanzierung;
  for (int anfrage = 1; anfrage <= kAnfragenJeArt; ++anfrage) {
    Json body = {{"type", "userFunding"}, {"user", adresse_voll}, {"startTime", start}, {"endTime", ende}};
    auto reply = hyperliquid_info_mit_wiederholung(body);
    if (!reply) return std::unexpected(reply.error());
    const Json& seite = liste_oder_leer(*reply);
    // Funding is saved page by page, so an error on a later request keeps the earlier pages.
    auto neu = finanzierungen_ablegen(state_, abholung.konto, adresse, seite);
    if (!neu) return std::unexpected(neu.error());
    dazu(abholung.neue_finanzierungen, *neu);
    auto weiter = naechster_abschnitt(seite, start, kFinanzierungSeite);
    if (!weiter) break;
    start = *weiter;
  }
  return {};
}

// Fetches everything in one request, with the exchange name taking the place of the address as
// storage key. With nothing stored the fills are asked for from 0, and that same start is handed
// on as the fallback for funding.
std::expected<void, std::string> HandelImport::handel_ueber_bot(HandelAbholung& abholung, const std::string& boerse) {
  auto basis = erster_bot(state_, abholung.konto);
  if (!basis) return std::unexpected(basis.error());
  if (!*basis) return std::unexpected(std::string(kKeinBot));
  auto ab = neueste_ausfuehrung(state_, abholung.konto, boerse);
  if (!ab) return std::unexpected(ab.error());
  auto ab_finanzierung = finanzierung_start_oder(state_, abholung.konto, boerse, ab->value_or(0));
  if (!ab_finanzierung) return std::unexpected(ab_finanzierung.error());

  const std::string url = vps_client::bot_endpoint_url(**basis, "handel") +
                          fmt::format("?ab={}&ab_finanzierung={}", ab->value_or(0), *ab_finanzierung);
  // The control password leaves only towards a server whose certificate is
  // vouched for or pinned; the pin of a first contact is learnt without it.
  auto antwort = vps_client::send_with_secret(vps_client::add_bot_auth({"GET", url, std::nullopt, {}}),
                                              einstellungen_.bot_limit, einstellungen_.bot_tls);
  if (!antwort) {
    if (antwort.error().no_answer) return std::unexpected(vps_client::unreachable_text(url, antwort.error().text));
    return std::unexpected(antwort.error().text);
  }
  // Parsing without exceptions turns a body that is not JSON into a null value, which then goes
  // through the ordinary refusal.
  Json reply = Json::parse(antwort->body, nullptr, false);
  if (reply.is_discarded()) reply = Json();
  const auto* wort = member(reply, "status");
  // The HTTP code alone is not enough: a 200 whose "status" is not "ok" is a refusal as well.
  const bool ok = antwort->status >= 200 && antwort->status <= 299 && wort && wort->is_string() &&
                  wort->get_ref<const std::string&>() == "ok";
  if (!ok) return std::unexpected("Bot meldet beim Abholen des Handels: " + bot_grund(antwort->status, reply));

  // A missing or malformed list is read as empty and adds nothing.
  auto gespeichert = ausfuehrungen_ablegen(state_, abholung.konto, boerse, liste_im_mitglied(reply, "fills"));
  if (!gespeichert) return std::unexpected(gespeichert.error());
  dazu(abholung.neue_trades, gespeichert->neu);
  dazu(abholung.unlesbar, gespeichert->unlesbar);
  auto neu = finanzierungen_ablegen(state_, abholung.konto, boerse, liste_im_mitglied(reply, "funding"));
  if (!neu) return std::unexpected(neu.error());
  dazu(abholung.neue_finanzierungen, *neu);
  return {};
}

std::expected<std::vector<HandelAbholung>, std::string> HandelImport::run() {
  auto konten = konten_liste(state_);
  if (!konten) return std::unexpected(konten.error());
  // Done before the loop, so accounts of the test network do not show up in the results either.
  std::erase_if(*konten, [&](const BotKonto& k) { return hyperliquid::is_testnet_account(state_, k.konto); });

  auto logger = log::get(kLogTarget);
  std::vector<HandelAbholung> ergebnisse;
  std::uint64_t trades = 0, funding = 0;
  for (auto& konto : *konten) {
    HandelAbholung abholung{std::move(konto.konto), std::move(konto.name)};
    // An account with an exchange name goes through its bot; the others need an address for
    // Hyperliquid.
    if (auto boerse = konto_boerse(abholung.konto)) {
      if (auto fertig = handel_ueber_bot(abholung, *boerse); !fertig) {
        logger->warn("Handel von „{}“ ({}) nicht vollständig abgeholt: {}", abholung.konto, *boerse, fertig.error());
        abholung.fehler = fertig.error();
      }
    } else if (auto adresse = konto_adresse(abholung.konto); !adresse) {
      abholung.fehler = adresse.error();
    } else if (auto fertig = handel_von_hyperliquid(abholung, *adresse); !fertig) {
      logger->warn("Handel von „{}“ nicht vollständig abgeholt: {}", abholung.konto, fertig.error());
      abholung.fehler = fertig.error();
    }
    // Also reached after a failure, because rows saved before it count as new.
    trades += abholung.neue_trades;
    funding += abholung.neue_finanzierungen;
    ergebnisse.push_back(std::move(abholung));
  }
  // A run that brought nothing new leaves no note.
  if (trades + funding != 0) abholung_vermerken(state_, trades, funding);
  return ergebnisse;
}

std::expected<std::vector<HandelAbholung>, std::string> bot_handel_abholen(App& app,
                                                                           AbholEinstellungen einstellungen) {
  auto state = app.state();
  if (!state) return std::unexpected(state_not_managed("bot_handel_abholen"));
  return HandelImport(*state, std::move(einstellungen)).run();
}

}  // namespace korvex::bot_handel
