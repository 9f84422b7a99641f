#include "app/runtime.hpp"

#include <boost/asio/steady_timer.hpp>

#include <memory>

#include "app/logging.hpp"

namespace korvex {

Runtime::Runtime(std::size_t worker_count)
    : keep_timers_alive_(asio::make_work_guard(timers_)),
      timer_thread_([this] { timers_.run(); }),
      workers_(worker_count) {}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  if (stopped_) return;
  stopped_ = true;
  keep_timers_alive_.reset();
  timers_.stop();
  if (timer_thread_.joinable()) timer_thread_.join();
  workers_.stop();
  workers_.join();
}

namespace {

struct TaskChain : std::enable_shared_from_this<TaskChain> {
  TaskChain(Runtime& rt, std::string task_name, Pause first_wait, std::function<Pause()> task_pass)
      : runtime(rt), timer(rt.timers()), name(std::move(task_name)), first(first_wait), pass(std::move(task_pass)) {}

  void arm(Pause pause) {
    timer.expires_after(pause);
    timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (ec) return;  // runtime stopping
      self->runtime.spawn([self] { self->arm(self->run_pass()); });
    });
  }

  Pause run_pass() {
    try {
      return pass();
    } catch (const std::exception& e) {
      log::get(log::kLib)->warn("Hintergrundaufgabe {} fehlgeschlagen: {}", name, e.what());
      return first;
    }
  }

  Runtime& runtime;
  asio::steady_timer timer;
  std::string name;
  Pause first;
  std::function<Pause()> pass;
};

}  // namespace

void start_background_task(Runtime& runtime, std::string name, Pause first, std::function<Pause()> pass) {
  std::make_shared<TaskChain>(runtime, std::move(name), first, std::move(pass))->arm(first);
}

}  // namespace korvex
