#pragma once
// A fake trading bot: the bot web service's HTTPS interface on 127.0.0.1
// (GET /<slug>/status and /<slug>/handel, POST /<slug>/control and
// /<slug>/config), checking the
// control password as the service does (GET: X-Control-Secret, else HTTP
// Basic; POST: the body's `secret` alone). Its certificate can be swapped on
// the same port; every request is recorded with headers and body. Further
// bots can share the port under slugs of their own, each switchable between
// answering, refusing the password, stalling and closing the connection.
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_service.hpp"

namespace korvex::test {

class FakeBot {
 public:
  // `tls` nothing: plain http (a bot reached through localhost).
  FakeBot(std::string slug, std::string secret, std::optional<TlsFiles> tls);

  // "https://127.0.0.1:<port>/<slug>".
  std::string base_url() const;
  FakeService& service() { return service_; }
  // `path` below the slug ("control") as the fake's full path.
  std::string path(const std::string& below) const { return "/" + slug_ + "/" + below; }
  void use_certificate(const TlsFiles& tls) { service_.use_certificate(tls); }

  bool running() const;

  // How a slug's status request is answered.
  enum class Verhalten { answer, unauthorized, stall, close };
  // Serves GET /<slug>/status on this port as well (control and config stay
  // with the first slug); answers "https://127.0.0.1:<port>/<slug>".
  std::string add_slug(const std::string& slug);
  std::string base_url(const std::string& slug) const { return service_.base_url() + "/" + slug; }
  // From the next request on (any slug served, the first one included).
  void switch_slug(const std::string& slug, Verhalten verhalten);
  // The status body (JSON text) a slug answers with, after `delay`; without
  // one the bot's own state.
  void set_status(const std::string& slug, std::string body, std::chrono::milliseconds delay = {});

  // What GET /<slug>/handel answers (after the password check: 401
  // {"status":"unauthorized"}): the bot's trades from "ab" and its payments
  // from "ab_finanzierung" (from "ab" when that is 0), or one of the route's
  // other forms.
  enum class Handel {
    listen,          // 200 {"status":"ok","boerse","fills","funding"}
    ohne_listen,     // 200 {"status":"ok"}
    nur_hyperliquid, // 400 {"status":"nur_andere_boersen"}
    boerse_fehler,   // 502 {"status":"fehler","fehler":…}
    gateway_seite,   // 502 with a proxy's HTML page
  };
  void set_handel(Handel mode, std::vector<nlohmann::ordered_json> fills = {},
                  std::vector<nlohmann::ordered_json> funding = {});

 private:
  struct SlugState {
    Verhalten verhalten = Verhalten::answer;
    std::optional<std::string> body;
    std::chrono::milliseconds delay{0};
  };
  FakeReply status(const LoggedRequest& request, const std::string& slug) const;
  FakeReply control(const LoggedRequest& request);
  FakeReply config(const LoggedRequest& request);
  FakeReply handel(const LoggedRequest& request) const;
  bool get_allowed(const LoggedRequest& request) const;

  std::string slug_;
  std::string secret_;
  mutable std::mutex mutex_;
  bool running_ = false;
  bool paused_ = false;
  long leverage_ = 3;
  double reserve_pct_ = 20.0;
  std::optional<double> max_usdt_;
  std::map<std::string, SlugState> slugs_;
  Handel handel_ = Handel::listen;
  std::vector<nlohmann::ordered_json> fills_, funding_;
  FakeService service_;  // last: its handlers use the members above
};

}  // namespace korvex::test
