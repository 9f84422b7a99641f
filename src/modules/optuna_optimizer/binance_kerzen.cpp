/*
 * Loads candles page by page from Binance, as a chain of steps that share one state object. A step
 * sends one request and then answers, goes on to the next page or tries the same page again; the
 * last two run through a timer pause. The steps follow one another and never overlap, so the state
 * needs no lock, and the pending pause keeps it alive. The caller gets the late answer at once,
 * and the step that ends the chain fills it.
 */
#include "modules/optuna_optimizer/binance_kerzen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "modules/report/bericht.hpp"
#include "platform/http_client.hpp"
#include "platform/service_urls.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::optuna_optimizer {
namespace {

using Ergebnis = std::expected<BinanceKerzen, std::string>;

constexpr std::size_t kAuszug = 160;  // characters of an error body in the message

// One call's paging state; shared by the steps that follow each other
// through timer pauses.
struct Ladung {
  KerzenEinstellungen einstellungen;
  platform::HttpClient client;
  std::string symbol;
  std::string timeframe;
  std::int64_t intervall = 0;
  // Keeps the start that was asked for while `cursor` moves on; `fertig` compares the first candle
  // with it.
  std::int64_t ladebeginn = 0;
  // Read once before the first request, so every page is judged against the same moment.
  std::int64_t jetzt = 0;
  std::int64_t cursor = 0;
  // The bound that ends the paging whatever the replies say. At 1h a page spans 1500 hours, so 365
  // days (8760 hours) give 5 + 2 = 7 pages, where 6 are enough.
  std::int64_t hoechstens_seiten = 0;
  std::int64_t seiten = 0;
  int versuche = 0;  // of the page under way
  BinanceKerzen geladen;
  SpaeteAntwort<BinanceKerzen> antwort;
};

// The final text of a refused request, from its status and body.
std::string abgelehnt(const Ladung& l, long status, const std::string& text) {
  // The code is searched for anywhere in the body and before the status is looked at, so an
  // unknown symbol gets its own text whichever refused status came with it.
  if (text.find("-1121") != std::string::npos)
    return fmt::format(
        "{} gibt es bei Binance nicht als Dauerkontrakt. Scan, Bericht und Chart rechnen mit den Kerzen von Binance; "
        "Märkte, die Binance nicht führt, lassen sich deshalb nicht scannen. Gold, Silber, Öl, QQQ, SPY und viele "
        "Aktien führt Binance (z. B. XAUUSDT, CLUSDT, AAPLUSDT).",
        l.symbol);
  const auto phrase = platform::reason_phrase(status);
  return fmt::format("Binance meldet {} {} für {}: {}", status,
                     phrase.empty() ? std::string_view("<unknown status code>") : phrase, l.symbol,
                     platform::utf8_prefix(text, kAuszug));
}

// The successful end of the paging: no candles at all is an error, while a load that stopped early
// still answers with what it has.
void fertig(const std::shared_ptr<Ladung>& l) {
  if (l->geladen.kerzen.empty()) {
    l->antwort.setzen(
        std::unexpected(fmt::format("{} auf {}: Binance hat keine Kerzen geliefert.", l->symbol, l->timeframe)));
    return;
  }
  // A start between two candles finds its first one up to an interval later, so only a larger gap
  // counts as the beginning of the history. At 1h with a start at 10:20, a first candle at 11:00
  // gives false and one at 12:00 gives true.
  l->geladen.anfang_der_historie = l->geladen.kerzen.front().zeit_s * 1000 > l->ladebeginn + l->intervall;
  l->antwort.setzen(std::move(l->geladen));
}

void seite_holen(std::shared_ptr<Ladung> l);

// Past a pause nobody catches for the command: a failure answers here.
void nach_pause(const std::shared_ptr<Ladung>& l, std::chrono::milliseconds dauer) {
  // The callback owns a share of the state, which is what keeps the load alive between two steps.
  l->einstellungen.pausieren(dauer, [l] {
    try {
      seite_holen(l);
    } catch (const std::exception& e) {
      l->antwort.setzen(std::unexpected(std::string(e.what())));
    }
  });
}

// A page read: on to the next one, or done.
void seite_gelesen(const std::shared_ptr<Ladung>& l, const KerzenSeite& seite) {
  // The next page starts with its full number of tries.
  l->versuche = 0;
  ++l->seiten;
  // A short page is the last one: 3200 rows arrive as 1500, 1500 and 200, and the third page ends
  // the load.
  if (seite.zeilen < std::size_t(kKerzenJeSeite)) return fertig(l);
  std::int64_t naechster = 0;
  // A cursor that does not move on (a last row without its time sends it
  // back to the epoch) would repeat the paging for ever; so would a range
  // that never ends. What was read so far is kept.
  if (__builtin_add_overflow(seite.letzte_zeit_ms, l->intervall, &naechster) || naechster <= l->cursor ||
      l->seiten >= l->hoechstens_seiten)
    return fertig(l);
  // One interval past the last row, so that row is not fetched twice: a last row at 10:00 on 1h
  // continues at 11:00.
  l->cursor = naechster;
  nach_pause(l, l->einstellungen.seitenpause);
}

void seite_holen(std::shared_ptr<Ladung> l) {
  // Counted before sending, so the first try is number 1 in the limit and the pause below.
  ++l->versuche;
  platform::HttpRequest anfrage;
  anfrage.url = l->einstellungen.basis + klines_ziel(l->symbol, l->timeframe, l->cursor);
  anfrage.headers.emplace_back("User-Agent", "korvex-core");
  auto antwort = l->client.send(anfrage);

  // A failed request can still carry a status when the head arrived and only the body was lost, so
  // a refusal is recognised from either side.
  long status = antwort ? antwort->status : antwort.error().status;
  const bool kopf = antwort || antwort.error().head_arrived;
  std::string fehler;  // of the kinds tried again
  // Final at once, and tested before the general refusal so that the location text wins over the
  // quoted body.
  if (kopf && (status == 403 || status == 451)) {
    l->antwort.setzen(std::unexpected(std::string(kZugangVerweigert)));
    return;
  }
  if (kopf && (status < 200 || status > 299)) {
    // An unreadable body counts as empty.
    l->antwort.setzen(std::unexpected(abgelehnt(*l, status, antwort ? antwort->text() : std::string())));
    return;
  }
  // From here on the status is a success or no head arrived; what fails now is worth another try.
  if (!antwort) {
    fehler = kopf ? "Antwort von Binance unlesbar: " + antwort.error().message
                  : "Binance nicht erreichbar: " + antwort.error().message;
  } else {
    auto seite = kerzen_seite_lesen(antwort->body, l->intervall, l->jetzt, l->geladen.kerzen);
    if (seite) return seite_gelesen(l, *seite);
    fehler = "Antwort von Binance unlesbar: " + seite.error();
  }
  // The error replaces the whole answer: candles of earlier pages are dropped when a later page
  // runs out of tries.
  if (l->versuche >= kVersuche) {
    l->antwort.setzen(std::unexpected(std::move(fehler)));
    return;
  }
  // The count is 1 or 2 here, because the third failure returned above; the default pauses are
  // therefore 800 ms and then 1600 ms.
  nach_pause(l, l->einstellungen.versuchspause * l->versuche);
}

}  // namespace

