/*
 * Tells whether the scan service can be used by asking it for its latest scan. Only the success of
 * the request counts, not the content of the reply; a failure's text becomes the status message.
 * The outcome is also stored as a settings flag.
 */
#include "app/json_members.hpp"
#include "config/setup_flags.hpp"
#include "modules/optuna_optimizer/optuna_optimizer.hpp"
#include "modules/scan_dienst/scan_dienst.hpp"

namespace korvex::optuna_optimizer {

void to_json(nlohmann::ordered_json& json, const EngineStatus& s) {
  // The fields before `ready` told of a local engine once; a remote service has none.
  JsonMembers(json, 7)
      .add("python", nullptr)
      .add("script", nullptr)
      .add("optuna_version", nullptr)
      .add("required", "")
      .add("vendor", nullptr)
      .add("ready", s.ready)
      .add("message", s.message);
}

std::expected<nlohmann::ordered_json, std::string> scan_letzter(const OptunaSettings& settings) {
  return scan_dienst::scan_dienst_anfrage(settings.verfolgung.scan_basis, "/letzter",
                                          nlohmann::ordered_json::object(), kLetzterLimit);
}

EngineStatus optuna_engine_status(App& app, const OptunaSettings& settings) {
  auto reply = scan_letzter(settings);
  EngineStatus status{.ready = reply.has_value(), .message = reply ? std::string(kBereit) : reply.error()};
  // Written after each check, whatever its outcome, so a failed request also clears a flag that an
  // earlier success had set.
  config::set_setting_flag(app, config::kEngineBereit, status.ready);
  return status;
}

}  // namespace korvex::optuna_optimizer
