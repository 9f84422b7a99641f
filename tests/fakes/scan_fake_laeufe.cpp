// The optimisation-job paths of the fake scan service: /start hands out job
// ids, /stand answers each job from its script (with delays, refusals and
// held replies), /ergebnis, /abbrechen and /letzter answer as the service
// does, and every request is counted per job.
#include <fmt/format.h>

#include "fakes/scan_fake.hpp"

namespace korvex::test {

using Json = nlohmann::ordered_json;

// State shared by the handlers and the test's thread, guarded throughout by `mutex`. Each handler
// owns a shared_ptr to it, so a reply still held when the fake is destroyed keeps the state alive.
// A held /stand handler keeps a reference to its Job while the wait gives up the lock; this works
// because std::map insertions leave references valid and no job is ever erased.
struct FakeScanService::Laeufe {
  mutable std::mutex mutex;
  std::condition_variable freigabe;
  // Counts releases. A held reply waits for this number to change, so one release frees all
  // replies held at that moment and none that arrive later.
  unsigned long freigaben = 0;
  bool stopping = false;
  std::size_t gehalten = 0;
  unsigned vergeben = 0;
  std::optional<FakeReply> start;
  std::optional<FakeReply> letzter;
  struct Job {
    std::vector<Stand> schritte;
    // Index of the step for the next /stand request. It stops at the last step, which then
    // repeats: three steps are answered as 0, 1, 2, 2, 2.
    std::size_t naechster = 0;
    std::optional<FakeReply> ergebnis;
    std::size_t stand = 0, ergebnis_zahl = 0, abbrechen = 0;
    std::vector<std::chrono::steady_clock::time_point> antworten;
  };
  std::map<std::string, Job> jobs;
};

namespace {

// Parses without exceptions: a body that is not JSON, not an object or has no string `lauf` gives
// an empty id. Such requests are still answered and are counted under the job with the empty name.
std::string lauf_aus(const LoggedRequest& request) {
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_object() && body.contains("lauf") && body["lauf"].is_string()) return body["lauf"].get<std::string>();
  return {};
}

// Puts "ok" first and the members after it in their given order, which ordered_json keeps in the
// dumped text.
FakeReply ok_mit(Json members) {
  Json reply{{"ok", true}};
  for (auto& [key, value] : members.items()) reply[key] = value;
  return FakeReply::json(reply.dump());
}

}  // namespace

// "s" and the number as 24 hex digits with leading zeros, 25 characters in all: 26 ends in "1a".
std::string FakeScanService::lauf_id(unsigned n) { return fmt::format("s{:024x}", n); }

FakeScanService::Stand FakeScanService::Stand::wartet(unsigned platz) {
  return {ok_mit({{"status", "wartet"}, {"platz", platz}})};
}
FakeScanService::Stand FakeScanService::Stand::laeuft(const Json& fortschritt) {
  return {ok_mit({{"status", "laeuft"}, {"fortschritt", fortschritt}})};
}
FakeScanService::Stand FakeScanService::Stand::ohne_fortschritt() { return {ok_mit({{"status", "laeuft"}})}; }
FakeScanService::Stand FakeScanService::Stand::fertig() { return {ok_mit({{"status", "fertig"}})}; }
// Without a text the "fehler" member is left out altogether, so a test can also script a failure
// that gives no reason.
FakeScanService::Stand FakeScanService::Stand::fehler(std::optional<Json> text) {
  Json members{{"status", "fehler"}};
  if (text) members["fehler"] = *text;
  return {ok_mit(members)};
}
FakeScanService::Stand FakeScanService::Stand::abgebrochen() { return {ok_mit({{"status", "abgebrochen"}})}; }
FakeScanService::Stand FakeScanService::Stand::abgelehnt(const std::string& text) { return {refused(text)}; }
FakeScanService::Stand FakeScanService::Stand::antwort(FakeReply reply) { return {std::move(reply)}; }

