#pragma once
// The application handle: what every command and background task may reach
// besides `AppState` — the options, the data folder, the async runtime, and
// the shell's services (event emitter, restart) once a front end is attached.
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/options.hpp"
#include "app/runtime.hpp"

namespace korvex {

struct AppState;

// What a front end (browser mode, later the desktop window) offers the core.
// The front end attaches itself to the App for as long as it runs.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Hands one event (name already checked, payload as JSON text) to every open page.
  virtual std::expected<void, std::string> deliver_event(std::string_view name, std::string_view payload_json) = 0;
  // Ends the event loop so that the program starts anew in place of this
  // process (same binary, same arguments); returns at once.
  virtual void request_restart() = 0;
};

class App {
 public:
  App(Options options, Runtime& runtime) : options_(std::move(options)), runtime_(runtime) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Options& options() const { return options_; }
  Runtime& runtime() { return runtime_; }

  // The data folder (resolved, not created): `--data-dir` or the XDG data folder.
  std::expected<std::filesystem::path, std::string> data_dir() const;

  // Registered once by the setup hook; empty before.
  void manage(std::shared_ptr<AppState> state);
  std::shared_ptr<AppState> state() const;

  // Sends a named event with its payload to every open page; callable from
  // any thread. An invalid name (letters and digits of any script, "-", "/",
  // ":", "_" only) or a failed delivery gives an error text the caller may
  // drop. Without a front end (no page open) there is nobody to tell: success.
  std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload);

  // The front end that receives events and restart requests; nullptr detaches.
  void attach_front_end(FrontEnd* front_end);
  // Asks the attached front end to restart the program; false without one.
  bool request_restart();

 private:
  Options options_;
  Runtime& runtime_;
  mutable std::mutex state_mutex_;
  std::shared_ptr<AppState> state_;
  mutable std::shared_mutex front_end_mutex_;
  FrontEnd* front_end_ = nullptr;
};

}  // namespace korvex
