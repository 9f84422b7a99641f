#pragma once
// Optimisation runs on the scan service: the start command, the tracking task
// of each job with its closing step, the resume command, and the two
// questions about the service itself (ready? last job?).
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "modules/engine/optimization_progress.hpp"
#include "modules/scan_dienst/auftrag.hpp"
#include "modules/scan_dienst/lauf_verfolgen.hpp"

namespace korvex {
class App;
}

namespace korvex::optuna_optimizer {

inline constexpr std::string_view kEreignis = "optuna-progress";
inline constexpr std::chrono::seconds kStartLimit{30};
inline constexpr std::chrono::seconds kLetzterLimit{20};
inline constexpr std::string_view kKeinLauf = "Korvex·Scan hat keinen Lauf angelegt.";
inline constexpr std::string_view kBereit = "Korvex·Scan rechnet auf dem Server von Korvex·Core und ist bereit.";

// Where the service is, how jobs are followed, and the clock (UTC seconds)
// that dates an order.
struct OptunaSettings {
  scan_dienst::Verfolgung verfolgung;
  std::function<std::int64_t()> now_s = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };

  // This process's scan address, the 3 s pause and the process's job table.
  static OptunaSettings of_process();
};

// What the tracking task of one job writes at its end.
struct Begleitung {
  std::string job_id;
  std::uint32_t default_total = 0;
  // The activity entry's symbol; none after a resume: `summary`.`asset` of
  // the result document then.
  std::optional<std::string> symbol;
  std::uint32_t count = 0;
  bool use_mtf = false;
};

// Checks, sends the order to /start, registers the accepted job, starts its
// tracking and answers its id. Blocks on the service.
std::expected<std::string, std::string> optuna_start_optimization(App& app, const OptunaSettings& settings,
                                                                   const scan_dienst::OptunaConfig& config);

// The tracking task: follows the job to its end, then closes it. Returns at once.
void lauf_begleiten(App& app, const OptunaSettings& settings, Begleitung begleitung);

// The closing step: the job failed or done in the table, for a result the
// activity entry (skipped when the database lock is broken), and the last
// event with the record the table then holds.
void lauf_abschliessen(App& app, const OptunaSettings& settings, const Begleitung& begleitung,
                       scan_dienst::LaufEnde ende);

// The record of a job this process follows; an unknown well-formed id is
// registered and followed, by exactly one caller even when several ask at once.
std::expected<engine::OptimizationProgress, std::string> optuna_wiederaufnehmen(App& app,
                                                                                const OptunaSettings& settings,
                                                                                const std::string& job_id);

struct EngineStatus {
  bool ready = false;
  std::string message;
};
// {python, script, optuna_version, required, vendor, ready, message}.
void to_json(nlohmann::ordered_json& json, const EngineStatus& status);

// Whether /letzter answers; writes the set-up flag `engine_bereit`.
EngineStatus optuna_engine_status(App& app, const OptunaSettings& settings);

// The service's /letzter reply, unchanged.
std::expected<nlohmann::ordered_json, std::string> scan_letzter(const OptunaSettings& settings);

}  // namespace korvex::optuna_optimizer
