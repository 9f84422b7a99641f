/*
 * Answers trade and candle requests from two shared texts, each with its own mutex. The
 * constructor sets the default trades and registers handlers that hold the texts by shared
 * pointer. The setters and the PUT control paths write to the same texts, so the latest write
 * wins. An empty candle text is the signal to compute the answer from the request instead. The
 * static functions build ready-made replies, good and bad.
 */
#include "fakes/scan_fake.hpp"

namespace korvex::test {

FakeScanService::FakeScanService() : FakeService("scan") {
  document_->text = default_trades_reply().dump();
  serve("POST", kTradesPath, [document = document_](const LoggedRequest&) {
    std::lock_guard lock(document->mutex);
    // The text is sent unparsed, so a test can also script a body that is not valid JSON.
    return FakeReply::json(document->text);
  });
  // Page tests run the fake as a program of its own: they replace the reply here.
  serve("PUT", kTradesControlPath, [document = document_](const LoggedRequest& request) {
    std::lock_guard lock(document->mutex);
    document->text = request.body;
    return FakeReply::json("{}");
  });
  laeufe_bedienen();

  // Candle histories.
  serve("POST", kKerzenPath, [kerzen = kerzen_](const LoggedRequest& request) {
    {
      // The inner block frees the lock before the request is parsed and the answer computed,
      // neither of which needs it.
      std::lock_guard lock(kerzen->mutex);
      if (!kerzen->text.empty()) return FakeReply::json(kerzen->text);
    }
    // The false argument makes the parser return a discarded value instead of throwing. That is no
    // object either, so broken JSON gets the same 400 as a list or a number.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object()) return FakeReply::json(R"({"ok":false,"text":"Ungültige Anfrage."})", 400);
    return FakeReply::json(kerzen_reply_for(body).dump());
  });
  serve("PUT", kKerzenControlPath, [kerzen = kerzen_](const LoggedRequest& request) {
    std::lock_guard lock(kerzen->mutex);
    // An empty body switches back to computed answers.
    kerzen->text = request.body;
    return FakeReply::json("{}");
  });
}

void FakeScanService::set_kerzen_reply(const nlohmann::ordered_json& reply) {
  std::lock_guard lock(kerzen_->mutex);
  // A dump is at least two characters or a digit long, never empty, so this always overrides the
  // computed answer.
  kerzen_->text = reply.dump();
}

std::vector<std::string> FakeScanService::kerzen_bodies() const {
  std::vector<std::string> bodies;
  // Filters the log by path, so PUTs to the control path do not appear.
  for (const auto& request : requests())
    if (request.path == kKerzenPath) bodies.push_back(request.body);
  return bodies;
}

// For 30 days and "4h" this gives 30 * 1440 / 240 = 180 candles, from 1764633600 to 1767225600 in
// seconds. Missing days, or days that are no integer, count as 365.
nlohmann::ordered_json FakeScanService::kerzen_reply_for(const nlohmann::json& body) {
  constexpr std::int64_t kEnde = 1767225600;  // 2026-01-01T00:00:00Z
  const auto days_member = body.find("days");
  const std::int64_t days =
      days_member != body.end() && days_member->is_number_integer() ? days_member->get<std::int64_t>() : 365;
  const auto timeframes = body.find("timeframes");
  auto kerzen = nlohmann::ordered_json::array();
  // Without a list of timeframes the answer is still ok, with no candles entries.
  if (timeframes == body.end() || !timeframes->is_array()) return {{"ok", true}, {"kerzen", kerzen}};
  for (const auto& timeframe : *timeframes) {
    const std::string tf = timeframe.is_string() ? timeframe.get<std::string>() : "";
    // Timeframes other than "30m" and "4h" are counted as 60 minutes, yet go back under the name
    // that was asked for.
    const std::int64_t minutes = tf == "30m" ? 30 : tf == "4h" ? 240 : 60;
    const std::int64_t candles = days * 1440 / minutes;
    kerzen.push_back({{"timeframe", tf},
                      {"candles", candles},
                      {"first_time", kEnde - days * 86400},
                      {"last_time", kEnde},
                      {"end_of_history", false}});
  }
  return {{"ok", true}, {"kerzen", kerzen}};
}

void FakeScanService::set_trades_reply(const nlohmann::ordered_json& reply) { set_trades_reply_text(reply.dump()); }

void FakeScanService::set_trades_reply_text(std::string text) {
  std::lock_guard lock(document_->mutex);
  document_->text = std::move(text);
}

std::vector<std::string> FakeScanService::trades_bodies() const {
  std::vector<std::string> bodies;
  for (const auto& request : requests())
    if (request.path == kTradesPath) bodies.push_back(request.body);
  return bodies;
}

// Times are in milliseconds, unlike the seconds of the candle answer. Each trade lasts 14400000 of
// them, which is four hours.
nlohmann::ordered_json FakeScanService::default_trades_reply() {
  // 2026-03-02, 2026-03-09, 2026-03-16 and 2026-04-06, each at 10:00 UTC.
  return nlohmann::ordered_json::parse(R"({
    "ok": true,
    "study": "korvex-scan",
    "waehrung": "USDT",
    "quelle": "scan",
    "trades": [
      {"rendite": 0.02, "wert": 0, "exkursion": 0.05, "eingestiegen": 1772445600000, "ausgestiegen": 1772460000000, "richtung": "Long"},
      {"rendite": -0.01, "wert": 0, "exkursion": 0.1, "eingestiegen": 1773050400000, "ausgestiegen": 1773064800000, "richtung": "Short"},
      {"rendite": 0.03, "wert": 0, "exkursion": 0.02, "eingestiegen": 1773655200000, "ausgestiegen": 1773669600000, "richtung": "Long"},
      {"rendite": -0.005, "wert": 0, "exkursion": 0.04, "eingestiegen": 1775469600000, "ausgestiegen": 1775484000000, "richtung": "Long"}
    ],
    "offen": null
  })");
}

FakeReply FakeScanService::ok_only() { return FakeReply::json(R"({"ok":true})"); }

FakeReply FakeScanService::refused(const std::string& text, int status) {
  // Building the JSON from values escapes quotes in the text. With the default status of 200, only
  // the body shows the refusal.
  return FakeReply::json(nlohmann::ordered_json{{"ok", false}, {"text", text}}.dump(), status);
}

FakeReply FakeScanService::refused_with_number() { return FakeReply::json(R"({"ok":false,"text":7})"); }

// The value is inserted without quotes, so it must be valid JSON itself if the reply is to parse.
FakeReply FakeScanService::ok_as(const std::string& value) { return FakeReply::json(R"({"ok":)" + value + "}"); }

FakeReply FakeScanService::array() { return FakeReply::json(R"([{"ok":true}])"); }

FakeReply FakeScanService::html(int status) {
  const std::string title = std::to_string(status);
  return FakeReply::text(status, "<html><head><title>" + title + "</title></head><body>nginx</body></html>",
                         "text/html");
}

FakeReply FakeScanService::late(std::chrono::milliseconds wait) {
  // The trade list is empty, so it can be told apart from the default reply with its four trades.
  return FakeReply::json(R"({"ok":true,"trades":[]})").after(wait);
}

}  // namespace korvex::test
