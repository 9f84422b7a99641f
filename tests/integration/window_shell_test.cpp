// The desktop window in this process, on a private X server: the real page in
// WebKitGTK, its calls through the script message handler, events into the
// page, the native dialogs and the exit event when the window closes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "app/app.hpp"
#include "app/runtime.hpp"
#include "window/window_shell.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_display.hpp"

namespace korvex {
namespace {

using shell::WindowShell;
using test::LogCapture;
using test::TempDir;

// One X server and one GTK per test process; the home folder is a temporary
// one, so the save dialog's Downloads folder is ours.
const TempDir& test_home() {
  static TempDir home;
  return home;
}

bool gtk_ready() {
  static const bool ready = [] {
    static test::XvfbDisplay display;
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("KORVEX_TESTHOOKS", "1", 1);
    ::setenv("HOME", test_home().path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (test_home() / ".config").c_str(), 1);
    std::filesystem::create_directories(test_home() / "Downloads");
    return shell::open_display();
  }();
  return ready;
}

// Turns the main loop until `done` or the time is up.
template <class Pred>
bool spin_until(Pred done, std::chrono::seconds within = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The JSON value of an async function body run in the page, or "FEHLER: …".
// The answer lands in storage shared with the callback: one that comes after
// the wait gave up must neither write into a finished call nor pass for the
// answer of the next. The bodies wait up to 15 s for the page themselves, so
// a loaded machine gets a minute.
std::string in_page(WindowShell& shell, std::string body) {
  auto result = std::make_shared<std::optional<WindowShell::PageResult>>();
  shell.evaluate_in_page(std::move(body), [result](WindowShell::PageResult r) { *result = std::move(r); });
  if (!spin_until([&] { return result->has_value(); }, std::chrono::seconds(60))) return "FEHLER: keine Antwort der Seite";
  return **result ? ***result : "FEHLER: " + (*result)->error();
}

// The page's own bridge module (the same instance the page uses).
constexpr const char* kBridge = "const bridge = await import('korvex://app/js/bridge.js');\n";

// The open dialog of the given type, once it shows.
GtkWidget* wait_for_dialog(GType type) {
  GtkWidget* found = nullptr;
  spin_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
      if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
        found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found != nullptr;
  });
  return found;
}

std::vector<std::string> button_labels(GtkWidget* dialog) {
  std::vector<std::string> labels;
  // The buttons added with gtk_dialog_add_button live in the action area; GTK 3
  // marks the accessor deprecated but offers no other way to list them.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* action_area = gtk_dialog_get_action_area(GTK_DIALOG(dialog));
  G_GNUC_END_IGNORE_DEPRECATIONS
  GList* children = gtk_container_get_children(GTK_CONTAINER(action_area));
  for (GList* c = children; c; c = c->next)
    if (GTK_IS_BUTTON(c->data)) labels.emplace_back(gtk_button_get_label(GTK_BUTTON(c->data)));
  g_list_free(children);
  return labels;
}

// A window shell on a fresh data folder; `steps` runs once the page has
// loaded, then the window closes. Answers run()'s exit code.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_ready()) GTEST_SKIP() << "keine Anzeige";
  }

  // `after` runs once the event loop has ended, while the application (and its connection) still lives.
  template <class Steps>
  int with_window(Steps steps, std::function<void()> after = {}) {
    Options options;
    options.data_dir = data_.path();
    Runtime runtime{4};
    App app(options, runtime);
    WindowShell window(app);
    bool ran = false;
    window.on_page_loaded([&] {
      if (ran) return;
      ran = true;
      steps(app, window);
      if (window.window()) gtk_window_close(GTK_WINDOW(window.window()));
    });
    const int code = window.run();
    // The background passes hold the app: they end before it goes (the
    // program itself ends without unwinding, so they never see it go).
    runtime.stop();
    if (after) after();
    EXPECT_TRUE(ran) << "die Seite wurde nie fertig geladen";
    return code;
  }

  TempDir data_;
};

