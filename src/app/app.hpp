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
#include <string>

#include "app/options.hpp"
#include "app/runtime.hpp"

namespace korvex {

struct AppState;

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

 private:
  Options options_;
  Runtime& runtime_;
  mutable std::mutex state_mutex_;
  std::shared_ptr<AppState> state_;
};

}  // namespace korvex
