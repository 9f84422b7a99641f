#pragma once
// The page's side of browser mode: the token cookie from the printed
// address, then POST /ipc/<command> with the arguments as JSON.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace korvex::test {

class IpcPage {
 public:
  explicit IpcPage(const std::string& address) {
    const auto port_start = std::string("http://127.0.0.1:").size();
    port_ = std::stoi(address.substr(port_start, address.find('/', port_start) - port_start));
    cookie_ = "korvex_sitzung=" + address.substr(address.find("token=") + 6);
  }
  // (HTTP status, JSON answer with its keys in the order sent); status 0
  // when nothing came back. The read time-out only guards against a hang: a
  // small loaded machine may take long over a call.
  std::pair<int, nlohmann::ordered_json> call(const std::string& command,
                                              const nlohmann::ordered_json& args = nlohmann::ordered_json::object()) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(kHangGuardSeconds, 0);
    auto reply = client.Post("/ipc/" + command, {{"Cookie", cookie_}}, args.dump(), "application/json");
    if (!reply) return {0, nlohmann::ordered_json()};
    return {reply->status, nlohmann::ordered_json::parse(reply->body)};
  }
  // The same with the body as written, for texts a JSON value cannot hold
  // (a member given twice).
  std::pair<int, nlohmann::ordered_json> call_text(const std::string& command, const std::string& body) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(kHangGuardSeconds, 0);
    auto reply = client.Post("/ipc/" + command, {{"Cookie", cookie_}}, body, "application/json");
    if (!reply) return {0, nlohmann::ordered_json()};
    return {reply->status, nlohmann::ordered_json::parse(reply->body)};
  }

 private:
  static constexpr time_t kHangGuardSeconds = 300;
  int port_ = 0;
  std::string cookie_;
};

}  // namespace korvex::test
