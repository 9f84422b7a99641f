#pragma once
// A fake Hyperliquid API (main or test net): POST /info answers the question
// named by the body's "type" as Hyperliquid does, with realistic replies;
// tests script its failures with the replies below.
#include <nlohmann/json.hpp>

#include <string>

#include "fakes/fake_service.hpp"

namespace korvex::test {

class FakeHyperliquid : public FakeService {
 public:
  // `name` "hyperliquid" (main net) or "hyperliquid_test".
  explicit FakeHyperliquid(std::string name = "hyperliquid");

  // The switch: unreachable, every request ends without a byte of reply (as
  // when the host is gone); reachable again, it answers as before.
  void set_reachable(bool reachable);

  // Hyperliquid's own failures and odd answers.
  static FakeReply rate_limited();  // 429 with its body
  static FakeReply server_error();  // 500, empty body
  static FakeReply html_page();     // 200 with an HTML page (a proxy's error page)
  static FakeReply json_null();     // 200 with the JSON literal null

  // The replies it gives, for tests that compare.
  static nlohmann::ordered_json meta_reply(const std::string& dex = "");
  static nlohmann::ordered_json clearinghouse_reply();
};

}  // namespace korvex::test
