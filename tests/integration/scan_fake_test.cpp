// The scan fake as the page tests drive it: a trades reply of 10,000 trades
// is put in place through its control route and answered as put.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "fakes/scan_fake.hpp"

namespace korvex::test {
namespace {

TEST(ScanFake, TakesATradesReplyOfTenThousandTrades) {
  FakeScanService fake;
  auto reply = FakeScanService::default_trades_reply();
  const auto one = reply["trades"].at(0);
  reply["trades"] = nlohmann::ordered_json::array();
  for (int i = 0; i < 10'000; ++i) reply["trades"].push_back(one);
  const std::string body = reply.dump();
  ASSERT_GT(body.size(), 1'000'000u);

  // Whatever type the sender names: curl's --data names a form.
  for (const char* type : {"application/json", "application/x-www-form-urlencoded", "text/plain"}) {
    SCOPED_TRACE(type);
    httplib::Client client("127.0.0.1", fake.port());
    fake.set_trades_reply_text("{}");
    const auto put = client.Put(FakeScanService::kTradesControlPath, body, type);
    ASSERT_TRUE(put) << httplib::to_string(put.error());
    EXPECT_EQ(put->status, 200);
    const auto answered = client.Post(FakeScanService::kTradesPath, "{}", "application/json");
    ASSERT_TRUE(answered) << httplib::to_string(answered.error());
    EXPECT_EQ(answered->status, 200);
    EXPECT_TRUE(answered->body == body) << answered->body.size() << " bytes answered";
  }
}

}  // namespace
}  // namespace korvex::test
