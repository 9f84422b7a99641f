#include "shell/browser_shell.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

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

using httplib::Request;
using httplib::Response;
using Handled = httplib::Server::HandlerResponse;

constexpr std::string_view kCookieName = "korvex_sitzung";

std::string cookie_value(const Request& request, std::string_view name) {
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

// A text as a JSON string; bytes that are not UTF-8 are replaced, never thrown.
std::string json_text(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void answer(Response& response, int status, std::string json) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_content(std::move(json), "application/json");
}

// Refusals say nothing about why.
Handled refuse(Response& response) {
  response.status = 403;
  response.set_header("Connection", "close");
  return Handled::Handled;
}

void method_not_allowed(Response& response, const char* allowed) {
  response.status = 405;
  response.set_header("Allow", allowed);
}

bool is_post_only(const std::string& path) { return path.starts_with("/ipc/") || path.starts_with("/plugin/"); }

// Nesting deeper than any page argument needs; refused before parsing, since
// writing such a value out again would recurse once per level.
constexpr int kMaxNesting = 64;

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

std::expected<nlohmann::json, std::string> read_arguments(const std::string& body) {
  if (nested_too_deep(body)) return std::unexpected("Ungültige Anfrage: die Argumente sind zu tief verschachtelt");
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded()) return std::unexpected("Ungültige Anfrage: der Inhalt ist kein gültiges JSON");
  if (!json.is_object()) return std::unexpected("Ungültige Anfrage: die Argumente müssen ein JSON-Objekt sein");
  return json;
}

// The answer of one invocation, handed from whichever thread settles it to
// the HTTP thread that waits for it.
struct Outcome {
  std::mutex mutex;
  std::condition_variable settled;
  bool done = false;
  bool ok = false;
  std::string json;
};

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

BrowserShell::BrowserShell(App& app) : app_(app), test_hooks_(TestHooks::from_environment()) {
  if (auto dir = app_.data_dir()) {
    if (auto handover = take_handover(*dir)) {
      token_ = std::move(handover->token);
      handed_over_port_ = handover->port;
    }
  }
  if (token_.empty()) token_ = random_token();
  server_.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server_.set_payload_max_length(kMaxBody);
  // Idle connections hold a worker; a short keep-alive also lets a restart hand the port over quickly.
  server_.set_keep_alive_timeout(2);
  server_.set_keep_alive_max_count(100);
  // Headers, body and event frames go out as written, not held back for more.
  server_.set_tcp_nodelay(true);
  install_routes();
  app_.attach_front_end(this);
}

BrowserShell::~BrowserShell() { app_.attach_front_end(nullptr); }

bool BrowserShell::from_our_page(const Request& request) const {
  // The Host check keeps out pages of other names that resolve to 127.0.0.1.
  if (request.get_header_value_count("Host") != 1 || request.get_header_value("Host") != host_) return false;
  const auto origins = request.get_header_value_count("Origin");
  return origins == 0 || (origins == 1 && request.get_header_value("Origin") == origin_);
}

bool BrowserShell::authorised(const Request& request) const {
  return same_token(cookie_value(request, kCookieName), token_);
}