// The pause function keeps a reference to `runtime`, so the runtime must outlive these settings
// and the loads that copied them.
KerzenEinstellungen KerzenEinstellungen::of_process(Runtime& runtime) {
  return KerzenEinstellungen{
      .basis = platform::service_urls().url(platform::Service::binance),
      .jetzt_ms = report::system_now_ms,
      .pausieren = [&runtime](std::chrono::milliseconds dauer,
                              std::function<void()> weiter) { pause_auf_zeitgeber(runtime, dauer, std::move(weiter)); },
  };
}

std::optional<std::int64_t> intervall_ms(std::string_view timeframe) {
  if (timeframe == "30m") return 1'800'000;
  if (timeframe == "1h") return 3'600'000;
  return std::nullopt;
}

std::string klines_ziel(std::string_view symbol, std::string_view timeframe, std::int64_t start_ms) {
  return fmt::format("{}?symbol={}&interval={}&startTime={}&limit={}", kKlinesPfad, symbol, timeframe, start_ms,
                     kKerzenJeSeite);
}

SpaeteAntwort<BinanceKerzen> binance_kerzen_laden(const KerzenEinstellungen& einstellungen, std::string symbol,
                                                  std::string timeframe, std::int64_t ladebeginn_ms) {
  // An unknown timeframe is answered before a client exists or a request is sent.
  const auto intervall = intervall_ms(timeframe);
  if (!intervall)
    return SpaeteAntwort<BinanceKerzen>::sofort(
        std::unexpected(fmt::format("Unbekannter Zeitrahmen „{}“.", timeframe)));
  // A clock before the epoch counts as 0, which keeps the time from being negative in the page
  // bound.
  const std::int64_t jetzt = std::max<std::int64_t>(0, einstellungen.jetzt_ms());
  auto client = platform::HttpClient::create({.limit = einstellungen.limit});
  if (!client) return SpaeteAntwort<BinanceKerzen>::sofort(std::unexpected(std::move(client.error())));

  auto l = std::make_shared<Ladung>(Ladung{.einstellungen = einstellungen,
                                          .client = std::move(*client),
                                          .symbol = std::move(symbol),
                                          .timeframe = std::move(timeframe),
                                          .intervall = *intervall,
                                          .ladebeginn = ladebeginn_ms,
                                          .jetzt = jetzt,
                                          .cursor = ladebeginn_ms,
                                          .hoechstens_seiten = 0,
                                          .seiten = 0,
                                          .versuche = 0,
                                          .geladen = {},
                                          .antwort = {}});
  // As many pages as the range can fill, and two more.
  l->hoechstens_seiten = std::max<std::int64_t>(0, jetzt - ladebeginn_ms) / (*intervall * kKerzenJeSeite) + 2;
  // Taken before `l` is moved away. The first step may already fill the answer during the next
  // call, so this relies on copies sharing one result.
  auto antwort = l->antwort;
  seite_holen(std::move(l));
  return antwort;
}

}  // namespace korvex::optuna_optimizer
