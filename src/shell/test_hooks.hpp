#pragma once
// Commands for the page and process tests only. They exist when the variable
// KORVEX_TESTHOOKS=1 is set at start (logged at warn) and are never part of
// the command table:
//   test_ereignis {name, payload}  emits a native event
//   test_warten {}                  a slow call: waits until `test_freigeben`
//   test_stand {}                   {"wartend": calls waiting right now}
//   test_freigeben {}               releases every waiting call, answers how many
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/invocation.hpp"

namespace korvex {
class App;
}

namespace korvex::shell {

class TestHooks {
 public:
  static std::unique_ptr<TestHooks> from_environment();

  // True when the invocation named a test command; it is then answered.
  bool handle(App& app, Invocation& invocation);

 private:
  void wait_for_release(Responder responder);

  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  unsigned long release_generation_ = 0;
  static constexpr std::chrono::seconds kLongestWait{90};
};

}  // namespace korvex::shell