TEST_F(WindowTest, RealPageStartsAndItsCallsRoundTrip) {
  const int code = with_window([](App&, WindowShell& window) {
    // The page's own start-up runs: the legal gate, then (once agreed, which
    // writes settings through the dispatcher) the terminal with the version.
    EXPECT_EQ(in_page(window, R"(
      const warte = async (bedingung) => {
        for (let i = 0; i < 600 && !bedingung(); i++) await new Promise((r) => setTimeout(r, 25));
        return bedingung();
      };
      if (!await warte(() => document.querySelector('#legal-gate #legal-accept'))) return 'kein Tor';
      document.getElementById('legal-zustimmung').click();
      document.getElementById('legal-accept').click();
      await warte(() => !document.getElementById('legal-gate') &&
                        document.querySelector('#sidebar .nav-item') &&
                        document.getElementById('status-version').textContent === 'v0.4.19');
      return [location.href, document.getElementById('status-version').textContent,
              document.querySelectorAll('#sidebar .nav-item').length > 0,
              getComputedStyle(document.querySelector('.status-bar')).display !== 'inline'];)"),
              R"(["korvex://app/index.html","v0.4.19",true,true])");
    EXPECT_EQ(in_page(window, std::string(kBridge) + "return await bridge.invoke('get_setting', {key: 'first_run'});"),
              R"("false")");
    EXPECT_EQ(in_page(window, std::string(kBridge) + "return await bridge.invoke('get_app_version');"), R"("0.4.19")");

    // Errors come back as the page's rejections, with their texts.
    EXPECT_EQ(in_page(window, std::string(kBridge) + R"(
      const grund = async (p) => { try { await p; return 'erfüllt'; } catch (e) { return e; } };
      return [await grund(bridge.invoke('gibt_es_nicht')),
              await grund(bridge.invoke('get_app_version', 5)),
              await grund(bridge.invoke('plugin:store|load', {}))];)"),
              R"(["Command gibt_es_nicht not found","Ungültige Anfrage: die Argumente müssen ein JSON-Objekt sein","Plugin-Aufruf plugin:store|load ist nicht erlaubt"])");
  });
  EXPECT_EQ(code, 0);
}

TEST_F(WindowTest, ArgumentsNestMostSixtyFourLevelsDeep) {
  with_window([](App&, WindowShell& window) {
    EXPECT_EQ(in_page(window, std::string(kBridge) + R"(
      const tief = (ebenen) => { let v = 1; for (let i = 1; i < ebenen; i++) v = [v]; return { a: v }; };
      const grund = async (p) => { try { return await p; } catch (e) { return e; } };
      return [await grund(bridge.invoke('get_app_version', tief(64))),
              await grund(bridge.invoke('get_app_version', tief(65)))];)"),
              R"(["0.4.19","Ungültige Anfrage: die Argumente sind zu tief verschachtelt"])");
  });
}

TEST_F(WindowTest, ThePolicyKeepsThePageToItself) {
  with_window([](App&, WindowShell& window) {
    // An outside image is refused by the content security policy (img-src).
    EXPECT_EQ(in_page(window, R"(
      const verletzt = new Promise((r) => document.addEventListener('securitypolicyviolation',
        (e) => r(e.effectiveDirective), { once: true }));
      const bild = new Image();
      bild.src = 'http://127.0.0.1:9/bild.png';
      return await Promise.race([verletzt, new Promise((r) => setTimeout(() => r('erlaubt'), 5000))]);)"),
              R"("img-src")");
    // Navigation away from the page is refused: the view stays on it.
    EXPECT_EQ(in_page(window, R"(
      location.href = 'http://127.0.0.1:9/';
      await new Promise((r) => setTimeout(r, 500));
      return location.href;)"),
              R"("korvex://app/index.html")");
  });
}

TEST_F(WindowTest, NativeEventsReachThePageInOrder) {
  with_window([](App& app, WindowShell& window) {
    ASSERT_EQ(in_page(window, std::string(kBridge) + R"(
      window.__gehoert = [];
      bridge.listen('test-ereignis', (p) => window.__gehoert.push(p));
      await bridge.verbunden();
      await bridge.invoke('test_ereignis', { name: 'test-ereignis', payload: { n: 1, text: 'über </script>' } });
      return true;)"),
              "true");
    // From a worker thread, as background tasks emit.
    std::thread([&app] {
      for (int n = 2; n <= 4; ++n) EXPECT_TRUE(app.emit("test-ereignis", {{"n", n}}));
    }).join();
    EXPECT_EQ(in_page(window, R"(
      for (let i = 0; i < 200 && window.__gehoert.length < 4; i++) await new Promise((r) => setTimeout(r, 25));
      return window.__gehoert.map((p) => [p.n, p.text ?? null]);)"),
              R"([[1,"über </script>"],[2,null],[3,null],[4,null]])");
  });
}

TEST_F(WindowTest, MessageDialogIsNativeAndAnswersLikeThePageDialog) {
  with_window([](App&, WindowShell& window) {
    struct Case {
      const char* args;
      std::vector<std::string> labels;
      int response;  // button index, or a GTK response such as closing the dialog
      const char* answer;
    };
    const std::vector<Case> cases = {
        {R"({message: 'Wirklich löschen?', title: 'Frage', kind: 'warning', buttons: 'OkCancel'})", {"OK", "Abbrechen"}, 0, R"("Ok")"},
        {R"({message: 'Wirklich löschen?', title: 'Frage', kind: 'warning', buttons: 'OkCancel'})", {"OK", "Abbrechen"}, GTK_RESPONSE_DELETE_EVENT, R"("Cancel")"},
        {R"({message: 'Weiter?', buttons: 'YesNo'})", {"Ja", "Nein"}, 0, R"("Yes")"},
        {R"({message: 'Weiter?', buttons: 'YesNo'})", {"Ja", "Nein"}, GTK_RESPONSE_DELETE_EVENT, R"("No")"},
        {R"({message: 'Gespeichert', buttons: {ok: 'Verstanden'}})", {"Verstanden"}, 0, R"("Verstanden")"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args);
      in_page(window, std::string(kBridge) + "window.__antwort = bridge.invoke('plugin:dialog|message', " + c.args +
                          "); return true;");
      GtkWidget* dialog = wait_for_dialog(GTK_TYPE_MESSAGE_DIALOG);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window.window()));
      EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
      EXPECT_EQ(button_labels(dialog), c.labels);
      gtk_dialog_response(GTK_DIALOG(dialog), c.response);
      EXPECT_EQ(in_page(window, "return await window.__antwort;"), c.answer);
    }
  });
}

