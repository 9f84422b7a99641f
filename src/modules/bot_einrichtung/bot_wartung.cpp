/*
 * Updates or removes one bot on the server and turns the script's exit code and output into a
 * result for the user. Both commands follow one path: read the row, derive the slug from its
 * address and the stored host, build the script, run it through the laeufer they are given, then
 * let an evaluator judge the output. The helpers for reading and logging take the database lock
 * and release it on return, so it is not held here while a script runs. An update needs the
 * server, whereas a removal can also end with just the row deleted.
 */
#include "modules/bot_einrichtung/bot_wartung.hpp"

#include <fmt/format.h>

#include <optional>

#include "app/logging.hpp"
#include "config/setup_flags.hpp"
#include "db/activity_log.hpp"
#include "db/columns.hpp"
#include "db/connection.hpp"
#include "modules/bot_einrichtung/neuer_bot.hpp"
#include "modules/bot_registry/bot_registry.hpp"
#include "modules/server_skripte/bot_skripte.hpp"
#include "modules/server_skripte/server_skripte.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "modules/skript_marker/skript_marker.hpp"

namespace korvex::bot_einrichtung {
namespace {

struct BotZeile {
  std::string name;
  std::string base_url;
};

// Name and base address of the row; a missing row and a failed read are both
// "Bot nicht gefunden", a broken lock is its own text.
std::expected<BotZeile, std::string> bot_zeile_lesen(AppState& state, std::int64_t id) {
  auto db = state.db.lock();
  if (!db) return std::unexpected(db.error());
  // Two layers come back: the outer one fails on an SQLite error, the inner one is empty when no
  // row has this id.
  auto zeile = db::catch_sqlite([&]() -> std::optional<BotZeile> {
    auto& query = (*db)->cached(kWartungZeile);
    // The cached statement outlives this call, so it must be reset on the early return as well.
    db::ResetAfter reset(query);
    query.bind(1, id);
    if (!query.executeStep()) return std::nullopt;
    return BotZeile{db::text_column(query, 0, "Bot"), db::text_column(query, 1, "Bot")};
  });
  if (!zeile || !*zeile) return std::unexpected(std::string(bot_registry::kBotNichtGefunden));
  return std::move(**zeile);
}

// Logging is best effort: if the lock fails, the entry is dropped and the command's own result
// stands.
void eintragen(AppState& state, std::string_view key, const nlohmann::ordered_json& parameter) {
  if (auto db = state.db.lock()) db::log_activity(**db, "bot", key, parameter);
}

}  // namespace

std::expected<void, std::string> aktualisierung_auswerten(std::string_view name,
                                                          const ssh_eingebaut::ScriptOutput& out) {
  using namespace skript_marker;
  if (out.exit_code == kDienstStartetNicht.exit_code)
    return std::unexpected(fmt::format("„{}“ startete mit der neuen Fassung nicht — die bisherige läuft wieder.", name));
  // Exit code 0 alone does not count as success, which is why the output is passed in too.
  if (fertig(out.stdout, out.exit_code)) return {};
  if (out.exit_code == 0 && hat_marker(out.stdout, kNichtVonDerApp))
    return std::unexpected(
        fmt::format("„{}“ wurde nicht von dieser App eingerichtet — er bleibt, wie er ist.", name));
  // Also reached with exit code 0 when neither mark was found; the text then reads "(Code 0)".
  return std::unexpected(fmt::format("Aktualisieren gescheitert (Code {}).", out.exit_code));
}

// Unlike in the update, a folder that is not the app's is no error here but the value false, which
// lets bot_entfernen go on and delete the row.
std::expected<bool, std::string> entfernung_auswerten(std::string_view name, const ssh_eingebaut::ScriptOutput& out) {
  using namespace skript_marker;
  // An open position has to be an error: a plain false would let the caller drop the row while the
  // bot still trades.
  if (out.exit_code == kPositionOffen.exit_code)
    return std::unexpected(fmt::format(
        "„{}“ hat noch eine offene Position. Bitte zuerst im Tab „Bots“ mit „⏹ Stop“ schließen, dann entfernen. Auf "
        "dem Server hat sich nichts geändert.",
        name));
  if (fertig(out.stdout, out.exit_code)) return true;
  if (out.exit_code == 0 && hat_marker(out.stdout, kNichtVonDerApp)) return false;
  return std::unexpected(fmt::format("Entfernen auf dem Server gescheitert (Code {}).", out.exit_code));
}

std::expected<void, std::string> bot_aktualisieren(App& app, AppState& state, std::int64_t id,
                                                   server_skripte::SkriptLaeufer& laeufer) {
  auto bot = bot_zeile_lesen(state, id);
  if (!bot) return std::unexpected(bot.error());
  // No fallback here, unlike in bot_entfernen: without a server there is nothing to update.
  auto host = server_zugang::validated_server_host();
  if (!host) return std::unexpected(host.error());
  const auto slug = server_skripte::bot_adresse_zerlegen(bot->base_url, *host);
  if (!slug)
    return std::unexpected(fmt::format(
        "„{}“ liegt nicht auf dem Server dieser App — er lässt sich hier nicht aktualisieren.", bot->name));
  auto skript = server_skripte::aktualisierungsskript_bauen(*slug);
  if (!skript) return std::unexpected(skript.error());

  auto out = laeufer.ausfuehren(*skript, server_skripte::kLimitInstallUpdate);
  // Folds both kinds of failure into one result, a run that never produced output and output
  // judged as failed, so either is logged as "bot_update_failed".
  std::expected<void, std::string> antwort =
      out ? aktualisierung_auswerten(bot->name, *out) : std::unexpected(out.error());
  if (antwort)
    eintragen(state, "bot_updated", {{"name", bot->name}});
  else
    eintragen(state, "bot_update_failed", {{"name", bot->name}, {"error", antwort.error()}});
  // Tests out and not antwort, so the output of a failed update can still change the setting.
  if (out) {
    if (const auto waechter = config::waechter_marker(out->stdout))
      config::set_setting_flag(app, config::kWaechterAktiv, waechter);
  }
  return antwort;
}

std::expected<bool, std::string> bot_entfernen(App&, AppState& state, std::int64_t id,
                                               server_skripte::SkriptLaeufer& laeufer) {
  auto bot = bot_zeile_lesen(state, id);
  if (!bot) return std::unexpected(bot.error());

  // Without a stored server, or for a bot that lives elsewhere, only the row goes.
  std::optional<std::string> slug;
  if (auto host = server_zugang::validated_server_host())
    slug = server_skripte::bot_adresse_zerlegen(bot->base_url, *host);

  // Stays false when no script runs and when the script reports a folder that is not the app's.
  bool vom_server = false;
  if (slug) {
    auto skript = server_skripte::entfernungsskript_bauen(*slug);
    if (!skript) return std::unexpected(skript.error());
    auto out = laeufer.ausfuehren(*skript, server_skripte::kLimitZugangEntfernenPanel);
    auto teil = out ? entfernung_auswerten(bot->name, *out)
                    : std::unexpected(fmt::format("{} Der Bot ist noch nicht entfernt.", out.error()));
    // Tests for an error, not for the value: a teil holding false passes and the row is still
    // deleted.
    if (!teil) {
      eintragen(state, "bot_remove_failed", {{"name", bot->name}, {"error", teil.error()}});
      return std::unexpected(teil.error());
    }
    vom_server = *teil;
  }

  // The row goes last because its address is what yields the slug; deleted earlier, a failed
  // removal could not be tried again.
  if (auto removed = bot_registry::remove_bot(state, id); !removed) return std::unexpected(removed.error());
  log::get(kLogTarget)->info("Bot {} entfernt (vom Server: {})", bot->name, vom_server);
  return vom_server;
}

}  // namespace korvex::bot_einrichtung
