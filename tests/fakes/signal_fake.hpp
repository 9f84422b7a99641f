#pragma once
// A fake host of the maker's signal service: POST /v1/signal without
// credentials is refused as the service does, 403 with the refusal marker in
// its JSON body; a request with an Authorization header is taken (200).
// Switchable per host to a plain 200, a 403 without the marker, or silence.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "fakes/fake_service.hpp"

namespace korvex::test {

class FakeSignalService : public FakeService {
 public:
  enum class Verhalten {
    refuse,     // the live service: 403 with the marker for a request without credentials
    accept,     // 200 for everything
    forbidden,  // 403 without the marker (another server in the way)
    silence,    // no reply at all
  };

  explicit FakeSignalService(std::string name = "signal", std::optional<TlsFiles> tls = std::nullopt);

  void switch_to(Verhalten verhalten);

  // The service's refusal of a request without credentials.
  static FakeReply refusal();

 private:
  static FakeReply answer(const LoggedRequest& request, Verhalten verhalten);

  // Shared with the handler, which may still run while the fake goes.
  std::shared_ptr<std::atomic<Verhalten>> verhalten_ = std::make_shared<std::atomic<Verhalten>>(Verhalten::refuse);
};

}  // namespace korvex::test
