#include "fakes/hyperliquid_fake.hpp"

namespace korvex::test {

namespace {

using Json = nlohmann::ordered_json;

Json fills_reply() {
  return Json::parse(R"([
    {"coin":"ETH","px":"2513.5","sz":"1.0","side":"A","time":1734350000000,"startPosition":"0.0",
     "dir":"Open Short","closedPnl":"0.0",
     "hash":"0xa1669ed1bba1d5f1b9e70419b10b5a0201c2005a6f5a52f4b5d8b8d2d0b8f0a3","oid":90542681,
     "crossed":true,"fee":"0.905","tid":118906512037719,"feeToken":"USDC"},
    {"coin":"BTC","px":"101250.0","sz":"0.01","side":"B","time":1734351000000,"startPosition":"0.0",
     "dir":"Open Long","closedPnl":"0.0",
     "hash":"0x5f0b7c3e2a9d4e11b0c6f7a8d9e0f1a2b3c4d5e6f708192a3b4c5d6e7f809102","oid":90550012,
     "crossed":false,"fee":"0.1519","tid":523701139448311,"feeToken":"USDC"}
  ])");
}

Json funding_reply() {
  return Json::parse(R"([
    {"time":1734343200000,"hash":"0x0000000000000000000000000000000000000000000000000000000000000000",
     "delta":{"type":"funding","coin":"ETH","usdc":"-0.0321","szi":"-1.0","fundingRate":"0.0000125",
              "nSamples":null}}
  ])");
}

// Hyperliquid's answer to a body it cannot read.
FakeReply unreadable_body() {
  return FakeReply::text(422, "Failed to deserialize the JSON body into the target type");
}

}  // namespace

Json FakeHyperliquid::meta_reply(const std::string& dex) {
  if (!dex.empty()) {
    return Json{{"universe", Json::array({Json{{"szDecimals", 3}, {"name", dex + ":TSLA"}, {"maxLeverage", 10},
                                               {"marginTableId", 10}, {"onlyIsolated", true}},
                                          Json{{"szDecimals", 2}, {"name", dex + ":NVDA"}, {"maxLeverage", 10},
                                               {"marginTableId", 10}, {"marginMode", "strictIsolated"}}})},
                {"marginTables", Json::array()}};
  }
  return Json::parse(R"({
    "universe":[
      {"szDecimals":5,"name":"BTC","maxLeverage":40,"marginTableId":56},
      {"szDecimals":4,"name":"ETH","maxLeverage":25,"marginTableId":55},
      {"szDecimals":2,"name":"SOL","maxLeverage":20,"marginTableId":54},
      {"szDecimals":0,"name":"MATIC","maxLeverage":20,"marginTableId":20,"isDelisted":true},
      {"szDecimals":2,"name":"HYPE","maxLeverage":10,"marginTableId":10},
      {"szDecimals":0,"name":"JELLY","maxLeverage":3,"marginTableId":3,"onlyIsolated":true,"marginMode":"noCross"}
    ],
    "marginTables":[[56,{"description":"","marginTiers":[{"lowerBound":"0.0","maxLeverage":40}]}]]
  })");
}

Json FakeHyperliquid::clearinghouse_reply() {
  return Json::parse(R"({
    "marginSummary":{"accountValue":"13109.482328","totalNtlPos":"3526.24","totalRawUsd":"9583.24",
                     "totalMarginUsed":"176.31"},
    "crossMarginSummary":{"accountValue":"13109.482328","totalNtlPos":"3526.24","totalRawUsd":"9583.24",
                          "totalMarginUsed":"176.31"},
    "crossMaintenanceMarginUsed":"40.52",
    "withdrawable":"12933.17",
    "assetPositions":[
      {"type":"oneWay","position":{"coin":"ETH","szi":"-1.0","leverage":{"type":"cross","value":20},
        "entryPx":"2513.5","positionValue":"2513.49","unrealizedPnl":"0.01","returnOnEquity":"0.0000797",
        "liquidationPx":"14892.3","marginUsed":"125.67","maxLeverage":25,
        "cumFunding":{"allTime":"-0.22","sinceOpen":"0.0","sinceChange":"0.0"}}},
      {"type":"oneWay","position":{"coin":"BTC","szi":"0.01","leverage":{"type":"isolated","value":20,
        "rawUsd":"-962.41"},"entryPx":"101250.0","positionValue":"1012.75","unrealizedPnl":"0.25",
        "returnOnEquity":"0.0049","liquidationPx":null,"marginUsed":"50.64","maxLeverage":40,
        "cumFunding":{"allTime":"0.0","sinceOpen":"0.0","sinceChange":"0.0"}}}
    ],
    "time":1734351600000
  })");
}

void FakeHyperliquid::set_reachable(bool reachable) {
  if (reachable)
    unscript("/info");
  else
    script("/info", FakeReply::closed());
}

FakeReply FakeHyperliquid::rate_limited() { return FakeReply::text(429, "429 Too Many Requests"); }

FakeReply FakeHyperliquid::server_error() { return FakeReply::text(500, ""); }

FakeReply FakeHyperliquid::html_page() {
  return FakeReply::text(200,
                         "<!DOCTYPE html><html><head><title>Hyperliquid</title></head>"
                         "<body><h1>Wartung</h1></body></html>",
                         "text/html; charset=utf-8");
}

FakeReply FakeHyperliquid::json_null() { return FakeReply::json("null"); }

FakeHyperliquid::FakeHyperliquid(std::string name) : FakeService(std::move(name)) {
  serve("POST", "/info", [](const LoggedRequest& request) -> FakeReply {
    Json body;
    try {
      body = Json::parse(request.body);
    } catch (const Json::exception&) {
      return unreadable_body();
    }
    if (!body.is_object() || !body.contains("type") || !body["type"].is_string()) return unreadable_body();
    const std::string type = body["type"];
    const bool needs_user = type != "meta";
    if (needs_user && !(body.contains("user") && body["user"].is_string())) return unreadable_body();
    if (type == "meta") return FakeReply::json(meta_reply(body.value("dex", std::string())).dump());
    if (type == "userAbstraction") return FakeReply::json(R"("default")");
    if (type == "clearinghouseState") {
      if (body.contains("dex")) return FakeReply::json(Json::parse(R"({"marginSummary":{"accountValue":"0.0",
        "totalNtlPos":"0.0","totalRawUsd":"0.0","totalMarginUsed":"0.0"},"assetPositions":[],
        "time":1734351600000})").dump());
      return FakeReply::json(clearinghouse_reply().dump());
    }
    if (type == "userFillsByTime") return FakeReply::json(fills_reply().dump());
    if (type == "userFunding") return FakeReply::json(funding_reply().dump());
    return unreadable_body();
  });
}

}  // namespace korvex::test
