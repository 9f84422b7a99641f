/*
 * Runs work on a pool of threads that grows on demand, and repeats or delays work through timers
 * on one separate thread. A timer handler only posts to the pool; a background task arms its next
 * wait from the worker once its pass is done. Stopping ends the timers before the pool.
 */
#include "app/runtime.hpp"

#include <boost/asio/steady_timer.hpp>

#include <memory>

#include "app/logging.hpp"

namespace korvex {

// A limit of zero would leave posted work without a thread to run it.
WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() { stop_and_join(); }

void WorkerPool::post(std::move_only_function<void()> work) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  queue_.push_back(std::move(work));
  // An idle worker counts until it wakes, so queued work is compared with it: with one idle, a
  // first post notifies it, and a second before it wakes makes 2 > 1 and starts a thread. At the
  // limit, a busy worker finds the work on its next round.
  if (queue_.size() > idle_ && threads_.size() < max_threads_) threads_.emplace_back([this] { serve(); });
  else ready_.notify_one();
}

void WorkerPool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // Work must not let an exception out: it would leave the thread function and end the process.
    work();
    work = nullptr;  // captures die outside the lock, like the work itself
    lock.lock();
  }
}

void WorkerPool::stop_and_join() {
  // Both lists are moved out under the lock but joined and destroyed outside it, because workers
  // need the mutex to finish. A second call finds them empty.
  std::vector<std::thread> threads;
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    threads.swap(threads_);
  }
  ready_.notify_all();
  for (auto& t : threads)
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    else if (t.joinable()) t.detach();
}

std::size_t WorkerPool::threads_idle() {
  std::lock_guard lock(mutex_);
  return idle_;
}

std::size_t WorkerPool::threads_started() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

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
  workers_.stop_and_join();
}

namespace {

// Owned only by its pending timer handler or running pass once started.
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

void pause_auf_zeitgeber(Runtime& runtime, Pause dauer, std::function<void()> weiter) {
  // The handler holds the timer; otherwise leaving this function would destroy it and cancel the
  // wait.
  auto timer = std::make_shared<asio::steady_timer>(runtime.timers(), dauer);
  // The timer thread only schedules: what follows runs on the worker pool.
  timer->async_wait([timer, &runtime, weiter = std::move(weiter)](const boost::system::error_code& fehler) mutable {
    if (fehler) return;
    runtime.spawn([weiter = std::move(weiter)] { weiter(); });
  });
}

}  // namespace korvex
