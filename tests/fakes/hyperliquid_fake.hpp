#pragma once
// A fake Hyperliquid API (main or test net): POST /info answers the question
// named by the body's "type" as Hyperliquid does, with realistic replies;
// tests script its failures with the replies below.
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_service.hpp"

namespace korvex::test {

class FakeHyperliquid : public FakeService {
 public:
  // `name` "hyperliquid" (main net) or "hyperliquid_test".
  explicit FakeHyperliquid(std::string name = "hyperliquid", std::chrono::seconds keep_alive = std::chrono::seconds(1));
  ~FakeHyperliquid();

  // An account's history: from now on "userFillsByTime" and "userFunding"
  // answer the entries whose "time" lies in [startTime, endTime], oldest
  // first, at most 2000 fills or 500 payments per reply (as Hyperliquid does).
  void set_history(std::vector<nlohmann::ordered_json> fills, std::vector<nlohmann::ordered_json> funding);
  // Called with each history reply and the number of the request of its kind
  // (1, 2, …) before it goes out.
  using PageHook = std::function<void(nlohmann::ordered_json& page, std::size_t request)>;
  void set_fills_hook(PageHook hook);
  // Hyperliquid promises no order within a reply: from now on the fills
  // replies hold the newest fills of the window, newest first (true), or the
  // oldest, oldest first (false, the start).
  void set_fills_newest_first(bool newest_first);

  // A scripted run: the next requests to /info get these replies in order
  // (nothing: the service's own answer), then it answers as before.
  void script_run(std::vector<std::optional<FakeReply>> replies);

  // The next history request waits inside the fake until `release` (or the
  // end of the fake); `wait_until_held` tells when it has arrived.
  void hold_next();
  bool wait_until_held(std::chrono::milliseconds within);
  void release();

  // The switch: unreachable, every request ends without a byte of reply (as
  // when the host is gone); reachable again, it answers as before.
  void set_reachable(bool reachable);

  // "metaAndAssetCtxs" answers [meta, these contexts] (by default one for
  // each coin of the universe, in its order), after `delay`.
  void set_asset_contexts(std::vector<nlohmann::ordered_json> contexts);
  void set_asset_delay(std::chrono::milliseconds delay);
  // An asset context as Hyperliquid writes it, prices as texts.
  static nlohmann::ordered_json asset_context(const std::string& mark_px, const std::string& prev_day_px);

  // Hyperliquid's own failures and odd answers.
  static FakeReply rate_limited();  // 429 with its body
  static FakeReply server_error();  // 500, empty body
  static FakeReply html_page();     // 200 with an HTML page (a proxy's error page)
  static FakeReply json_null();     // 200 with the JSON literal null

  // The replies it gives, for tests that compare.
  static nlohmann::ordered_json meta_reply(const std::string& dex = "");
  static nlohmann::ordered_json clearinghouse_reply();

 private:
  struct History {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::vector<nlohmann::ordered_json>> fills, funding;
    PageHook fills_hook;
    bool fills_newest_first = false;
    std::size_t fills_requests = 0, funding_requests = 0;
    std::deque<std::optional<FakeReply>> run;
    bool hold = false, held = false, released = false, ending = false;
    std::vector<nlohmann::ordered_json> asset_contexts;
    std::chrono::milliseconds asset_delay{0};
  };
  std::optional<FakeReply> history_reply(const std::string& type, const nlohmann::ordered_json& body);
  std::optional<FakeReply> next_scripted();
  std::shared_ptr<History> history_ = std::make_shared<History>();
};

}  // namespace korvex::test
