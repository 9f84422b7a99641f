/*
 * Gives threads access to the shared state and passes events and restart requests to the attached
 * front end. State and front end have separate locks, so a slow delivery does not hold up
 * `state()`.
 */
#include "app/app.hpp"

#include <stdexcept>

#include "app/app_state.hpp"
#include "platform/folders.hpp"
#include "shell/event_name.hpp"

namespace korvex {

std::expected<std::filesystem::path, std::string> App::data_dir() const {
  return platform::app_data_dir(options_.data_dir);
}

void App::manage(std::shared_ptr<AppState> state) {
  std::scoped_lock lock(state_mutex_);
  if (state_) throw std::logic_error("AppState ist bereits registriert");
  state_ = std::move(state);
}

std::shared_ptr<AppState> App::state() const {
  std::scoped_lock lock(state_mutex_);
  return state_;
}

std::expected<void, std::string> App::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  if (auto valid = shell::check_event_name(name); !valid) return valid;
  // Dumped before the lock is taken; text that is not UTF-8 is replaced, never thrown.
  const std::string text = payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::shared_lock lock(front_end_mutex_);
  if (!front_end_) return {};
  return front_end_->deliver_event(name, text);
}

void App::attach_front_end(FrontEnd* front_end) {
  // The exclusive lock waits for running deliveries, so once a detach returns, no `emit` still
  // uses the old pointer; a front end must not attach or detach from inside `deliver_event`.
  std::unique_lock lock(front_end_mutex_);
  front_end_ = front_end;
}

bool App::request_restart() {
  std::shared_lock lock(front_end_mutex_);
  if (!front_end_) return false;
  front_end_->request_restart();
  return true;
}

}  // namespace korvex