// Creates the state and registers the handlers that capture it. It has to run before any script or
// reply is set, since a later call would replace the state and drop what was stored.
void FakeScanService::laeufe_bedienen() {
  laeufe_ = std::make_shared<Laeufe>();
  serve("POST", kStartPath, [l = laeufe_](const LoggedRequest&) {
    std::lock_guard lock(l->mutex);
    // A scripted reply uses up no id: `vergeben` moves on only when the fake answers by itself,
    // the first such job being number 1.
    if (l->start) return *l->start;
    return ok_mit({{"lauf", lauf_id(++l->vergeben)}, {"platz", 0}});
  });
  serve("POST", kStandPath, [l = laeufe_](const LoggedRequest& request) {
    std::unique_lock lock(l->mutex);
    // operator[] creates an unknown job on first use, so a job needs no /start and no script
    // before it is polled.
    auto& job = l->jobs[lauf_aus(request)];
    // Counted before any waiting, so a held request already shows in stand_zahl.
    ++job.stand;
    // Copied, because the script may be replaced while this reply is held. A job without a script
    // is running without progress.
    Stand schritt = job.schritte.empty() ? Stand::ohne_fortschritt() : job.schritte[job.naechster];
    if (job.naechster + 1 < job.schritte.size()) ++job.naechster;
    if (schritt.gehalten) {
      ++l->gehalten;
      const auto generation = l->freigaben;
      // The lock is free during the wait, so other requests and freigeben can proceed. The
      // predicate compares with the count read on arrival: a request arriving at 2 goes on at 3.
      // After 60 seconds it answers anyway, so a forgotten release cannot block the handler for
      // good.
      l->freigabe.wait_for(lock, std::chrono::seconds(60), [&] { return l->stopping || l->freigaben != generation; });
      --l->gehalten;
    }
    // The moment the reply is due, not when the request came: time spent held is included and the
    // scripted delay is added on top.
    job.antworten.push_back(std::chrono::steady_clock::now() + schritt.reply.delay);
    return schritt.reply;
  });
  serve("POST", kErgebnisPath, [l = laeufe_](const LoggedRequest& request) {
    std::lock_guard lock(l->mutex);
    auto& job = l->jobs[lauf_aus(request)];
    ++job.ergebnis_zahl;
    if (job.ergebnis) return *job.ergebnis;
    return ok_mit({{"ergebnis", Json::parse(R"({"accepted":true,"summary":{"asset":"SOL","pf_holdout":1.8}})")}});
  });
  serve("POST", kAbbrechenPath, [l = laeufe_](const LoggedRequest& request) {
    std::lock_guard lock(l->mutex);
    ++l->jobs[lauf_aus(request)].abbrechen;
    return ok_only();
  });
  serve("POST", kLetzterPath, [l = laeufe_](const LoggedRequest&) {
    std::lock_guard lock(l->mutex);
    if (l->letzter) return *l->letzter;
    return FakeReply::json(R"({"ok":true,"lauf":null})");
  });

  // Page tests run the fake as a program of its own and script it here:
  // PUT /_stand {"lauf", "schritte": [/stand reply bodies]}, PUT /_letzter
  // with the /letzter reply body, PUT /_ergebnis {"lauf", "ergebnis"} with the
  // job's result record.
  serve("PUT", kStandControlPath, [l = laeufe_](const LoggedRequest& request) {
    // Parsed and checked before the lock is taken, so a malformed body gets its 400 and leaves the
    // existing script as it was.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("lauf") || !body["lauf"].is_string() || !body.contains("schritte") ||
        !body["schritte"].is_array())
      return FakeReply::text(400, "lauf or schritte missing");
    std::vector<Stand> schritte;
    for (const auto& schritt : body["schritte"]) schritte.push_back(Stand::antwort(FakeReply::json(schritt.dump())));
    std::lock_guard lock(l->mutex);
    auto& job = l->jobs[body["lauf"].get<std::string>()];
    job.schritte = std::move(schritte);
    // A new script starts at its first step. The job's counters and reply times are kept.
    job.naechster = 0;
    return FakeReply::json("{}");
  });
  serve("PUT", kLetzterControlPath, [l = laeufe_](const LoggedRequest& request) {
    std::lock_guard lock(l->mutex);
    // Stored as it came, without parsing, so a page test can also have a malformed /letzter reply
    // served.
    l->letzter = FakeReply::json(request.body);
    return FakeReply::json("{}");
  });
  serve("PUT", kErgebnisControlPath, [l = laeufe_](const LoggedRequest& request) {
    const auto body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("lauf") || !body["lauf"].is_string() || !body.contains("ergebnis"))
      return FakeReply::text(400, "lauf or ergebnis missing");
    std::lock_guard lock(l->mutex);
    l->jobs[body["lauf"].get<std::string>()].ergebnis = ok_mit({{"ergebnis", body["ergebnis"]}});
    return FakeReply::json("{}");
  });
}

