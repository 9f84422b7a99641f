#pragma once
// A fake of the maker's update server: GET /updates/maerkte.json answers the
// market list (`stand`, `aliase`, `boersen`.<id>.`maerkte`), which a test may
// replace; its failures are scripted with the replies below.
#include <nlohmann/json.hpp>

#include <map>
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

  // The application's release manifests and packages under /updates/app-b/,
  // static files as nginx serves them: a path not set answers nginx's 404.
  static constexpr const char* kLatestPath = "/updates/app-b/latest.json";
  static constexpr const char* kAndroidPath = "/updates/app-b/android.json";
  void set_file(const std::string& path, std::string bytes, std::string content_type = "application/json");
  // The address of `path` on this fake.
  std::string url_of(const std::string& path) const { return base_url() + path; }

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
  struct Files {
    std::mutex mutex;
    std::map<std::string, std::pair<std::string, std::string>> by_path;  // path → (bytes, content type)
  };
  std::shared_ptr<Files> files_ = std::make_shared<Files>();
};

}  // namespace korvex::test
