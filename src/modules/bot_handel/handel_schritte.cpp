/*
 * These functions let a caller that holds only the AppState run the connection-level functions of
 * the store and the accounts. Most of them pass a lambda to `gesperrt`, which takes the lock, runs
 * the lambda on the connection and gives the lock back on return. Two calls in a row are therefore
 * two separate steps, and other writers may come between them. `abholung_vermerken` locks for
 * itself because it has no result in which to report a failure.
 */
#include "modules/bot_handel/handel_schritte.hpp"

#include <type_traits>

#include "db/activity_log.hpp"

namespace korvex::bot_handel {
namespace {

// Runs `step` on the locked connection; its answer, or `kNichtLesbar`.
template <class Step>
auto gesperrt(AppState& state, Step&& step) -> std::invoke_result_t<Step, db::Connection&> {
  // The guard lives until the step has returned, so a step must not call one of the public
  // functions below: that would ask for the lock while it is still held.
  auto connection = state.db.lock();
  if (!connection) return std::unexpected(std::string(kNichtLesbar));
  return std::forward<Step>(step)(**connection);
}

std::expected<std::optional<std::int64_t>, std::string> start_unter_sperre(db::Connection& connection,
                                                                          std::string_view konto,
                                                                          std::string_view adresse) {
  // Both queries run under one lock, so no insert falls between them. With the newest payment at
  // 5000 and the oldest fill at 1000 the start is 5000; without payments it is 1000.
  auto zahlung = handel_zeitgrenze(connection, HandelTabelle::finanzierungen, konto, adresse, Grenze::neueste);
  // Leaves on a failed query and on a found time alike. The optional is tested, not the number, so
  // a stored time of 0 counts as found.
  if (!zahlung || *zahlung) return zahlung;
  return handel_zeitgrenze(connection, HandelTabelle::ausfuehrungen, konto, adresse, Grenze::aelteste);
}

}  // namespace

std::expected<std::vector<BotKonto>, std::string> konten_liste(AppState& state) {
  return gesperrt(state, [](db::Connection& c) { return accounts_with_bots(c); });
}

std::expected<std::optional<std::string>, std::string> erster_bot(AppState& state, std::string_view konto) {
  return gesperrt(state, [&](db::Connection& c) { return erster_bot_des_kontos(c, konto); });
}

std::expected<std::optional<std::int64_t>, std::string> neueste_ausfuehrung(AppState& state, std::string_view konto,
                                                                           std::string_view adresse) {
  return gesperrt(state, [&](db::Connection& c) {
    return handel_zeitgrenze(c, HandelTabelle::ausfuehrungen, konto, adresse, Grenze::neueste);
  });
}

std::expected<std::optional<std::int64_t>, std::string> finanzierung_start(AppState& state, std::string_view konto,
                                                                          std::string_view adresse) {
  return gesperrt(state, [&](db::Connection& c) { return start_unter_sperre(c, konto, adresse); });
}

std::expected<std::int64_t, std::string> finanzierung_start_oder(AppState& state, std::string_view konto,
                                                                 std::string_view adresse, std::int64_t sonst) {
  // The return type is spelled out because the two returns, an error and a plain number, have
  // different types.
  return gesperrt(state, [&](db::Connection& c) -> std::expected<std::int64_t, std::string> {
    auto start = start_unter_sperre(c, konto, adresse);
    if (!start) return std::unexpected(start.error());
    // `sonst` replaces a missing time only; a failed query has already left with its error.
    return start->value_or(sonst);
  });
}

std::expected<AusfuehrungenGespeichert, std::string> ausfuehrungen_ablegen(AppState& state, std::string_view konto,
                                                                           std::string_view adresse,
                                                                           const Json& eintraege) {
  return gesperrt(state, [&](db::Connection& c) { return ausfuehrungen_speichern(c, konto, adresse, eintraege); });
}

std::expected<std::uint32_t, std::string> finanzierungen_ablegen(AppState& state, std::string_view konto,
                                                                 std::string_view adresse, const Json& eintraege) {
  return gesperrt(state, [&](db::Connection& c) { return finanzierungen_speichern(c, konto, adresse, eintraege); });
}

void abholung_vermerken(AppState& state, std::uint64_t trades, std::uint64_t funding) {
  auto connection = state.db.lock();
  if (!connection) return;
  db::log_activity(**connection, "bot", "history_fetched", Json{{"trades", trades}, {"funding", funding}});
}

}  // namespace korvex::bot_handel
