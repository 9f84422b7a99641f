#pragma once
// Polls a condition that another thread makes true.
#include <chrono>
#include <thread>

namespace korvex::test {

// Waits up to `limit` for `done`; the limit only guards against a hang.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace korvex::test
