/*
 * Lets tests emit events and hold calls open on demand; without the environment flag no object
 * exists. Names outside the test commands return false, so the caller can try its other handlers.
 * Waiting calls and the release command meet through one mutex, a condition variable and a
 * generation counter.
 */
#include "shell/test_hooks.hpp"

#include <cstdlib>
#include <string_view>

#include "app/app.hpp"
#include "app/logging.hpp"

namespace korvex::shell {

std::unique_ptr<TestHooks> TestHooks::from_environment() {
  const char* flag = std::getenv("KORVEX_TESTHOOKS");
  if (!flag || std::string_view(flag) != "1") return nullptr;
  log::get(log::kLib)->warn("KORVEX_TESTHOOKS=1: Testbefehle sind aktiv (nur für Tests)");
  return std::make_unique<TestHooks>();
}

bool TestHooks::handle(App& app, Invocation& invocation) {
  const std::string& name = invocation.command;
  if (!name.starts_with("test_")) return false;
  const auto& args = invocation.payload;
  if (name == "test_ereignis") {
    if (!args.contains("name") || !args["name"].is_string()) {
      invocation.responder.reject("test_ereignis: name fehlt");
      return true;
    }
    // Written out and parsed again to get the ordered JSON type; an absent payload becomes null.
    const auto payload =
        nlohmann::ordered_json::parse(args.value("payload", nlohmann::json()).dump(), nullptr, false);
    if (auto sent = app.emit(args["name"].get<std::string>(), payload); !sent)
      invocation.responder.reject(sent.error());
    else
      invocation.responder.resolve(nullptr);
    return true;
  }
  if (name == "test_warten") {
    // Spawned because the wait blocks; the copied responder settles the call later.
    app.runtime().spawn([this, responder = invocation.responder] { wait_for_release(responder); });
    return true;
  }
  if (name == "test_stand") {
    std::scoped_lock lock(mutex_);
    invocation.responder.resolve(nlohmann::ordered_json{{"wartend", waiting_}});
    return true;
  }
  if (name == "test_freigeben") {
    std::scoped_lock lock(mutex_);
    ++release_generation_;
    changed_.notify_all();
    // Woken calls need this mutex before they count themselves out, so the number still includes
    // them.
    invocation.responder.resolve(waiting_);
    return true;
  }
  return false;
}

void TestHooks::wait_for_release(Responder responder) {
  std::unique_lock lock(mutex_);
  // A call that starts at generation 3 is released by the step to 4, not by an earlier release.
  const auto generation = release_generation_;
  ++waiting_;
  changed_.notify_all();
  const bool released = changed_.wait_for(lock, kLongestWait, [&] { return release_generation_ != generation; });
  --waiting_;
  lock.unlock();
  if (released)
    responder.resolve(nullptr);
  else
    responder.reject("test_warten: keine Freigabe");
}

}  // namespace korvex::shell
