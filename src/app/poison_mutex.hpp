#pragma once
// A mutex around one value that poisons itself when a holder leaves its
// critical section by an exception: the value may then be half-changed, so
// every later attempt to take it fails with `kPoisonedLock`. Nothing clears it.
#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace korvex {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class PoisonMutex {
 public:
  explicit PoisonMutex(T value) : value_(std::move(value)) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_at_entry_(other.exceptions_at_entry_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!owner_) return;
      // Unwinding past this guard means the holder failed inside.
      if (std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_.store(true);
      owner_->mutex_.unlock();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex* owner) : owner_(owner), exceptions_at_entry_(std::uncaught_exceptions()) {}
    PoisonMutex* owner_;
    int exceptions_at_entry_;
  };

  // Blocks until the lock is free; fails with `kPoisonedLock` once poisoned.
  std::expected<Guard, std::string> lock() {
    mutex_.lock();
    if (poisoned_.load()) {
      mutex_.unlock();
      return std::unexpected(std::string(kPoisonedLock));
    }
    return Guard(this);
  }

  bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace korvex
