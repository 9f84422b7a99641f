#pragma once
// The async runtime: a small timer context that only schedules, and a worker
// pool on which asynchronous commands and background passes run (they may
// block on HTTP, SSH and files).
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvex {

namespace asio = boost::asio;

// Up to `max_threads` workers, each started only when work arrives and no
// started one is free: an idle program holds only the threads it has needed.
// Started threads stay for the life of the pool.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t max_threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::move_only_function<void()> work);
  // Work not yet begun is dropped; work running is waited for.
  void stop_and_join();
  std::size_t threads_started();
  std::size_t threads_idle();

 private:
  void serve();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::move_only_function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t max_threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

class Runtime {
 public:
  explicit Runtime(std::size_t worker_count = 32);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& timers() { return timers_; }
  WorkerPool& workers() { return workers_; }

  // Runs `work` on the worker pool.
  template <class F>
  void spawn(F&& work) {
    workers_.post(std::forward<F>(work));
  }

  // Stops scheduling and joins the threads; work still running is waited for.
  void stop();

 private:
  asio::io_context timers_;
  asio::executor_work_guard<asio::io_context::executor_type> keep_timers_alive_;
  std::thread timer_thread_;
  WorkerPool workers_;
  bool stopped_ = false;
};

using Pause = std::chrono::milliseconds;

// A background task as a timer chain: wait `first`, run a pass on the worker
// pool, then wait the pause the pass returns, and so on for the life of the
// runtime. Passes never overlap, and a slow pass only delays its own task.
// A pass that throws is logged at warning level and the task goes on after
// `first` again.
void start_background_task(Runtime& runtime, std::string name, Pause first, std::function<Pause()> pass);

// A pause on a timer of the runtime, then `weiter` on the worker pool: no
// worker waits while it runs.
void pause_auf_zeitgeber(Runtime& runtime, Pause dauer, std::function<void()> weiter);

}  // namespace korvex
