// The scan-service client against a fake Korvex·Scan: the request on the
// wire, every kind of reply and failure, and the job-id check.
#include "modules/scan_dienst/scan_dienst.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fakes/scan_fake.hpp"

namespace korvex::scan_dienst {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeScanService;

constexpr const char* kStand = "/scan/v1/stand";

TEST(ScanDienst, PostsTheCompactBodyWithContentTypeOnly) {
  FakeScanService fake;
  fake.script(kStand, FakeScanService::ok_only());
  Json body = Json::object();
  body["lauf"] = "s0123456789abcdef01234567";
  body["a"] = Json::array({1, 2.5});
  auto reply = scan_dienst_anfrage(fake.base_url(), "/stand", body, 5s);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(), R"({"ok":true})");

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/scan/v1/stand");
  EXPECT_EQ(requests[0].body, R"({"lauf":"s0123456789abcdef01234567","a":[1,2.5]})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  for (const char* header : {"User-Agent", "Authorization", "Expect", "Cookie"})
    EXPECT_FALSE(requests[0].has_header(header)) << header;
}

struct ReplyCase {
  std::string name;
  FakeReply reply;
  std::string result;  // the reply written, or the error text
};

TEST(ScanDienst, JudgesEveryReply) {
  const std::string unlesbar_500 = "Korvex·Scan hat unlesbar geantwortet (500 Internal Server Error).";
  const std::vector<ReplyCase> cases = {
      {"ok alone", FakeScanService::ok_only(), R"({"ok":true})"},
      {"ok with members, order kept", FakeReply::json(R"({"z":1,"ok":true,"a":{"y":2,"b":3}})"),
       R"({"z":1,"ok":true,"a":{"y":2,"b":3}})"},
      {"ok true with status 500 still counts", FakeReply::json(R"({"ok":true})", 500), R"({"ok":true})"},
      {"ok as the text true", FakeScanService::ok_as("\"true\""), "Korvex·Scan hat abgelehnt."},
      {"ok as the number 1", FakeScanService::ok_as("1"), "Korvex·Scan hat abgelehnt."},
      {"ok false with a text", FakeScanService::refused("Lauf unbekannt."), "Lauf unbekannt."},
      {"ok false with an empty text", FakeScanService::refused(""), ""},
      {"ok false with a number as text", FakeScanService::refused_with_number(), "Korvex·Scan hat abgelehnt."},
      {"ok missing, text given", FakeReply::json(R"({"text":"Gesperrt."})"), "Gesperrt."},
      {"ok false alone", FakeReply::json(R"({"ok":false})"), "Korvex·Scan hat abgelehnt."},
      {"an array", FakeScanService::array(), "Korvex·Scan hat abgelehnt."},
      {"a JSON text", FakeReply::json(R"("ok")"), "Korvex·Scan hat abgelehnt."},
      {"500 with a JSON refusal", FakeScanService::refused("Wartung bis 14 Uhr.", 500), "Wartung bis 14 Uhr."},
      {"500 with an HTML page", FakeScanService::html(500), unlesbar_500},
      {"502 with an HTML page", FakeScanService::html(502),
       "Korvex·Scan hat unlesbar geantwortet (502 Bad Gateway)."},
      {"status without a phrase", FakeReply::json("", 299),
       "Korvex·Scan hat unlesbar geantwortet (299 <unknown status code>)."},
      {"empty body", FakeReply::json(""), "Korvex·Scan hat unlesbar geantwortet (200 OK)."},
      {"two values", FakeReply::json("{} {}"), "Korvex·Scan hat unlesbar geantwortet (200 OK)."},
      {"body cut off", FakeReply::cut_off(R"({"ok":true,)"), "Korvex·Scan hat unlesbar geantwortet (200 OK)."},
      {"connection closed", FakeReply::closed(), std::string(kNichtErreichbar)},
  };
  FakeScanService fake;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.script(kStand, c.reply);
    auto reply = scan_dienst_anfrage(fake.base_url(), "/stand", Json::object(), 5s);
    EXPECT_EQ(reply ? reply->dump() : reply.error(), c.result);
  }
}

TEST(ScanDienst, LateOrAbsentServiceIsNotReachable) {
  FakeScanService fake;
  fake.script(kStand, FakeScanService::late(3s));
  const auto start = std::chrono::steady_clock::now();
  auto late = scan_dienst_anfrage(fake.base_url(), "/stand", Json::object(), 1s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2900ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), kNichtErreichbar);

  std::string gone;
  {
    FakeScanService closed;
    gone = closed.base_url();
  }
  auto refused = scan_dienst_anfrage(gone, "/stand", Json::object(), 2s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNichtErreichbar);
}

TEST(ScanDienst, JobIds) {
  struct Case {
    std::string lauf;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"s0123456789abcdef01234567", true},
      {"s0123456789ABCDEF01234567", true},
      {"s0123456789aBcDeF01234567", true},
      {"s0123456789abcdef0123456", false},    // 24 characters
      {"s0123456789abcdef012345678", false},  // 26
      {"S0123456789abcdef01234567", false},
      {" s0123456789abcdef0123456", false},
      {"s0123456789abcdeg01234567", false},
      {"s0123456789abcdef0123456\xC3", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lauf_id_pruefen(c.lauf), c.valid) << c.lauf;
}

}  // namespace
}  // namespace korvex::scan_dienst
