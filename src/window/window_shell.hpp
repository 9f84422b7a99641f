#pragma once
// The desktop window: a GTK 3 window with a WebKitGTK web view showing the
// embedded page. The page is served through our own URI scheme
// (korvex://app/…) with the same content security policy as browser mode;
// its calls arrive through the script message handler "korvex" and go to the
// same dispatcher; answers and events go back by evaluating script in the
// view, always on the GTK main thread.
//
// Page → native: {"id": n, "pfad": "/ipc/<command>" | "/plugin/<call>", "args": {…}}
// Native → page: window.__korvexFenster.antwort(id, ok, value)
//                window.__korvexFenster.ereignis(name, payload)
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "shell/page_plugins.hpp"
#include "shell/test_hooks.hpp"

struct _GtkWidget;
struct _WebKitWebView;

namespace korvex::shell {

class NativeDialogs;

// Connects GTK to the display; false when it cannot be opened. Main thread, once.
bool open_display();

class WindowShell final : public FrontEnd {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 800;
  static constexpr int kMinWidth = 1024;
  static constexpr int kMinHeight = 700;
  static constexpr const char* kTitle = "Korvex·Core";
  static constexpr const char* kLabel = "main";
  static constexpr const char* kScheme = "korvex";
  static constexpr const char* kPageUri = "korvex://app/index.html";
  // Messages above this size are refused, as in browser mode.
  static constexpr std::size_t kMaxMessage = 16u << 20;

  // Needs `open_display()` to have succeeded.
  explicit WindowShell(App& app);
  ~WindowShell() override;
  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;

  // Builds the window, runs the setup hook (a failure ends the run with its
  // text), loads the page and runs the GTK main loop until the window is
  // closed or `request_exit`; then runs the exit event. After
  // `request_restart` the process is replaced instead. Answers the exit code.
  int run();

  // Closes the window; callable from any thread (signal watcher).
  void request_exit();

  // FrontEnd: events to the page; restart in place.
  std::expected<void, std::string> deliver_event(std::string_view name, std::string_view payload_json) override;
  void request_restart() override;

  // Runs `body` as the body of an async function in the page and hands its
  // value as JSON text (or the error) to `done` on the main thread. Used by
  // the in-process window tests to look into the page.
  using PageResult = std::expected<std::string, std::string>;
  void evaluate_in_page(std::string body, std::function<void(PageResult)> done);
  // Called on the main thread each time the page has finished loading.
  void on_page_loaded(std::function<void()> callback) { page_loaded_ = std::move(callback); }

  _GtkWidget* window() const { return window_; }

 private:
  struct Channel;
  static void on_script_message(void* manager, void* result, void* self);
  static void on_load_changed(void* view, int event, void* self);
  static int on_decide_policy(void* view, void* decision, int type, void* self);

  void handle_message(std::string_view text);
  void answer(long long id, bool ok, const std::string& json);
  void serve_plugin(const std::string& call, const nlohmann::json& args, long long id);
  int restart_now();

  App& app_;
  std::shared_ptr<Channel> channel_;
  _GtkWidget* window_ = nullptr;
  _WebKitWebView* view_ = nullptr;
  PagePlugins plugins_;
  std::unique_ptr<NativeDialogs> dialogs_;
  std::unique_ptr<TestHooks> test_hooks_;
  std::function<void()> page_loaded_;
  std::atomic<bool> exit_requested_{false};
  std::atomic<bool> restart_requested_{false};
};

}  // namespace korvex::shell
