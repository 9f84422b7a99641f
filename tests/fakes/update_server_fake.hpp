#pragma once
// A fake of the maker's update server: GET /updates/maerkte.json answers the
// market list (`stand`, `aliase`, `boersen`.<id>.`maerkte`), which a test may
// replace; its failures are scripted with the replies below.
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>

#include "fakes/fake_service.hpp"

namespace korvex::test {

class FakeUpdateServer : public FakeService {
 public:
  static constexpr const char* kMaerktePath = "/updates/maerkte.json";

  FakeUpdateServer();

  // The list served from now on (`text` as it stands, any bytes).
  void set_maerkte(const nlohmann::ordered_json& document);
  void set_maerkte_text(std::string text);
  std::size_t maerkte_hits() const { return hits(kMaerktePath); }

  // A realistic list: ten exchanges but one (bingx is missing), aliases for
  // PEPE and XAU.
  static nlohmann::ordered_json default_maerkte();

  // The server's own failures, for `script(kMaerktePath, …)`.
  static FakeReply not_found();     // 404 with nginx's page
  static FakeReply server_error();  // 500 with nginx's page
  static FakeReply not_json();      // 200 with an HTML page
  static FakeReply silence();       // never answers

 private:
  // Shared with the handler, which may still run while the fake stops.
  struct Document {
    std::mutex mutex;
    std::string text;
  };
  std::shared_ptr<Document> document_ = std::make_shared<Document>();
};

}  // namespace korvex::test