// Wakes the held /stand handlers, which would otherwise sit out the rest of their 60 seconds. The
// flag is set under the mutex so that a handler about to wait cannot miss it.
FakeScanService::~FakeScanService() {
  {
    std::lock_guard lock(laeufe_->mutex);
    laeufe_->stopping = true;
  }
  laeufe_->freigabe.notify_all();
}

void FakeScanService::set_start_reply(FakeReply reply) {
  std::lock_guard lock(laeufe_->mutex);
  laeufe_->start = std::move(reply);
}

// Filters the request log, so bodies answered by a scripted start reply are included as well.
std::vector<std::string> FakeScanService::start_bodies() const {
  std::vector<std::string> bodies;
  for (const auto& request : requests())
    if (request.path == kStartPath) bodies.push_back(request.body);
  return bodies;
}

void FakeScanService::stand_skript(const std::string& lauf, std::vector<Stand> schritte) {
  std::lock_guard lock(laeufe_->mutex);
  auto& job = laeufe_->jobs[lauf];
  job.schritte = std::move(schritte);
  job.naechster = 0;
}

void FakeScanService::set_ergebnis(const std::string& lauf, FakeReply reply) {
  std::lock_guard lock(laeufe_->mutex);
  laeufe_->jobs[lauf].ergebnis = std::move(reply);
}

void FakeScanService::set_letzter_reply(FakeReply reply) {
  std::lock_guard lock(laeufe_->mutex);
  laeufe_->letzter = std::move(reply);
}

void FakeScanService::freigeben() {
  {
    std::lock_guard lock(laeufe_->mutex);
    ++laeufe_->freigaben;
  }
  laeufe_->freigabe.notify_all();
}

// Replies held right now. A test can wait for this to rise before it calls freigeben; a release
// that comes too early frees nothing.
std::size_t FakeScanService::gehaltene() const {
  std::lock_guard lock(laeufe_->mutex);
  return laeufe_->gehalten;
}

// Defines one const counter getter per use. It looks up with find, so asking about a job that was
// never polled gives 0 and does not create it.
#define KORVEX_ZAEHLER(name, feld)                                     \
  std::size_t FakeScanService::name(const std::string& lauf) const {  \
    std::lock_guard lock(laeufe_->mutex);                             \
    auto at = laeufe_->jobs.find(lauf);                               \
    return at == laeufe_->jobs.end() ? 0 : at->second.feld;           \
  }
KORVEX_ZAEHLER(stand_zahl, stand)
KORVEX_ZAEHLER(ergebnis_zahl, ergebnis_zahl)
KORVEX_ZAEHLER(abbrechen_zahl, abbrechen)
#undef KORVEX_ZAEHLER

std::vector<std::chrono::steady_clock::time_point> FakeScanService::stand_antworten(const std::string& lauf) const {
  // Returns a copy made under the lock, because a handler may append to the list at any time.
  std::lock_guard lock(laeufe_->mutex);
  auto at = laeufe_->jobs.find(lauf);
  return at == laeufe_->jobs.end() ? std::vector<std::chrono::steady_clock::time_point>{} : at->second.antworten;
}

}  // namespace korvex::test
