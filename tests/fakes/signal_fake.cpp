/*
 * Answers the signal path according to a mode kept in a shared atomic. switch_to stores the mode
 * and the handler loads it once per request, so a switch applies from the next request on and
 * never changes a reply half way. The handler captures the shared pointer and not the fake itself.
 */
#include "fakes/signal_fake.hpp"

#include <nlohmann/json.hpp>

#include "modules/connection_monitor/signal_probe.hpp"

namespace korvex::test {

namespace {
using Json = nlohmann::ordered_json;
}

FakeSignalService::FakeSignalService(std::string name, std::optional<TlsFiles> tls)
    : FakeService(std::move(name), std::move(tls)) {
  serve("POST", std::string(connection_monitor::kSignalPath),
        [verhalten = verhalten_](const LoggedRequest& request) { return answer(request, verhalten->load()); });
}

void FakeSignalService::switch_to(Verhalten verhalten) { verhalten_->store(verhalten); }

FakeReply FakeSignalService::refusal() {
  return FakeReply::json(
      Json{{"fehler", connection_monitor::kSignalRefusalMarker}, {"detail", "Anmeldung fehlt oder ist ungültig"}}.dump(),
      403);
}

FakeReply FakeSignalService::answer(const LoggedRequest& request, Verhalten verhalten) {
  switch (verhalten) {
    case Verhalten::accept:
      return FakeReply::json(R"({"ok":true,"signale":[]})");
    case Verhalten::forbidden:
      return FakeReply::text(403, "<html><body><h1>403 Forbidden</h1></body></html>", "text/html");
    case Verhalten::silence:
      return FakeReply::silent();
    case Verhalten::refuse:
      break;
  }
  // Reached in mode `refuse` alone. The header's presence decides; its value is not looked at.
  if (request.has_header("Authorization")) return FakeReply::json(R"({"ok":true,"signale":[]})");
  return refusal();
}

}  // namespace korvex::test
