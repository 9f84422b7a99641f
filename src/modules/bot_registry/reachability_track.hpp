#pragma once
// What the status monitor remembers of each bot between polls: the
// reachability last reported in the activity log and a change still waiting
// to last long enough to be reported.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace korvex::bot_registry {

// The clock that times pending changes; tests step their own.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct ReachabilityTrack {
  std::string announced;               // "online", "offline", or empty when none is known
  std::optional<std::string> pending;  // seen by a poll, not reported yet
  std::chrono::steady_clock::time_point pending_since{};
};

// By the bot's id as decimal text; never shrinks (ids are not reused).
using ReachabilityTracks = std::map<std::string, ReachabilityTrack>;

}  // namespace korvex::bot_registry
