#include "window/window_shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <iostream>

#include "app/argument_reader.hpp"
#include "app/dispatcher.hpp"
#include "app/invocation.hpp"
#include "app/lifecycle.hpp"
#include "app/logging.hpp"
#include "shell/browser_shell.hpp"
#include "shell/embedded_files.hpp"
#include "window/native_dialogs.hpp"
#include "shell/restart.hpp"

namespace korvex::shell {

// What outlives a callback's target: touched on the main thread only, emptied
// when the window is gone, so late answers and events fall on the floor.
struct WindowShell::Channel {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

namespace {

// Runs `work` on the GTK main thread: at once when called there, else from
// the main loop's next turn. Work posted from one thread runs in order.
void on_main_thread(std::function<void()> work) {
  // Only the thread running the loop runs it at once. Any other thread queues
  // it, also before the loop runs: a worker (a background task emitting during
  // start-up) could otherwise take the idle context and call GTK itself.
  if (g_main_context_is_owner(g_main_context_default())) return work();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// A JSON text as a JSON string literal (which is also a JavaScript literal).
std::string json_text(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// "%xx" sequences as the page's encodeURIComponent wrote them.
std::expected<std::string, std::string> percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::unexpected("Ungültiger Befehlsname");
    const std::string hex(text.substr(i + 1, 2));
    if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
        !std::isxdigit(static_cast<unsigned char>(hex[1])))
      return std::unexpected("Ungültiger Befehlsname");
    out += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
    i += 2;
  }
  return out;
}

// Nesting deeper than any page argument needs is refused: writing such a
// value out again would recurse once per level.
constexpr int kMaxNesting = 64;

struct TooDeep {};

// A message the page sent, or why it cannot be read; `id` is known whenever
// the page can still be answered (it comes first in the envelope).
struct Message {
  std::expected<nlohmann::json, std::string> json;
  std::optional<long long> id;
};

Message read_message(std::string_view text) {
  if (text.size() > WindowShell::kMaxMessage) return {std::unexpected("Anfrage zu groß"), std::nullopt};
  std::optional<long long> id;
  bool at_id = false;
  RepeatedMemberWatch repeated(2);  // the envelope, its arguments, their values
  try {
    auto json = nlohmann::json::parse(
        text,
        [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
          // One level more than in browser mode: the envelope around the arguments.
          if (depth > kMaxNesting + 1) throw TooDeep{};
          repeated.see(depth, event, parsed);
          if (depth == 1 && event == nlohmann::json::parse_event_t::key) at_id = parsed == "id";
          if (depth == 1 && event == nlohmann::json::parse_event_t::value && at_id && parsed.is_number_integer())
            id = parsed.get<long long>();
          return true;
        },
        false);
    if (json.is_discarded()) return {std::unexpected("Ungültige Anfrage: der Inhalt ist kein gültiges JSON"), id};
    return {std::move(json), id};
  } catch (const TooDeep&) {
    return {std::unexpected("Ungültige Anfrage: die Argumente sind zu tief verschachtelt"), id};
  }
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  if (path.empty() || path == "/") path = "/index.html";
  const std::string host = [&] {
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    std::string h = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    if (uri) g_uri_unref(uri);
    return h;
  }();
  auto file = host == "app" && path.find("..") == std::string::npos ? embedded_file("web" + path) : std::nullopt;
  if (!file) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Nicht gefunden: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The embedded bytes live as long as the program: no copy.
  GInputStream* stream = g_memory_input_stream_new_from_data(file->data(), static_cast<gssize>(file->size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->size()));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  // WebKit wants the bare MIME type here; the charset travels in the header.
  const std::string type = content_type_for(path);
  webkit_uri_scheme_response_set_content_type(response, type.substr(0, type.find(';')).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

bool is_our_page(const char* uri) { return uri && std::string_view(uri).starts_with("korvex://app/"); }

}  // namespace

bool open_display() {
  // The program name is the window class the desktop entry refers to.
  g_set_prgname("korvex-core");
  g_set_application_name(WindowShell::kTitle);
  // Numbers are read and written in the C locale everywhere; GTK must not switch it.
  gtk_disable_setlocale();
  return gtk_init_check(nullptr, nullptr);
}

WindowShell::WindowShell(App& app)
    : app_(app),
      channel_(std::make_shared<Channel>()),
      plugins_(app.data_dir()),
      test_hooks_(TestHooks::from_environment()) {
  app_.attach_front_end(this);
}

WindowShell::~WindowShell() {
  app_.attach_front_end(nullptr);
  channel_->view = nullptr;
  if (channel_->window) gtk_widget_destroy(channel_->window);
  channel_->window = nullptr;
}

void WindowShell::on_script_message(void*, void* result, void* self) {
  JSCValue* value = webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(result));
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  static_cast<WindowShell*>(self)->handle_message(text ? text : "");
  g_free(text);
}

void WindowShell::on_load_changed(void*, int event, void* self) {
  auto* shell = static_cast<WindowShell*>(self);
  if (event == WEBKIT_LOAD_FINISHED && shell->page_loaded_) shell->page_loaded_();
}

int WindowShell::on_decide_policy(void*, void* decision, int type, void*) {
  // The view shows our page and nothing else; outside pages open through a command.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_our_page(uri)) return FALSE;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

void WindowShell::answer(long long id, bool ok, const std::string& json) {
  const std::string script = "window.__korvexFenster&&window.__korvexFenster.antwort(" + std::to_string(id) + "," +
                             (ok ? "true" : "false") + "," + json + ");";
  on_main_thread([channel = channel_, script] {
    if (channel->view) run_script(channel->view, script);
  });
}

void WindowShell::handle_message(std::string_view text) {
  auto read = read_message(text);
  // A message that cannot be read is still answered where its id is known,
  // so the page's call does not wait for ever.
  if (!read.json && read.id) return answer(*read.id, false, json_text(read.json.error()));
  auto& message = read.json;
  if (!message || !message->is_object() || !message->contains("id") || !(*message)["id"].is_number_integer()) {
    log::get(log::kLib)->warn("Fenster: unlesbare Nachricht der Seite verworfen");
    return;
  }
  const long long id = (*message)["id"].get<long long>();
  auto& args = (*message)["args"];
  const std::string pfad = message->value("pfad", nlohmann::json()).is_string() ? (*message)["pfad"].get<std::string>() : "";
  if (!args.is_object()) return answer(id, false, json_text("Ungültige Anfrage: die Argumente müssen ein JSON-Objekt sein"));

  if (pfad.starts_with("/plugin/")) return serve_plugin(pfad.substr(8), args, id);
  if (!pfad.starts_with("/ipc/")) return answer(id, false, json_text("Ungültige Anfrage: " + pfad));
  auto command = percent_decoded(std::string_view(pfad).substr(5));
  if (!command || command->empty()) return answer(id, false, json_text("Ungültiger Befehlsname"));

  Invocation invocation{*command, std::move(args),
                        Responder([this, id](bool ok, std::string json) { answer(id, ok, json); })};
  bool known = false;
  try {
    // Plugin calls never reach the dispatcher.
    if (!command->starts_with("plugin:"))
      known = (test_hooks_ && test_hooks_->handle(app_, invocation)) || invoke_handler(app_, invocation);
  } catch (const std::exception& e) {
    invocation.responder.reject(e.what());
    known = true;
  }
  if (!known) invocation.responder.reject(command_not_found(*command));
}

void WindowShell::serve_plugin(const std::string& call, const nlohmann::json& args, long long id) {
  Responder responder([this, id](bool ok, std::string json) { answer(id, ok, json); });
  if (call == "dialog/message") return dialogs_->message(args, responder);
  if (call == "dialog/save") return dialogs_->save(args, responder);
  if (call == "fs/write_text_file") {
    auto written = plugins_.write_text_file(args);
    return written ? responder.resolve(nullptr) : responder.reject(written.error());
  }
  responder.reject("Unbekannter Plugin-Aufruf: " + call);
}

std::expected<void, std::string> WindowShell::deliver_event(std::string_view name, std::string_view payload_json) {
  const std::string script = "window.__korvexFenster&&window.__korvexFenster.ereignis(" + json_text(name) + "," +
                             std::string(payload_json) + ");";
  on_main_thread([channel = channel_, script] {
    if (channel->view) run_script(channel->view, script);
  });
  return {};
}

void WindowShell::evaluate_in_page(std::string body, std::function<void(PageResult)> done) {
  on_main_thread([channel = channel_, body = std::move(body), done = std::move(done)]() mutable {
    if (!channel->view) return done(std::unexpected("Fenster geschlossen"));
    webkit_web_view_call_async_javascript_function(
        channel->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(PageResult)>> callback(static_cast<std::function<void(PageResult)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (!value) {
            std::string text = error ? error->message : "Skriptfehler";
            if (error) g_error_free(error);
            return (*callback)(std::unexpected(text));
          }
          gchar* json = jsc_value_to_json(value, 0);
          std::string text = json ? json : "null";
          g_free(json);
          g_object_unref(value);
          (*callback)(text);
        },
        new std::function<void(PageResult)>(std::move(done)));
  });
}

void WindowShell::request_exit() {
  exit_requested_.store(true);
  on_main_thread([channel = channel_] {
    if (channel->window)
      gtk_widget_destroy(channel->window);
    else if (gtk_main_level() > 0)
      gtk_main_quit();
  });
}

void WindowShell::request_restart() {
  restart_requested_.store(true);
  on_main_thread([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

int WindowShell::run() {
  auto log = log::get(log::kLib);

  // Nothing of the page is kept on disk: its state lives in the database, reached through commands.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, kScheme, serve_asset, nullptr, nullptr);
  // Module scripts load only from a secure, CORS-enabled origin.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "korvex");
  g_signal_connect(content, "script-message-received::korvex", G_CALLBACK(on_script_message), this);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (test_hooks_) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  gtk_window_set_role(GTK_WINDOW(window), kLabel);
  gtk_window_set_icon_name(GTK_WINDOW(window), "korvex-core");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  window_ = window;
  view_ = view;
  channel_->window = window;
  channel_->view = view;
  dialogs_ = std::make_unique<NativeDialogs>(window, plugins_);
  // Closing the last window ends the event loop: that is the exit event.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* channel = static_cast<Channel*>(data);
                     channel->window = nullptr;
                     channel->view = nullptr;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   channel_.get());

  // Ready: the setup hook runs before the page can make its first call.
  if (auto ready = setup_app(app_); !ready) {
    log->error("Korvex·Core konnte nicht gestartet werden: {}", ready.error());
    return 1;
  }
  if (exit_requested_.load()) {
    on_exit_event(app_);
    return 0;
  }

  webkit_web_view_load_uri(view, kPageUri);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();

  channel_->view = nullptr;
  if (restart_requested_.load()) return restart_now();
  on_exit_event(app_);
  return 0;
}

int WindowShell::restart_now() {
  auto log = log::get(log::kLib);
  app_.attach_front_end(nullptr);
  log->info("Korvex·Core startet neu");
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::cout.flush();
  auto started = reexec_self(app_.options().arguments);
  // Only reached when the new program could not be started.
  log->error("{}", started.error());
  return 1;
}

}  // namespace korvex::shell
