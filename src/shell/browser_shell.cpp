#include "shell/browser_shell.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "app/argument_reader.hpp"
#include "app/dispatcher.hpp"
#include "app/invocation.hpp"
#include "app/lifecycle.hpp"
#include "app/logging.hpp"
#include "platform/open_url.hpp"
#include "shell/embedded_files.hpp"
#include "shell/random_token.hpp"
#include "shell/restart.hpp"
#include "shell/restart_handover.hpp"

namespace korvex::shell {
namespace {

constexpr std::string_view kCookieName = "korvex_sitzung";

// Takes the first pair whose name matches exactly, and answers empty when there is none. In "a=1;
// korvex_sitzung=T" the first round takes "a=1", the second strips the space after the semicolon
// and answers "T". Pairs are split at their first '=', so a value may itself contain one.
std::string cookie_value(const HttpRequest& request, std::string_view name) {
  const std::string header = request.header("Cookie");
  std::string_view rest = header;
  while (!rest.empty()) {
    auto end = rest.find(';');
    std::string_view pair = rest.substr(0, end);
    // Without the npos case, `end + 1` would wrap to 0, `rest` would stay the same and the loop
    // would never end.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
  }
  return {};
}

// A text as a JSON string; bytes that are not UTF-8 are replaced, never thrown.
std::string json_text(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A value as JSON, the same way.
std::string json_value(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// `json` must already be serialised; plain text goes through `json_text` first.
HttpReply json_reply(unsigned status, std::string json) {
  return HttpReply{.status = status, .content_type = "application/json", .body = std::move(json),
                   .headers = {{"Cache-Control", "no-store"}}};
}

// Refusals say nothing about why.
HttpReply forbidden() { return HttpReply{.status = 403, .close = true}; }

HttpReply method_not_allowed(const char* allowed) { return HttpReply{.status = 405, .headers = {{"Allow", allowed}}}; }

bool is_post_only(const std::string& path) { return path.starts_with("/ipc/") || path.starts_with("/plugin/"); }

// Nesting deeper than any page argument needs; refused before parsing, since
// writing such a value out again would recurse once per level.
constexpr int kMaxNesting = 64;

// Counts open brackets outside strings: 64 levels pass, the 65th opening one is refused. In
// {"a":"[["} the depth only reaches 1. Unbalanced brackets are not judged here; the parser rejects
// them.
bool nested_too_deep(std::string_view body) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : body) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Shared by the command and plugin calls, which turn an error text into a 400. An empty body
// counts as invalid JSON, so a call without arguments still has to send {}.
std::expected<nlohmann::json, std::string> read_arguments(const std::string& body) {
  if (nested_too_deep(body)) return std::unexpected("Ungültige Anfrage: die Argumente sind zu tief verschachtelt");
  RepeatedMemberWatch repeated(1);
  auto json = nlohmann::json::parse(
      body,
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        repeated.see(depth, event, parsed);
        // True keeps the value just parsed; false would drop it from the result.
        return true;
      },
      false);
  // Parsing runs with exceptions off, so malformed input arrives here as a discarded value instead
  // of a throw.
  if (json.is_discarded()) return std::unexpected("Ungültige Anfrage: der Inhalt ist kein gültiges JSON");
  if (!json.is_object()) return std::unexpected("Ungültige Anfrage: die Argumente müssen ein JSON-Objekt sein");
  return json;
}

}  // namespace

// Goes by what follows the last dot, case-sensitively: "app.min.js" gives "js", while "LOGO.PNG"
// or a name without a dot falls through to the binary type. Pages are sent with nosniff, so a new
// kind of script or style file needs its entry here to be usable.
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


// The server's callbacks capture `this`. `server_` is the last member declared, so it is destroyed
// first, while the members its callbacks use still exist; keep it last.
BrowserShell::BrowserShell(App& app)
    : app_(app),
      plugins_(app.data_dir()),
      test_hooks_(TestHooks::from_environment()),
      server_(ServerLimits{.max_body = kMaxBody},
              [this](const HttpRequest& request) { return check_head(request); },
              [this](HttpRequest&& request, HttpExchange exchange) { route(std::move(request), std::move(exchange)); }) {
  // After a restart the old token and port are taken over, so the cookie and address of a page
  // that is already open stay valid.
  if (auto dir = app_.data_dir()) {
    if (auto handover = take_handover(*dir)) {
      token_ = std::move(handover->token);
      handed_over_port_ = handover->port;
    }
  }
  if (token_.empty()) token_ = random_token();
  app_.attach_front_end(this);
}

BrowserShell::~BrowserShell() { app_.attach_front_end(nullptr); }

bool BrowserShell::from_our_page(const HttpRequest& request) const {
  // The Host check keeps out pages of other names that resolve to 127.0.0.1.
  if (request.count("Host") != 1 || request.header("Host") != host_) return false;
  // Browsers leave Origin out of many plain GET requests, so its absence is accepted. If present,
  // it must occur once and match exactly, port included.
  const auto origins = request.count("Origin");
  return origins == 0 || (origins == 1 && request.header("Origin") == origin_);
}

bool BrowserShell::authorised(const HttpRequest& request) const {
  return same_token(cookie_value(request, kCookieName), token_);
}

// Runs on the head, before any body is read.
std::optional<HttpReply> BrowserShell::check_head(const HttpRequest& request) {
  // Comes before the token check, so even the right token is refused under another Host or Origin.
  if (!from_our_page(request)) return forbidden();
  // The tokenised address sets the cookie and leads on to the bare page, so
  // the token does not stay in the address bar or the history.
  if (request.method == "GET") {
    if (auto token = request.param("token")) {
      // A wrong token in the address is refused even if the request also carries a valid cookie.
      if (!same_token(*token, token_)) return forbidden();
      // The page is open: the launcher has done its work.
      launcher_.remove();
      // This reply ends the request, so `route` never sees the tokenised address. The browser
      // follows with a GET for "/" that carries the new cookie.
      return HttpReply{.status = 303,
                       .headers = {{"Set-Cookie", std::string(kCookieName) + "=" + token_ +
                                                      "; Path=/; HttpOnly; SameSite=Strict"},
                                   {"Location", "/"},
                                   {"Cache-Control", "no-store"}}};
    }
  }
  if (!authorised(request)) return forbidden();
  return std::nullopt;
}

void BrowserShell::route(HttpRequest&& request, HttpExchange exchange) {
  const std::string& path = request.path;
  if (request.method == "POST") {
    // 5 is the length of "/ipc/" and 8 that of "/plugin/"; the serving methods cut off the same
    // counts, so the prefix and its number must change together.
    if (path.starts_with("/ipc/") && path.size() > 5) return serve_ipc(request, exchange);
    if (path.starts_with("/plugin/") && path.size() > 8) return exchange.answer(serve_plugin(request));
    return exchange.answer(method_not_allowed(is_post_only(path) ? "POST" : "GET"));
  }
  if (request.method != "GET") return exchange.answer(method_not_allowed(is_post_only(path) ? "POST" : "GET"));
  if (path == "/events") return serve_events(exchange);
  if (is_post_only(path)) return exchange.answer(method_not_allowed("POST"));
  const std::string file_path = path == "/" ? "/index.html" : path;
  auto file = embedded_file("web" + file_path);
  // The path is already percent-decoded, so an encoded ".." is caught as well and gets the same
  // 404 as a missing file.
  if (!file || file_path.find("..") != std::string::npos) return exchange.answer(HttpReply{.status = 404});
  exchange.answer(HttpReply{.status = 200,
                            .content_type = content_type_for(file_path),
                            .body = std::string(*file),
                            .headers = {{"Content-Security-Policy", kContentSecurityPolicy},
                                        {"X-Content-Type-Options", "nosniff"},
                                        {"Cache-Control", "no-store"}}});
}

// The responder holds its own copy of the exchange, so an asynchronous command can answer after
// this method has returned.
void BrowserShell::serve_ipc(const HttpRequest& request, const HttpExchange& exchange) {
  const std::string command = request.path.substr(5);
  auto arguments = read_arguments(request.body);
  if (!arguments) return exchange.answer(json_reply(400, json_text(arguments.error())));

  // Synchronous commands answer here; asynchronous ones from the worker pool.
  Invocation invocation{command, std::move(*arguments), Responder([exchange](bool ok, std::string json) {
                          exchange.answer(json_reply(ok ? 200 : 400, std::move(json)));
                        })};
  // Stays false for "plugin:" names and for commands that neither the test hooks nor the handlers
  // take; those get the 404 below. Test hooks are asked first, and a command they take does not
  // reach the handlers.
  bool known = false;
  try {
    // Plugin calls never reach the dispatcher.
    if (!command.starts_with("plugin:"))
      known = (test_hooks_ && test_hooks_->handle(app_, invocation)) || invoke_handler(app_, invocation);
  } catch (const std::exception& e) {
    // An exception becomes the command's error reply and counts as known, so no 404 follows. If
    // the command had already answered, that first answer stands.
    invocation.responder.reject(e.what());
    known = true;
  }
  if (!known) exchange.answer(json_reply(404, json_text(command_not_found(command))));
}

void BrowserShell::serve_events(const HttpExchange& exchange) {
  // Subscribed before the headers go out: once the page sees the stream open,
  // no event can pass it by.
  auto stream = events_.subscribe();
  if (!stream) return exchange.answer(HttpReply{.status = 503, .close = true});
  // The closing callback keeps the stream alive through its captured pointer and takes it out of
  // the hub once the connection is closed.
  exchange.stream(stream, [this, stream] { events_.unsubscribe(stream); });
}

// Runs on the loop thread, so a slow call holds up every other connection. Arguments are read
// before the call name is looked at: a bad body gives 400 even for an unknown call.
HttpReply BrowserShell::serve_plugin(const HttpRequest& request) {
  const std::string call = request.path.substr(8);
  auto arguments = read_arguments(request.body);
  if (!arguments) return json_reply(400, json_text(arguments.error()));
  if (call == "dialog/save/vorschlag") {
    auto proposal = plugins_.save_proposal(*arguments);
    return proposal ? json_reply(200, json_value(*proposal)) : json_reply(400, json_text(proposal.error()));
  }
  if (call == "dialog/save/gewaehlt") {
    auto chosen = plugins_.save_named(*arguments);
    return chosen ? json_reply(200, json_value(*chosen)) : json_reply(400, json_text(chosen.error()));
  }
  if (call == "fs/write_text_file") {
    auto written = plugins_.write_text_file(*arguments);
    return written ? json_reply(200, "null") : json_reply(400, json_text(written.error()));
  }
  return json_reply(404, json_text("Unbekannter Plugin-Aufruf: " + call));
}

std::expected<void, std::string> BrowserShell::deliver_event(std::string_view name, std::string_view payload_json) {
  return events_.publish(name, payload_json);
}

bool BrowserShell::bind() {
  auto log = log::get(log::kLib);
  // A handed-over port takes precedence over the port option and has no fallback, since the open
  // page is tied to it. 50 tries with 100 ms pauses give it about five seconds.
  if (handed_over_port_) {
    // The replaced process closed its socket before the restart; allow for a slow release.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (auto bound = server_.bind(*handed_over_port_)) {
        port_ = *bound;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    log->error("Port {} auf 127.0.0.1 ist nach dem Neustart nicht verfügbar", *handed_over_port_);
    return false;
  }
  const auto wanted = app_.options().port.value_or(0);
  auto bound = server_.bind(wanted);
  if (!bound) {
    if (wanted == 0)
      log->error("Kein freier Port auf 127.0.0.1");
    else
      log->error("Port {} auf 127.0.0.1 ist nicht verfügbar", wanted);
    return false;
  }
  // With a wanted port of 0 the system picks one, so the bound port is kept, not the wanted one.
  port_ = *bound;
  return true;
}

int BrowserShell::run() {
  auto log = log::get(log::kLib);
  if (!bind()) return 1;
  host_ = "127.0.0.1:" + std::to_string(port_);
  origin_ = "http://" + host_;

  // Ready: the setup hook runs before any request is answered.
  if (auto ready = setup_app(app_); !ready) {
    log->error("Korvex·Core konnte nicht gestartet werden: {}", ready.error());
    return 1;
  }
  // An exit asked for during setup ends here, before the address is printed or a browser opened.
  // Setup has succeeded by now, so the exit event still runs.
  if (exit_requested_.load()) {
    on_exit_event(app_);
    return 0;
  }

  address_ = "http://" + host_ + "/?token=" + token_;
  std::cout << address_ << std::endl;
  // After a restart the page is already open.
  if (!app_.options().no_open && !handed_over_port_) open_page();

  // A stop requested before this point is carried out as soon as the loop runs.
  server_.run();
  launcher_.remove();

  // A restart wins if an exit was requested too, and it skips the exit event below.
  if (restart_requested_.load()) return restart_now();
  on_exit_event(app_);
  return 0;
}

// Every failure here is only a warning: the address has already been printed and can be opened by
// hand.
void BrowserShell::open_page() {
  auto log = log::get(log::kLib);
  auto dir = app_.data_dir();
  if (!dir) return log->warn("Browser nicht geöffnet: {}", dir.error());
  auto launcher = launcher_.write(*dir, address_);
  if (!launcher) return log->warn("Browser nicht geöffnet: {}", launcher.error());
  if (auto opened = platform::open_in_browser(launcher->string()); !opened) {
    launcher_.remove();
    log->warn("Browser nicht geöffnet: {}", opened.error());
  }
}

void BrowserShell::stop_serving() {
  events_.close_all();
  server_.stop();
}

void BrowserShell::request_exit() {
  // The flag is set before the loop is stopped, so `run` is sure to see it once `server_.run`
  // returns.
  exit_requested_.store(true);
  stop_serving();
}

void BrowserShell::request_restart() {
  restart_requested_.store(true);
  stop_serving();
}

// A successful `reexec_self` does not return, so no destructor runs: detaching, removing the
// launcher and flushing the output must all happen before it. Without a written handover the
// restart still goes ahead, but with a new token.
int BrowserShell::restart_now() {
  auto log = log::get(log::kLib);
  app_.attach_front_end(nullptr);
  auto dir = app_.data_dir();
  bool handed_over = false;
  if (dir) {
    if (auto written = write_handover(*dir, {port_, token_}); written)
      handed_over = true;
    else
      log->warn("Neustart ohne Übergabe von Port und Sitzung: {}", written.error());
  }
  launcher_.remove();
  log->info("Korvex·Core startet neu");
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::cout.flush();
  auto started = reexec_self(app_.options().arguments);
  // Only reached when the new program could not be started.
  log->error("{}", started.error());
  std::error_code ignored;
  // A handover left behind would be picked up by the next ordinary start, which would then insist
  // on the old port.
  if (handed_over) std::filesystem::remove(*dir / kHandoverFile, ignored);
  return 1;
}

}  // namespace korvex::shell
