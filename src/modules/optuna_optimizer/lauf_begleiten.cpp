/*
 * Follows a scan job to its end and records the outcome. A fresh start and a resume both go
 * through `lauf_begleiten`, which hands the tracker a callback that runs `lauf_abschliessen`. That
 * step writes the job table first and emits the event last, because the event carries the record
 * read back from the table.
 */
#include "modules/optuna_optimizer/optuna_optimizer.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "db/activity_log.hpp"
#include "modules/engine/job_tabelle.hpp"
#include "modules/scan_dienst/scan_dienst.hpp"

namespace korvex::optuna_optimizer {
namespace {

using Json = nlohmann::ordered_json;

// The pointer leads into `object` itself, so it holds only as long as that document is neither
// changed nor moved.
const Json* unter(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto at = object.find(name);
  return at == object.end() ? nullptr : &*at;
}

}  // namespace

void lauf_begleiten(App& app, const OptunaSettings& settings, Begleitung begleitung) {
  // Copied out before the lambda takes `begleitung` by move: call arguments are evaluated in no
  // fixed order, so reading the fields inside the call could meet a moved-from value.
  const auto job_id = begleitung.job_id;
  const auto total = begleitung.default_total;
  // The callback owns copies of the settings and the job's data, as it may run after this function
  // has returned; `app` is held by reference and must outlive the job.
  scan_dienst::scan_lauf_verfolgen(
      app, settings.verfolgung, job_id, std::string(kEreignis), total,
      [&app, settings, begleitung = std::move(begleitung)](scan_dienst::LaufEnde ende) {
        lauf_abschliessen(app, settings, begleitung, std::move(ende));
      });
}

void lauf_abschliessen(App& app, const OptunaSettings& settings, const Begleitung& b, scan_dienst::LaufEnde ende) {
  auto& tabelle = *settings.verfolgung.tabelle;
  if (!ende) {
    tabelle.job_gescheitert(b.job_id, ende.error());
  } else {
    Json dokument = std::move(*ende);
    // Guarded because `operator[]` with a text key throws on an array or a plain value.
    if (dokument.is_object()) dokument["use_mtf"] = b.use_mtf;
    const Json* summary = unter(dokument, "summary");
    const Json* pf = summary ? unter(*summary, "pf_holdout") : nullptr;
    const std::optional<double> best = pf && pf->is_number() ? std::optional<double>(pf->get<double>()) : std::nullopt;
    const Json* accepted_at = unter(dokument, "accepted");
    // Only a JSON true counts: 1, "true" or a missing member is logged as scan_done_fail.
    const bool accepted = accepted_at && accepted_at->is_boolean() && accepted_at->get<bool>();
    std::string symbol;
    if (b.symbol) {
      symbol = *b.symbol;
    } else if (const Json* asset = summary ? unter(*summary, "asset") : nullptr; asset && asset->is_string()) {
      symbol = asset->get<std::string>();
    }
    // The document is moved away here, so `best`, `accepted` and `symbol` had to be copied out of
    // it before; `summary` and the other pointers must not be used from here on.
    tabelle.job_fertig(b.job_id, best, std::move(dokument));

    if (auto state = app.state()) {
      // A broken lock only costs the entry; the table and the last event still follow.
      if (auto db = state->db.lock()) {
        Json parameter = Json::object();
        parameter["symbol"] = symbol;
        parameter["count"] = b.count;
        db::log_activity(**db, "optimization", accepted ? "scan_done_ok" : "scan_done_fail", parameter);
      }
    }
  }
  if (auto record = tabelle.job_fortschritt(b.job_id)) (void)app.emit(kEreignis, Json(*record));
}

std::expected<engine::OptimizationProgress, std::string> optuna_wiederaufnehmen(App& app,
                                                                                const OptunaSettings& settings,
                                                                                const std::string& job_id) {
  auto& tabelle = *settings.verfolgung.tabelle;
  if (auto known = tabelle.job_fortschritt(job_id)) return *known;
  if (!scan_dienst::lauf_id_pruefen(job_id)) return std::unexpected(engine::unbekannter_lauf(job_id));
  // Checking and registering in one step: of two resumes at once only one follows the job.
  auto [record, eingetragen] = tabelle.job_eintragen_falls_neu("start", job_id, 0);
  // False when another caller registered the id after the lookup above; that caller's tracking
  // then serves both.
  if (eingetragen)
    lauf_begleiten(app, settings, Begleitung{.job_id = job_id, .default_total = 0, .symbol = std::nullopt, .count = 0,
                                             .use_mtf = false});
  return record;
}

}  // namespace korvex::optuna_optimizer
