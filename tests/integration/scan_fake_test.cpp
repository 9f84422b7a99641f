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

  httplib::Client client("127.0.0.1", fake.port());
  const auto put = client.Put(FakeScanService::kTradesControlPath, body, "application/json");
  ASSERT_TRUE(put) << httplib::to_string(put.error());
  EXPECT_EQ(put->status, 200);
  const auto answered = client.Post(FakeScanService::kTradesPath, "{}", "application/json");
  ASSERT_TRUE(answered) << httplib::to_string(answered.error());
  EXPECT_EQ(answered->status, 200);
  EXPECT_EQ(answered->body, body);
}

}  // namespace
}  // namespace korvex::test
