#pragma once
// The trade import run: for every main-net account with bots, the fills and
// funding payments not yet stored, from Hyperliquid's info API page by page or
// from the account's first bot in one request, each page stored at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "modules/bot_handel/werte_lesen.hpp"
#include "modules/hyperliquid/info_request.hpp"
#include "modules/vps_client/pinned_client.hpp"

namespace korvex::bot_handel {

// The result for one account.
struct HandelAbholung {
  std::string konto;
  std::string name;
  std::uint32_t neue_trades = 0;
  std::uint32_t neue_finanzierungen = 0;
  std::uint32_t unlesbar = 0;
  std::optional<std::string> fehler;  // why the fetch stopped early
};
// {"konto", "name", "neue_trades", "neue_finanzierungen", "unlesbar", "fehler"}.
void to_json(Json& json, const HandelAbholung& abholung);

inline constexpr std::size_t kFillSeite = 2000;
inline constexpr std::size_t kFinanzierungSeite = 500;
inline constexpr int kAnfragenJeArt = 40;
inline constexpr int kWiederholungen429 = 6;
inline constexpr std::string_view kKeinBot = "Auf diesem Konto ist kein Bot eingerichtet.";

struct AbholEinstellungen {
  hyperliquid::InfoTarget hyperliquid;                      // the main net is asked
  std::chrono::milliseconds pause_nach_429{10'000};         // before a rate-limited request is tried again
  std::function<std::chrono::system_clock::time_point()> uhr = [] { return std::chrono::system_clock::now(); };
  std::chrono::milliseconds bot_limit{120'000};             // the bot's request, all together
  vps_client::PinnedOptions bot_tls;

  // The process's addresses with the standard periods.
  static AbholEinstellungen standard();
};

// The start of the next page, or nothing when `seite` was the last: a page
// shorter than `seitengroesse`, or one without a readable "time", is the last;
// otherwise its newest time when past `start`, else `start` + 1 ms.
std::optional<std::int64_t> naechster_abschnitt(const Json& seite, std::int64_t start, std::size_t seitengroesse);

// The time window [start, ende] of a fills request.
struct FillFenster {
  std::int64_t start = 0;
  std::int64_t ende = 0;
  bool operator==(const FillFenster&) const = default;
};
// True when the entries' times fall from the first readable one to the last:
// the page came newest first.
bool neueste_zuerst(const Json& seite);
// The window of the next fills request, or nothing when `seite` was the last
// (shorter than `seitengroesse`, without a readable "time", or the window is
// used up). Hyperliquid does not promise an order: a page that came newest
// first moves `ende` to its oldest time (else `ende` - 1 ms), any other moves
// `start` to its newest time (else `start` + 1 ms). The boundary millisecond
// is asked again; its fills are stored once by their key.
std::optional<FillFenster> naechstes_fill_fenster(const Json& seite, FillFenster fenster, std::size_t seitengroesse);

class HandelImport {
 public:
  HandelImport(AppState& state, AbholEinstellungen einstellungen);

  // One result per main-net account with bots, ordered by account id. Fails
  // only when the account list cannot be read.
  std::expected<std::vector<HandelAbholung>, std::string> run();

  // Asks Hyperliquid, repeating a rate-limited request up to six times.
  std::expected<Json, std::string> hyperliquid_info_mit_wiederholung(const Json& body) const;

 private:
  std::expected<void, std::string> handel_von_hyperliquid(HandelAbholung& abholung, const std::string& adresse_voll);
  std::expected<void, std::string> handel_ueber_bot(HandelAbholung& abholung, const std::string& boerse);

  AppState& state_;
  AbholEinstellungen einstellungen_;
};

// The command: the run on the application's registered state.
std::expected<std::vector<HandelAbholung>, std::string> bot_handel_abholen(App& app,
                                                                           AbholEinstellungen einstellungen);

}  // namespace korvex::bot_handel
