#pragma once
// The browser control panel on the trader's server as the application sees
// it: the set-up command (one script run), where the panel is, whether and
// for whom it is set up, and opening it in the default browser. The panel
// password is never stored by the application.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "config/setup_flags.hpp"
#include "modules/server_skripte/skript_laeufer.hpp"

namespace korvex::web_panel {

inline constexpr std::string_view kEingerichtet = config::kWebPanelEingerichtet;
inline constexpr std::string_view kBenutzer = "web_panel_benutzer";
inline constexpr std::string_view kKeineVpsAdresse = "Keine VPS-Adresse hinterlegt. Bots → VPS-Verbindung.";
inline constexpr std::string_view kNeuerNameOhnePasswort =
    "Für einen neuen Benutzernamen bitte auch ein neues Passwort eintragen.";

struct WebPanelStand {
  bool eingerichtet = false;
  std::string benutzer;
  std::optional<std::string> adresse;

  bool operator==(const WebPanelStand&) const = default;
};

// {"eingerichtet", "benutzer", "adresse"}, in this order; no address is null.
void to_json(nlohmann::ordered_json& json, const WebPanelStand& stand);

// "https://HOST/panel/".
std::string panel_adresse(std::string_view host);

// The command: the panel script for the stored server (120 s). A name other
// than the stored one needs a new password (the kept password file would
// still name the old user). Errors before the run leave no entry and no
// setting; after it "panel_ok" or "panel_failed".
std::expected<WebPanelStand, std::string> web_panel_einrichten(AppState& state, server_skripte::SkriptLaeufer& laeufer,
                                                               std::string_view benutzer,
                                                               const std::optional<std::string>& passwort);

// Never fails: no valid server host gives no address.
WebPanelStand web_panel_stand(AppState& state);

// `vps_base_url`, else scheme and host of the first registered bot, with
// "/panel/"; none when neither gives a base.
std::optional<std::string> get_control_panel_url(AppState& state);

// The address in the default browser, or "Keine VPS-Adresse hinterlegt. …".
std::expected<void, std::string> open_control_panel(AppState& state);

}  // namespace korvex::web_panel
