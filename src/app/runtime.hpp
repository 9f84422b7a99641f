#pragma once
// The async runtime: a small timer context that only schedules, and a worker
// pool on which asynchronous commands and background passes run (they may
// block on HTTP, SSH and files).
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace korvex {

namespace asio = boost::asio;

class Runtime {
 public:
  explicit Runtime(std::size_t worker_count = 32);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& timers() { return timers_; }
  asio::thread_pool& workers() { return workers_; }

  // Runs `work` on the worker pool.
  template <class F>
  void spawn(F&& work) {
    asio::post(workers_, std::forward<F>(work));
  }

  // Stops scheduling and joins the threads; work still running is waited for.
  void stop();

 private:
  asio::io_context timers_;
  asio::executor_work_guard<asio::io_context::executor_type> keep_timers_alive_;
  std::thread timer_thread_;
  asio::thread_pool workers_;
  bool stopped_ = false;
};

using Pause = std::chrono::milliseconds;

// A background task as a timer chain: wait `first`, run a pass on the worker
// pool, then wait the pause the pass returns, and so on for the life of the
// runtime. Passes never overlap, and a slow pass only delays its own task.
// A pass that throws is logged at warning level and the task goes on after
// `first` again.
void start_background_task(Runtime& runtime, std::string name, Pause first, std::function<Pause()> pass);

}  // namespace korvex
