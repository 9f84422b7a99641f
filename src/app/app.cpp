#include "app/app.hpp"

#include <stdexcept>

#include "app/app_state.hpp"
#include "platform/folders.hpp"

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

}  // namespace korvex
