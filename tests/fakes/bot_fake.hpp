#pragma once
// A fake trading bot: the bot web service's HTTPS interface on 127.0.0.1
// (GET /<slug>/status, POST /<slug>/control and /<slug>/config), checking the
// control password as the service does (GET: X-Control-Secret, else HTTP
// Basic; POST: the body's `secret` alone). Its certificate can be swapped on
// the same port; every request is recorded with headers and body.
#include <mutex>
#include <optional>
#include <string>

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

 private:
  FakeReply status(const LoggedRequest& request) const;
  FakeReply control(const LoggedRequest& request);
  FakeReply config(const LoggedRequest& request);
  bool get_allowed(const LoggedRequest& request) const;

  std::string slug_;
  std::string secret_;
  mutable std::mutex mutex_;
  bool running_ = false;
  bool paused_ = false;
  long leverage_ = 3;
  double reserve_pct_ = 20.0;
  std::optional<double> max_usdt_;
  FakeService service_;  // last: its handlers use the members above
};

}  // namespace korvex::test
