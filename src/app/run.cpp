#include "app/run.hpp"

#include <csignal>
#include <iostream>

#include "app/app.hpp"
#include "app/command_registrations.hpp"
#include "app/logging.hpp"
#include "app/options.hpp"
#include "app/runtime.hpp"
#include "platform/audio_input.hpp"
#include "modules/edge_baustein/edge_laden.hpp"
#include "modules/edge_baustein/edge_runtime.hpp"
#include "modules/spracherkennung/sprachmodell.hpp"
#include "platform/folders.hpp"
#include "platform/http_client.hpp"
#include "platform/service_urls.hpp"
#include "platform/test_seams.hpp"
#include "shell/browser_shell.hpp"
#include "shell/serve_front_end.hpp"
#include "shell/window_module.hpp"

namespace korvex {

int run(int argc, const char* const* argv) {
  auto options = parse_options(argc, argv);
  if (auto code = answer_before_start(options)) return *code;

  // 1. Logging, before any thread exists.
  log::init_from_environment();
  std::signal(SIGPIPE, SIG_IGN);
  // The HTTP library and the service-address seams, read once before any
  // thread exists.
  platform::init_http();
  (void)platform::service_urls();
  (void)platform::update_pubkey_seam();
  // The large files' expected size and digest (and their test seams, logged
  // at warn when they act), likewise read once at start.
  (void)spracherkennung::SprachmodellQuelle::standard();
  (void)edge_baustein::EdgeQuelle::standard();
  // The microphone seam likewise; PortAudio itself opens only on first use.
  (void)platform::audio::process_host();

  // 2. The fixed web runtime's pin: it sets environment variables, so it
  //    stays before the first thread of ours (the keyring read may start the
  //    library's own; the variables are set right after it).
  edge_baustein::pin_edge_runtime(platform::app_data_dir(options->data_dir));

  Runtime runtime;
  App app(std::move(*options), runtime);

  // 3–5. The front end with its plugins (store, updater, dialogs, file
  //      system, "ios-opener-leer"), the setup hook and the invoke handler:
  //      the desktop window where a display exists, browser mode otherwise.
  //      The window's libraries are loaded only here, when it is chosen.
  shell::WindowModule window;
  if (!app.options().browser && shell::display_named()) {
    if (auto module = shell::load_window_module(); !module)
      log::get(log::kLib)->warn("Fenstermodul nicht ladbar ({}): Korvex·Core läuft im Browser-Modus", module.error());
    else if (!module->open_display())
      log::get(log::kLib)->warn("Anzeige nicht erreichbar: Korvex·Core läuft im Browser-Modus");
    else
      window = *module;
  }
  // 8. The event loop on this thread; the exit event has run when it returns.
  const int code = window.serve ? window.serve(app, runtime) : shell::serve_front_end<shell::BrowserShell>(app, runtime);
  spdlog::default_logger()->flush();
  // Background passes may be mid-request and are never awaited; the database
  // is already checkpointed, so the process ends here without joining them.
  std::cout.flush();
  std::_Exit(code);
}

}  // namespace korvex
