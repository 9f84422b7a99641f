/*
 * Runs the panel set-up on the server, records how it ended, and answers where the panel is and
 * for whom it was set up. web_panel_einrichten leads from the stored host through the script to
 * the activity log and the settings, which web_panel_stand reads back later. The helpers take the
 * database lock for one access at a time, so it is not held during the script run.
 * get_control_panel_url starts from the bots' address instead of the server host, so its result
 * can differ from the address in WebPanelStand.
 */
#include "modules/web_panel/web_panel.hpp"

#include <fmt/format.h>

#include "app/logging.hpp"
#include "config/settings.hpp"
#include "db/activity_log.hpp"
#include "modules/bot_registry/bot_registry.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/server_skripte/server_skripte.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "modules/skript_marker/skript_marker.hpp"
#include "modules/web_panel/panel_skript.hpp"
#include "platform/open_url.hpp"
#include "platform/utf8_text.hpp"

namespace korvex::web_panel {
namespace {

constexpr std::string_view kLogTarget = "korvex_core_lib::modules::web_panel";

// The stored value; none when missing, unreadable or the lock is broken.
std::optional<std::string> einstellung(AppState& state, std::string_view key) {
  auto db = state.db.lock();
  if (!db) return std::nullopt;
  auto wert = config::read_setting(**db, key);
  if (!wert || !*wert) return std::nullopt;
  return **wert;
}

// A broken lock or failed write is dropped: the server is already set up by then, and the command
// still reports success.
void einstellen(AppState& state, std::string_view key, std::string_view wert) {
  if (auto db = state.db.lock()) (void)config::write_setting(**db, key, wert);
}

void eintragen(AppState& state, std::string_view key, const nlohmann::ordered_json& parameter) {
  if (auto db = state.db.lock()) db::log_activity(**db, "bot", key, parameter);
}

// Scheme and host of the first registered bot's address.
std::optional<std::string> erster_bot_basis(AppState& state) {
  // The address is copied out, so the lock can be released before the text is taken apart.
  std::optional<std::string> url;
  {
    auto db = state.db.lock();
    if (!db) return std::nullopt;
    auto bots = bot_registry::list_bots(**db, false);
    if (!bots || bots->empty()) return std::nullopt;
    url = bots->front().base_url;
  }
  const std::string_view text = platform::trim_white_space(*url);
  const auto trenner = text.find("://");
  if (trenner == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(trenner + 3);
  return fmt::format("{}://{}", text.substr(0, trenner), rest.substr(0, rest.find('/')));
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const WebPanelStand& stand) {
  json = nlohmann::ordered_json::object();
  json["eingerichtet"] = stand.eingerichtet;
  json["benutzer"] = stand.benutzer;
  // Both branches are wrapped in the JSON type because the conditional operator needs a common
  // one.
  json["adresse"] = stand.adresse ? nlohmann::ordered_json(*stand.adresse) : nlohmann::ordered_json(nullptr);
}

std::string panel_adresse(std::string_view host) { return fmt::format("https://{}/panel/", host); }

std::expected<WebPanelStand, std::string> web_panel_einrichten(AppState& state, server_skripte::SkriptLaeufer& laeufer,
                                                               std::string_view benutzer,
                                                               const std::optional<std::string>& passwort) {
  const auto host = server_zugang::validated_server_host();
  if (!host) return std::unexpected(host.error());
  const std::string name(platform::trim_white_space(benutzer));
  std::optional<std::string> neues_passwort;
  if (passwort) {
    const std::string_view getrimmt = platform::trim_white_space(*passwort);
    // A password of blanks alone counts as none, so the server's password file is kept.
    if (!getrimmt.empty()) neues_passwort = std::string(getrimmt);
  }
  const std::string sprache = einstellung(state, "language").value_or("de");
  // Built before the name is compared with the stored one, so an invalid name or password is
  // reported with its own rule text first.
  const auto skript = panelskript_bauen(name, neues_passwort, sprache);
  if (!skript) return std::unexpected(skript.error());
  // The kept password file names the user it was made for.
  if (!neues_passwort) {
    const auto gespeichert = einstellung(state, kBenutzer);
    // With "admin" stored, "trader" without a password is refused. When no name is stored there is
    // nothing to compare, and the script itself checks that a password file exists.
    if (gespeichert && !gespeichert->empty() && *gespeichert != name)
      return std::unexpected(std::string(kNeuerNameOhnePasswort));
  }

  const auto out = laeufer.ausfuehren(*skript, server_skripte::kLimitZugangEntfernenPanel);
  // When the runner itself reports an error there is no script output to interpret, so its text is
  // returned without an activity entry.
  if (!out) return std::unexpected(out.error());

  const std::string adresse = panel_adresse(*host);
  // The run counts as finished only by the judgement of output and exit code together.
  if (!skript_marker::fertig(out->stdout, out->exit_code)) {
    const std::string fehler = panel_fehlertext(out->exit_code, out->stdout);
    // The settings are left alone here, so after a failed repeat web_panel_stand still shows the
    // earlier set-up.
    eintragen(state, "panel_failed", {{"error", fehler}});
    log::get(kLogTarget)->warn("Control Panel nicht eingerichtet: {}", fehler);
    return std::unexpected(fehler);
  }
  eintragen(state, "panel_ok", {{"url", adresse}, {"user", name}});
  // web_panel_stand compares with exactly "ja". The name is stored only after a successful run,
  // because the check for a kept password relies on it matching the server's file.
  einstellen(state, kEingerichtet, "ja");
  einstellen(state, kBenutzer, name);
  log::get(kLogTarget)->info("Control Panel eingerichtet: {}", adresse);
  return WebPanelStand{.eingerichtet = true, .benutzer = name, .adresse = adresse};
}

WebPanelStand web_panel_stand(AppState& state) {
  WebPanelStand stand;
  if (const auto host = server_zugang::validated_server_host()) stand.adresse = panel_adresse(*host);
  // A missing or unreadable setting is an empty optional, which never equals "ja", so it reads as
  // not set up.
  stand.eingerichtet = einstellung(state, kEingerichtet) == "ja";
  stand.benutzer = einstellung(state, kBenutzer).value_or("");
  return stand;
}

std::optional<std::string> get_control_panel_url(AppState& state) {
  std::optional<std::string> basis;
  // An unreadable store and a missing entry both lead to the first bot. A stored but empty address
  // does not: it is taken and ends in no URL below.
  if (auto gespeichert = credential_store::read_credential("vps_base_url"); gespeichert && *gespeichert)
    basis = **gespeichert;
  else
    basis = erster_bot_basis(state);
  if (!basis) return std::nullopt;
  // Trimming keeps the result from containing "//panel/".
  const std::string ohne = bot_registry::trim_trailing_slashes(*basis);
  if (ohne.empty()) return std::nullopt;
  return ohne + "/panel/";
}

std::expected<void, std::string> open_control_panel(AppState& state) {
  const auto adresse = get_control_panel_url(state);
  if (!adresse) return std::unexpected(std::string(kKeineVpsAdresse));
  return platform::open_in_browser(*adresse);
}

}  // namespace korvex::web_panel