void BrowserShell::install_routes() {
  server_.set_pre_routing_handler([this](const Request& request, Response& response) {
    if (!from_our_page(request)) return refuse(response);
    // The tokenised address sets the cookie and leads on to the bare page, so
    // the token does not stay in the address bar or the history.
    if (request.method == "GET" && request.has_param("token")) {
      if (!same_token(request.get_param_value("token"), token_)) return refuse(response);
      response.set_header("Set-Cookie", std::string(kCookieName) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
      response.set_redirect("/", 303);
      return Handled::Handled;
    }
    if (!authorised(request)) return refuse(response);
    return Handled::Unhandled;
  });

  server_.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& response) {
    if (response.status == 413 && response.body.empty()) {
      answer(response, 413, json_text("Anfrage zu groß"));
      return Handled::Handled;
    }
    return Handled::Unhandled;
  }));

  server_.Post(R"(/ipc/(.+))", [this](const Request& request, Response& response) { serve_ipc(request, response); });
  server_.Post(R"(/plugin/(.+))",
               [this](const Request& request, Response& response) { serve_plugin(request, response); });
  server_.Get("/events", [this](const Request&, Response& response) { serve_events(response); });

  server_.Get(R"(/.*)", [](const Request& request, Response& response) {
    if (is_post_only(request.path)) return method_not_allowed(response, "POST");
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

  // Every other method: the address exists, the method does not.
  const auto wrong_method = [](const Request& request, Response& response) {
    method_not_allowed(response, is_post_only(request.path) ? "POST" : "GET");
  };
  server_.Post(R"(/.*)", wrong_method);
  server_.Put(R"(/.*)", wrong_method);
  server_.Patch(R"(/.*)", wrong_method);
  server_.Delete(R"(/.*)", wrong_method);
}

void BrowserShell::serve_ipc(const Request& request, Response& response) {
  const std::string command = request.matches[1];
  auto arguments = read_arguments(request.body);
  if (!arguments) return answer(response, 400, json_text(arguments.error()));

  auto outcome = std::make_shared<Outcome>();
  Invocation invocation{command, std::move(*arguments), Responder([outcome](bool ok, std::string json) {
                          std::scoped_lock lock(outcome->mutex);
                          outcome->ok = ok;
                          outcome->json = std::move(json);
                          outcome->done = true;
                          outcome->settled.notify_all();
                        })};
  bool known = false;
  try {
    // Plugin calls never reach the dispatcher.
    if (!command.starts_with("plugin:"))
      known = (test_hooks_ && test_hooks_->handle(app_, invocation)) || invoke_handler(app_, invocation);
  } catch (const std::exception& e) {
    invocation.responder.reject(e.what());
    known = true;
  }
  if (!known) return answer(response, 404, json_text(command_not_found(command)));

  // Asynchronous commands answer from the worker pool; this thread waits for
  // them. Shutting down (or restarting) releases the wait.
  std::unique_lock lock(outcome->mutex);
  while (!outcome->done) {
    if (stopping_.load()) {
      lock.unlock();
      return answer(response, 503, json_text("Korvex·Core wird beendet oder neu gestartet"));
    }
    outcome->settled.wait_for(lock, std::chrono::milliseconds(200));
  }
  answer(response, outcome->ok ? 200 : 400, std::move(outcome->json));
}

void BrowserShell::serve_events(Response& response) {
  // Subscribed before the headers go out: once the page sees the stream open,
  // no event can pass it by.
  auto stream = events_.subscribe();
  if (!stream) {
    response.status = 503;
    return;
  }
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider(
      "text/event-stream",
      [stream, greeted = false](std::size_t, httplib::DataSink& sink) mutable {
        if (!greeted) {
          greeted = true;
          // Reconnect soon after the stream ends (shutdown, restart).
          static constexpr std::string_view kRetry = "retry: 1000\n\n";
          return sink.write(kRetry.data(), kRetry.size());
        }
        auto frames = stream->next(std::chrono::seconds(15));
        if (!frames) {
          sink.done();
          return true;
        }
        // A comment line now and then shows a dead connection and frees its worker.
        if (frames->empty()) frames->emplace_back(":\n\n");
        for (const auto& frame : *frames)
          if (!sink.write(frame.data(), frame.size())) return false;
        return true;
      },
      [this, stream](bool) { events_.unsubscribe(stream); });
}

void BrowserShell::serve_plugin(const Request& request, Response& response) {
  const std::string call = request.matches[1];
  auto arguments = read_arguments(request.body);
  if (!arguments) return answer(response, 400, json_text(arguments.error()));
  if (call == "dialog/save/vorschlag") {
    auto proposal = plugins_.save_proposal(*arguments);
    return proposal ? answer(response, 200, proposal->dump()) : answer(response, 400, json_text(proposal.error()));
  }
  if (call == "dialog/save/gewaehlt") {
    auto chosen = plugins_.save_chosen(*arguments);
    return chosen ? answer(response, 200, json_text(*chosen)) : answer(response, 400, json_text(chosen.error()));
  }
  if (call == "fs/write_text_file") {
    auto written = plugins_.write_text_file(*arguments);
    return written ? answer(response, 200, "null") : answer(response, 400, json_text(written.error()));
  }
  answer(response, 404, json_text("Unbekannter Plugin-Aufruf: " + call));
}

std::expected<void, std::string> BrowserShell::deliver_event(std::string_view name, std::string_view payload_json) {
  return events_.publish(name, payload_json);
}

bool BrowserShell::bind() {
  auto log = log::get(log::kLib);
  if (handed_over_port_) {
    // The replaced process closed its socket before the restart; allow for a slow release.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (server_.bind_to_port("127.0.0.1", *handed_over_port_)) {
        port_ = *handed_over_port_;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    log->error("Port {} auf 127.0.0.1 ist nach dem Neustart nicht verfügbar", *handed_over_port_);
    return false;
  }
  const auto wanted = app_.options().port.value_or(0);
  if (wanted == 0) {
    const int bound = server_.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
      log->error("Kein freier Port auf 127.0.0.1");
      return false;
    }
    port_ = static_cast<std::uint16_t>(bound);
    return true;
  }
  if (!server_.bind_to_port("127.0.0.1", wanted)) {
    log->error("Port {} auf 127.0.0.1 ist nicht verfügbar", wanted);
    return false;
  }
  port_ = wanted;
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
  if (exit_requested_.load()) {
    on_exit_event(app_);
    return 0;
  }

  address_ = "http://" + host_ + "/?token=" + token_;
  std::cout << address_ << std::endl;
  // After a restart the page is already open.
  if (!app_.options().no_open && !handed_over_port_) {
    if (auto opened = platform::open_in_browser(address_); !opened) log->warn("Browser nicht geöffnet: {}", opened.error());
  }

  // `stop` only reaches a running server: a request that came in just before
  // the loop started is carried out once it runs.
  std::atomic<bool> loop_ended{false};
  std::thread late_stop([this, &loop_ended] {
    while (!server_.is_running() && !loop_ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (exit_requested_.load() || restart_requested_.load()) stop_serving();
  });
  server_.listen_after_bind();
  loop_ended.store(true);
  late_stop.join();

  if (restart_requested_.load()) return restart_now();
  on_exit_event(app_);
  return 0;
}

void BrowserShell::stop_serving() {
  stopping_.store(true);
  events_.close_all();
  server_.stop();
}

void BrowserShell::request_exit() {
  exit_requested_.store(true);
  stop_serving();
}

void BrowserShell::request_restart() {
  restart_requested_.store(true);
  stop_serving();
}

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
  log->info("Korvex·Core startet neu");
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::cout.flush();
  auto started = reexec_self(app_.options().arguments);
  // Only reached when the new program could not be started.
  log->error("{}", started.error());
  std::error_code ignored;
  if (handed_over) std::filesystem::remove(*dir / kHandoverFile, ignored);
  return 1;
}

}  // namespace korvex::shell
