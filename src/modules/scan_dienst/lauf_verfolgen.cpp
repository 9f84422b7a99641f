/*
 * Follows one job of the scan service as a chain of short steps on the worker pool: ask /stand,
 * store and emit the progress, set a timer, ask again. The closure of the queued step or the armed
 * timer owns the follower, so it goes away by itself once a step ends without arranging another. A
 * step sets the timer as its last act, so two steps don't work on the failure count at once and it
 * needs no lock.
 */
#include "modules/scan_dienst/lauf_verfolgen.hpp"

#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>

#include <memory>

#include "app/app.hpp"
#include "app/logging.hpp"
#include "modules/scan_dienst/scan_dienst.hpp"

namespace korvex::scan_dienst {
namespace {

using Json = nlohmann::ordered_json;

// Null both for a missing member and for a value that is no object. The pointer is good only as
// long as `object` lives.
const Json* feld(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto at = object.find(name);
  return at == object.end() ? nullptr : &*at;
}

// A negative number, a fraction form such as 3.0, a string or a null pointer gives nullopt, which
// callers replace by their default.
std::optional<std::uint64_t> ganze_zahl(const Json* value) {
  if (value && value->is_number_unsigned()) return value->get<std::uint64_t>();
  return std::nullopt;
}

class Lauf : public std::enable_shared_from_this<Lauf> {
 public:
  Lauf(App& app, Verfolgung verfolgung, std::string job_id, std::string event_name, std::uint32_t default_total,
       std::function<void(LaufEnde)> am_ende)
      : app_(app),
        verfolgung_(std::move(verfolgung)),
        job_id_(std::move(job_id)),
        event_name_(std::move(event_name)),
        default_total_(default_total),
        am_ende_(std::move(am_ende)) {}

  // shared_from_this needs an owning shared_ptr, so this cannot be called from the constructor.
  void naechster_durchgang() {
    app_.runtime().spawn([self = shared_from_this()] {
      try {
        self->durchgang();
      } catch (const std::exception& e) {
        // Only a broken job table gets here; the job can no longer be followed.
        log::get(kLogTarget)->warn("Scan-Lauf {} nicht mehr verfolgt: {}", self->job_id_, e.what());
      }
    });
  }

 private:
  Json lauf_body() const { return Json{{"lauf", job_id_}}; }

  // One poll. A path that returns has either reported the outcome through enden or set the timer
  // for the next poll, not both; doing both would report twice.
  void durchgang() {
    // Asked before the poll, so a stop made during the pause ends the job whatever the service
    // would say.
    if (verfolgung_.tabelle->job_gestoppt(job_id_)) {
      (void)scan_dienst_anfrage(verfolgung_.scan_basis, "/abbrechen", lauf_body(), kAbbrechenLimit);
      return enden(std::unexpected(std::string(kAbgebrochen)));
    }
    auto stand = scan_dienst_anfrage(verfolgung_.scan_basis, "/stand", lauf_body(), kStandLimit);
    if (!stand) {
      // Counts failures in a row: with a limit of 60, the 59th still leads to a pause and the 60th
      // ends the job with its own error text.
      if (++fehlversuche_ >= kFehlversucheBisAbbruch) return enden(std::unexpected(std::move(stand.error())));
      return pause();
    }
    fehlversuche_ = 0;
    const Json* status = feld(*stand, "status");
    const std::string text = status && status->is_string() ? status->get<std::string>() : std::string();
    if (text == "fertig") {
      auto ergebnis = scan_dienst_anfrage(verfolgung_.scan_basis, "/ergebnis", lauf_body(), kErgebnisLimit);
      if (!ergebnis) return enden(std::unexpected(std::move(ergebnis.error())));
      const Json* dokument = feld(*ergebnis, "ergebnis");
      // A missing `ergebnis` still counts as success and arrives as JSON null, so the receiver
      // must expect null.
      return enden(dokument ? *dokument : Json(nullptr));
    }
    if (text == "fehler") {
      const Json* fehler = feld(*stand, "fehler");
      return enden(std::unexpected(fehler && fehler->is_string() ? fehler->get<std::string>()
                                                                 : std::string(kGescheitert)));
    }
    if (text == "abgebrochen") return enden(std::unexpected(std::string(kAbgebrochen)));

    const auto gespeichert =
        verfolgung_.tabelle->job_fortschritt_setzen(job_id_, fortschritt_lesen(job_id_, *stand, default_total_));
    // A job stopped meanwhile says so in its last event, not in this one.
    if (gespeichert && gespeichert->status == engine::kRunning) (void)app_.emit(event_name_, Json(*gespeichert));
    pause();
  }

  // The handler captures the timer because destroying it on return would cancel the wait.
  void pause() {
    auto timer = std::make_shared<boost::asio::steady_timer>(app_.runtime().timers(), verfolgung_.pause);
    timer->async_wait([self = shared_from_this(), timer](const boost::system::error_code& ec) {
      if (!ec) self->naechster_durchgang();
    });
  }

  void enden(LaufEnde ende) { am_ende_(std::move(ende)); }

  App& app_;
  Verfolgung verfolgung_;
  std::string job_id_;
  std::string event_name_;
  std::uint32_t default_total_;
  std::function<void(LaufEnde)> am_ende_;
  int fehlversuche_ = 0;
};

}  // namespace

engine::OptimizationProgress fortschritt_lesen(const std::string& job_id, const Json& reply,
                                               std::uint32_t default_total) {
  // Static, so the reference below binds to something lasting; lookups in it find nothing and
  // yield the defaults.
  static const Json kLeer = Json::object();
  const Json* gefunden = feld(reply, "fortschritt");
  const Json& fortschritt = gefunden && gefunden->is_object() ? *gefunden : kLeer;
  const std::uint64_t platz = ganze_zahl(feld(reply, "platz")).value_or(0);

  engine::OptimizationProgress p;
  p.job_id = job_id;
  const Json* status = feld(reply, "status");
  const Json* stage = feld(fortschritt, "stage");
  // Waiting wins over a stage text: `platz` 3 gives "wartet:3", an unreadable one "wartet:0".
  if (status && status->is_string() && status->get_ref<const std::string&>() == "wartet")
    p.stage = fmt::format("wartet:{}", platz);
  else if (stage && stage->is_string())
    p.stage = stage->get<std::string>();
  else
    p.stage = "start";
  p.current = static_cast<std::uint32_t>(ganze_zahl(feld(fortschritt, "current")).value_or(0));
  const std::uint64_t total = ganze_zahl(feld(fortschritt, "total")).value_or(0);
  // Zero counts as unknown: total 0 with a default of 30000 gives 30000.
  p.total = total != 0 ? static_cast<std::uint32_t>(total) : default_total;
  const Json* percent = feld(fortschritt, "percent");
  p.percent = percent && percent->is_number() ? percent->get<float>() : 0.0f;
  const Json* best = feld(fortschritt, "best_holdout_pf");
  if (best && best->is_number()) p.best_holdout_pf = best->get<double>();
  p.status = engine::kRunning;
  return p;
}

void scan_lauf_verfolgen(App& app, const Verfolgung& verfolgung, std::string job_id, std::string event_name,
                         std::uint32_t default_total, std::function<void(LaufEnde)> am_ende) {
  std::make_shared<Lauf>(app, verfolgung, std::move(job_id), std::move(event_name), default_total,
                         std::move(am_ende))
      ->naechster_durchgang();
}

}  // namespace korvex::scan_dienst
