#include "shell/browser_shell.hpp"

#include <cstdio>
#include <iostream>

#include "app/app.hpp"
#include "app/lifecycle.hpp"
#include "app/logging.hpp"
#include "platform/open_url.hpp"
#include "shell/embedded_files.hpp"
#include "shell/random_token.hpp"

namespace korvex::shell {
namespace {

constexpr std::string_view kCookieName = "korvex_sitzung";

std::string cookie_value(const httplib::Request& request, std::string_view name) {
  const std::string header = request.get_header_value("Cookie");
  std::string_view rest = header;
  while (!rest.empty()) {
    auto end = rest.find(';');
    std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
  }
  return {};
}

}  // namespace

std::string content_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

BrowserShell::BrowserShell(App& app) : app_(app), token_(random_token()) { install_routes(); }

bool BrowserShell::authorised(const httplib::Request& request) const {
  return same_token(cookie_value(request, kCookieName), token_);
}

void BrowserShell::install_routes() {
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // The tokenised address sets the cookie and leads on to the bare page, so
    // the token does not stay in the address bar or the history.
    if (request.method == "GET" && request.has_param("token") && same_token(request.get_param_value("token"), token_)) {
      response.set_header("Set-Cookie", std::string(kCookieName) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
      response.set_redirect("/", 303);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!authorised(request)) {
      response.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_.Get(R"(/.*)", [](const httplib::Request& request, httplib::Response& response) {
    std::string path = request.path == "/" ? "/index.html" : request.path;
    auto file = embedded_file("web" + path);
    if (!file || path.find("..") != std::string::npos) {
      response.status = 404;
      return;
    }
    response.set_header("Content-Security-Policy", kContentSecurityPolicy);
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-store");
    response.set_content(std::string(*file), content_type_for(path));
  });
}

int BrowserShell::run() {
  auto log = log::get(log::kLib);
  const auto wanted = app_.options().port.value_or(0);
  if (wanted == 0) {
    const int bound = server_.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
      log->error("Kein freier Port auf 127.0.0.1");
      return 1;
    }
    port_ = static_cast<std::uint16_t>(bound);
  } else {
    if (!server_.bind_to_port("127.0.0.1", wanted)) {
      log->error("Port {} auf 127.0.0.1 ist nicht verfügbar", wanted);
      return 1;
    }
    port_ = wanted;
  }

  // Ready: the setup hook runs before any request is answered.
  if (auto ready = setup_app(app_); !ready) {
    log->error("Korvex·Core konnte nicht gestartet werden: {}", ready.error());
    return 1;
  }
  if (exit_requested_.load()) {
    on_exit_event(app_);
    return 0;
  }

  address_ = "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
  std::cout << address_ << std::endl;
  if (!app_.options().no_open) {
    if (auto opened = platform::open_in_browser(address_); !opened) log->warn("Browser nicht geöffnet: {}", opened.error());
  }

  server_.listen_after_bind();
  on_exit_event(app_);
  return 0;
}

void BrowserShell::request_exit() {
  exit_requested_.store(true);
  server_.stop();
}

}  // namespace korvex::shell
