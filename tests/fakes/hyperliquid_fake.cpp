/*
 * Answers POST /info through a single handler: it first takes a reply from the scripted run, then
 * checks the JSON body and picks an answer by its "type". Fills and funding come from the history
 * a test has set, cut to a time window and a page size, or from fixed replies when none is set.
 * What tests change lives in the shared History struct under its own mutex, separate from the base
 * class's. Replies scripted on the path in the base class come before all of this.
 */
#include "fakes/hyperliquid_fake.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace korvex::test {

namespace {

using Json = nlohmann::ordered_json;

// Used until set_history is called. These two fills open exactly the positions that
// clearinghouse_reply() reports: 1.0 ETH short at 2513.5 and 0.01 BTC long at 101250.0.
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

// A named dex gets its own small universe with prefixed names, so "abc" yields "abc:TSLA". Its two
// markets mark isolated margin in different ways, one by the onlyIsolated flag and one by
// marginMode.
Json FakeHyperliquid::meta_reply(const std::string& dex) {
  if (!dex.empty()) {
    return Json{{"universe", Json::array({Json{{"szDecimals", 3}, {"name", dex + ":TSLA"}, {"maxLeverage", 10},
                                               {"marginTableId", 10}, {"onlyIsolated", true}},
                                          Json{{"szDecimals", 2}, {"name", dex + ":NVDA"}, {"maxLeverage", 10},
                                               {"marginTableId", 10}, {"marginMode", "strictIsolated"}}})},
                {"marginTables", Json::array()}};
  }
  // The position in this list links a coin to its asset context, so a change here needs the same
  // change to the default contexts in the constructor. The delisted coin keeps its place for that
  // reason.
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

// Works through the base class's script for the path, so while unreachable no request reaches the
// handler and a scripted run is not used up. Switching back also removes any other reply scripted
// on "/info".
void FakeHyperliquid::set_reachable(bool reachable) {
  if (reachable)
    unscript("/info");
  else
    script("/info", FakeReply::closed());
}

FakeReply FakeHyperliquid::rate_limited() { return FakeReply::text(429, "429 Too Many Requests"); }

FakeReply FakeHyperliquid::server_error() { return FakeReply::text(500, ""); }

// The status is 200, so only the content type and the body show that this is not an API answer.
FakeReply FakeHyperliquid::html_page() {
  return FakeReply::text(200,
                         "<!DOCTYPE html><html><head><title>Hyperliquid</title></head>"
                         "<body><h1>Wartung</h1></body></html>",
                         "text/html; charset=utf-8");
}

FakeReply FakeHyperliquid::json_null() { return FakeReply::json("null"); }

// Runs before the base destructor, which joins the server thread. A request held in
// history_reply() waits on this class's own condition variable, which the base class does not
// notify, so without this the join would hang.
FakeHyperliquid::~FakeHyperliquid() {
  {
    std::lock_guard lock(history_->mutex);
    history_->ending = true;
  }
  history_->changed.notify_all();
}

// history_reply() relies on this order to cut a page from the oldest end. The sort is stable, so
// entries with equal times stay as given. Empty lists still count as a history: they yield empty
// pages, not the fixed replies.
void FakeHyperliquid::set_history(std::vector<Json> fills, std::vector<Json> funding) {
  auto by_time = [](const Json& a, const Json& b) { return a.at("time").get<std::int64_t>() < b.at("time").get<std::int64_t>(); };
  std::stable_sort(fills.begin(), fills.end(), by_time);
  std::stable_sort(funding.begin(), funding.end(), by_time);
  std::lock_guard lock(history_->mutex);
  history_->fills = std::move(fills);
  history_->funding = std::move(funding);
}

void FakeHyperliquid::set_fills_hook(PageHook hook) {
  std::lock_guard lock(history_->mutex);
  history_->fills_hook = std::move(hook);
}

void FakeHyperliquid::set_fills_newest_first(bool newest_first) {
  std::lock_guard lock(history_->mutex);
  history_->fills_newest_first = newest_first;
}

// Replaces whatever is left of an earlier run. For example, {rate_limited(), nullopt,
// server_error()} gives 429, a normal answer, 500, and normal answers from then on.
void FakeHyperliquid::script_run(std::vector<std::optional<FakeReply>> replies) {
  std::lock_guard lock(history_->mutex);
  history_->run.assign(replies.begin(), replies.end());
}

// Clears the marks of an earlier hold, so call it before sending the request to be held. A
// release() made before this call has no effect on the new hold.
void FakeHyperliquid::hold_next() {
  std::lock_guard lock(history_->mutex);
  history_->hold = true;
  history_->held = false;
  history_->released = false;
}

// False means no request arrived in time. Once true, it stays true after release() until the next
// hold_next().
bool FakeHyperliquid::wait_until_held(std::chrono::milliseconds within) {
  std::unique_lock lock(history_->mutex);
  return history_->changed.wait_for(lock, within, [this] { return history_->held; });
}

void FakeHyperliquid::release() {
  {
    std::lock_guard lock(history_->mutex);
    history_->released = true;
  }
  history_->changed.notify_all();
}

// An empty run and an empty entry look the same to the caller, and both lead to the normal answer.
// The difference is that the entry is used up.
std::optional<FakeReply> FakeHyperliquid::next_scripted() {
  std::lock_guard lock(history_->mutex);
  if (history_->run.empty()) return std::nullopt;
  auto reply = std::move(history_->run.front());
  history_->run.pop_front();
  return reply;
}

// Returns nothing when no history was set, which sends the caller to the fixed replies. The hold
// comes first and so works in that case too.
std::optional<FakeReply> FakeHyperliquid::history_reply(const std::string& type, const Json& body) {
  std::unique_lock lock(history_->mutex);
  if (history_->hold) {
    // Cleared at once so that only one request is held. The wait gives up the mutex, so other
    // requests and the test's own calls go on meanwhile, and a history set during the hold is the
    // one this request sees.
    history_->hold = false;
    history_->held = true;
    history_->changed.notify_all();
    history_->changed.wait(lock, [this] { return history_->released || history_->ending; });
  }
  const bool fills = type == "userFillsByTime";
  const auto& entries = fills ? history_->fills : history_->funding;
  if (!entries) return std::nullopt;
  // Rejected requests return before the counter below, so the request numbers count only pages
  // that were built.
  if (!body.contains("startTime") || !body["startTime"].is_number_integer()) return unreadable_body();
  const std::int64_t start = body["startTime"].get<std::int64_t>();
  // Without an integer endTime the window has no upper end. Both bounds are inclusive.
  const std::int64_t end = body.contains("endTime") && body["endTime"].is_number_integer()
                               ? body["endTime"].get<std::int64_t>()
                               : std::numeric_limits<std::int64_t>::max();
  const std::size_t limit = fills ? 2000 : 500;
  // Pointers into the stored entries avoid copying them all; they stay valid because the mutex is
  // held to the end.
  std::vector<const Json*> window;
  for (const Json& entry : *entries) {
    const std::int64_t time = entry.at("time").get<std::int64_t>();
    if (time >= start && time <= end) window.push_back(&entry);
  }
  const auto time_of = [](const Json* entry) { return entry->at("time").get<std::int64_t>(); };
  // Sorting before the cut decides which fills are kept, not just their order. With 2500 fills in
  // the window, the page holds the oldest 2000 by default and the newest 2000 here.
  if (fills && history_->fills_newest_first)
    std::stable_sort(window.begin(), window.end(), [&](auto* a, auto* b) { return time_of(a) > time_of(b); });
  Json page = Json::array();
  for (const Json* entry : window) {
    if (page.size() == limit) break;
    page.push_back(*entry);
  }
  const std::size_t request = fills ? ++history_->fills_requests : ++history_->funding_requests;
  // The hook may alter the page, as it is serialized afterwards. It runs with the history mutex
  // held, so it must not call set_history(), release() or another method that locks it.
  if (fills && history_->fills_hook) history_->fills_hook(page, request);
  return FakeReply::json(page.dump());
}

// The oracle, mark, mid and impact prices are all `mark_px`, so a test gets the same price
// whichever field it reads.
Json FakeHyperliquid::asset_context(const std::string& mark_px, const std::string& prev_day_px) {
  return Json{{"funding", "0.0000125"},      {"openInterest", "15123.4"}, {"prevDayPx", prev_day_px},
              {"dayNtlVlm", "1893201654.2"}, {"premium", "0.0002"},       {"oraclePx", mark_px},
              {"markPx", mark_px},           {"midPx", mark_px},          {"impactPxs", Json::array({mark_px, mark_px})},
              {"dayBaseVlm", "18754.3"}};
}

// Contexts are matched to coins by position alone, and the count is not checked against the
// universe.
void FakeHyperliquid::set_asset_contexts(std::vector<Json> contexts) {
  std::lock_guard lock(history_->mutex);
  history_->asset_contexts = std::move(contexts);
}

void FakeHyperliquid::set_asset_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(history_->mutex);
  history_->asset_delay = delay;
}

FakeHyperliquid::FakeHyperliquid(std::string name, std::chrono::seconds keep_alive)
    : FakeService(std::move(name), std::nullopt, keep_alive) {
  // In universe order: BTC, ETH, SOL, MATIC, HYPE, JELLY. They cover a rise (BTC from 100000.0 to
  // 101250.0, or 1.25 %), a fall (SOL from 220.0 to 215.37) and no change (JELLY).
  history_->asset_contexts = {asset_context("101250.0", "100000.0"), asset_context("3890.5", "3800.0"),
                              asset_context("215.37", "220.0"),      asset_context("0.21", "0.2"),
                              asset_context("24.512", "25.0"),       asset_context("0.0123", "0.0123")};
  serve("POST", "/info", [this](const LoggedRequest& request) -> FakeReply {
    // Taken before the body is read, so any POST uses up one entry of the run, even one with an
    // unreadable body.
    if (auto scripted = next_scripted()) return std::move(*scripted);
    Json body;
    try {
      body = Json::parse(request.body);
    } catch (const Json::exception&) {
      return unreadable_body();
    }
    if (!body.is_object() || !body.contains("type") || !body["type"].is_string()) return unreadable_body();
    const std::string type = body["type"];
    // Only the two market questions work without a user. The user's value is not looked at, so all
    // accounts get the same answers.
    const bool needs_user = type != "meta" && type != "metaAndAssetCtxs";
    if (needs_user && !(body.contains("user") && body["user"].is_string())) return unreadable_body();
    if (type == "meta") return FakeReply::json(meta_reply(body.value("dex", std::string())).dump());
    if (type == "metaAndAssetCtxs") {
      // The lock covers reading the contexts and the delay. The wait itself happens later in the
      // base class, without this lock.
      std::lock_guard lock(history_->mutex);
      return FakeReply::json(Json::array({meta_reply(), Json(history_->asset_contexts)}).dump())
          .after(history_->asset_delay);
    }
    if (type == "userAbstraction") return FakeReply::json(R"("default")");
    if (type == "clearinghouseState") {
      // The presence of "dex" decides here, not its value: such a request gets an account with no
      // positions.
      if (body.contains("dex")) return FakeReply::json(Json::parse(R"({"marginSummary":{"accountValue":"0.0",
        "totalNtlPos":"0.0","totalRawUsd":"0.0","totalMarginUsed":"0.0"},"assetPositions":[],
        "time":1734351600000})").dump());
      return FakeReply::json(clearinghouse_reply().dump());
    }
    // With no history set this yields nothing, and the fixed replies below answer.
    if (type == "userFillsByTime" || type == "userFunding") {
      if (auto reply = history_reply(type, body)) return std::move(*reply);
    }
    if (type == "userFillsByTime") return FakeReply::json(fills_reply().dump());
    if (type == "userFunding") return FakeReply::json(funding_reply().dump());
    return unreadable_body();
  });
}

}  // namespace korvex::test