TEST_F(WindowTest, SaveDialogChoosesThePathThatMayBeWritten) {
  with_window([](App&, WindowShell& window) {
    const auto downloads = test_home() / "Downloads";
    const std::string elsewhere = (test_home() / "anderswo.html").string();
    // Nothing chosen yet: no write.
    EXPECT_EQ(in_page(window, std::string(kBridge) + "try { await bridge.invoke('plugin:fs|write_text_file', {path: '" +
                                  elsewhere + "', contents: 'x'}); return 'geschrieben'; } catch (e) { return e; }"),
              "\"Schreiben verweigert: " + elsewhere + " wurde nicht im Speicherdialog gewählt\"");

    // Cancel answers null.
    in_page(window, std::string(kBridge) +
                        "window.__pfad = bridge.invoke('plugin:dialog|save', {defaultPath: 'bericht.html'}); return 1;");
    GtkWidget* dialog = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(in_page(window, "return await window.__pfad;"), "null");

    // Accepting the proposal (Downloads/bericht.html) answers its path, which may then be written.
    in_page(window, std::string(kBridge) +
                        "window.__pfad = bridge.invoke('plugin:dialog|save', {defaultPath: 'bericht.html', title: "
                        "'Bericht speichern', filters: [{name: 'HTML', extensions: ['html']}]}); return 1;");
    dialog = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Bericht speichern");
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
    EXPECT_STREQ(name, "bericht.html");
    g_free(name);
    // As a user would: press "Speichern" (the chooser only answers once it has read the folder).
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    for (int i = 0; i < 50 && dialog; ++i) {
      gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT)));
      spin_until([&] { return dialog == nullptr; }, std::chrono::seconds(1));
    }
    EXPECT_EQ(dialog, nullptr) << "der Speicherdialog blieb offen";
    const std::string chosen = (downloads / "bericht.html").string();
    EXPECT_EQ(in_page(window, "return await window.__pfad;"), "\"" + chosen + "\"");
    EXPECT_EQ(in_page(window, std::string(kBridge) + "return await bridge.invoke('plugin:fs|write_text_file', {path: '" +
                                  chosen + "', contents: '<p>Grüße</p>'});"),
              "null");
    std::ifstream file(chosen);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "<p>Grüße</p>");
  });
}

TEST_F(WindowTest, ClosingTheWindowIsTheExitEvent) {
  LogCapture log({"korvex_core_lib", "korvex_core_lib::db"});
  const int code = with_window([this](App&, WindowShell& window) {
    // A write by someone else leaves frames in the log for the exit checkpoint to fold.
    EXPECT_EQ(in_page(window, std::string(kBridge) + "return await bridge.invoke('get_app_version');"), R"("0.4.19")");
    {
      SQLite::Database other((data_ / "korvex-core.db").string(), SQLite::OPEN_READWRITE);
      other.exec("CREATE TABLE fremd(x); INSERT INTO fremd VALUES (randomblob(100000));");
    }
    EXPECT_GT(std::filesystem::file_size(data_ / "korvex-core.db-wal"), 0u);
  }, [this, &log] {
    // The loop has ended and the connection is still open: the exit event has emptied the log.
    EXPECT_TRUE(log.contains("Datenbank übertragen: ")) << log.text();
    EXPECT_EQ(std::filesystem::file_size(data_ / "korvex-core.db-wal"), 0u);
  });
  EXPECT_EQ(code, 0);
  SQLite::Database db((data_ / "korvex-core.db").string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM fremd").getInt(), 1);
}

}  // namespace
}  // namespace korvex
