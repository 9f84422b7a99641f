// Runs one named fake service for page tests: prints its port on a line of
// its own, then serves until SIGTERM, SIGINT or the end of standard input.
//   korvex-fake-service <name> [--status N] [--token T]… [--secret S]
// <name>: hyperliquid, hyperliquid_test, hyperliquid_app, updates, telegram,
// scan, signal (a host of the signal service), anthropic (knows no key),
// bot (trading bots over plain http, control password S) or one of the nine
// exchange ids.
// --status N answers every request with status N and an empty body.
// --token T (telegram): a bot token whose sendMessage the fake accepts;
// (anthropic): an API key the fake accepts. PUT /_answer (anthropic) makes
// the request body the text of every later answer; DELETE /_keys forgets
// the accepted keys, so later requests fail with 401.
// GET /_log answers every request received so far as JSON (method, path,
// body), so a test can see what reached the fake. binance also serves
// /fapi/v1/klines; PUT /_jetzt (milliseconds) pins its clock and PUT
// /_listing ({"SYMBOL": ms}) lists symbols. PUT /_datei (updates) with
// {"pfad", "inhalt"} serves that text under that path of /updates/app-b/
// from then on. PUT /_trades (scan) sets
// the body the scan fake answers to /scan/v1/trades from then on; PUT /_stand
// and PUT /_letzter (scan) script its runs, PUT /_ergebnis a run's result (see
// scan_fake_laeufe.cpp). PUT /_bot
// (bot) serves a slug and sets how it answers: {"slug", "status": the status
// body (absent or null: the one before, at first the bot's own), "verhalten": answer, unauthorized, stall or
// close, "delay_ms"}; it answers {"base_url"} of that slug.
// The briefing's market-data fakes: yahoo, fmp, fred and databento (--token T:
// a key the last three accept). PUT /_quote (yahoo) {"symbol", "price",
// "previous_close": a number or null for none} sets a symbol's chart; PUT
// /_calendar and PUT /_news (fmp) set the lists in FMP's own form; PUT
// /_observation (fred) {"series", "date", "value"} sets a series' newest value.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/anthropic_fake.hpp"
#include "fakes/binance_fake.hpp"
#include "fakes/bot_fake.hpp"
#include "fakes/exchange_fake.hpp"
#include "fakes/hyperliquid_app_fake.hpp"
#include "fakes/hyperliquid_fake.hpp"
#include "fakes/market_data_fakes.hpp"
#include "fakes/scan_fake.hpp"
#include "fakes/signal_fake.hpp"
#include "fakes/telegram_fake.hpp"
#include "fakes/update_server_fake.hpp"

namespace {

std::unique_ptr<korvex::test::FakeService> make(const std::string& name, const std::vector<std::string>& tokens) {
  using namespace korvex::test;
  if (name == "hyperliquid" || name == "hyperliquid_test") return std::make_unique<FakeHyperliquid>(name);
  if (name == "hyperliquid_app") return std::make_unique<FakeHyperliquidApp>();
  if (name == "updates") return std::make_unique<FakeUpdateServer>();
  if (name == "telegram") {
    auto telegram = std::make_unique<FakeTelegram>();
    for (const auto& token : tokens) telegram->accept_token(token);
    return telegram;
  }
  if (name == "scan") return std::make_unique<FakeScanService>();
  if (name == "binance") return std::make_unique<FakeBinance>();
  if (name == "signal") return std::make_unique<FakeSignalService>();
  if (name == "anthropic") {
    auto anthropic = std::make_unique<FakeAnthropic>();
    for (const auto& key : tokens) anthropic->accept_key(key);
    return anthropic;
  }
  if (name == "yahoo") return std::make_unique<FakeYahoo>();
  if (name == "fmp") {
    auto fmp = std::make_unique<FakeFmp>();
    for (const auto& key : tokens) fmp->accept_key(key);
    return fmp;
  }
  if (name == "fred") {
    auto fred = std::make_unique<FakeFred>();
    for (const auto& key : tokens) fred->accept_key(key);
    return fred;
  }
  if (name == "databento") {
    auto databento = std::make_unique<FakeDatabento>();
    for (const auto& key : tokens) databento->accept_key(key);
    return databento;
  }
  for (const auto& id : FakeExchange::ids())
    if (id == name) return std::make_unique<FakeExchange>(name);
  return nullptr;
}

bool takes_tokens(std::string_view name) {
  return name == "telegram" || name == "anthropic" || name == "fmp" || name == "fred" || name == "databento";
}

// The switches of the market-data fakes, see above.
void serve_market_data_switches(korvex::test::FakeService& fake) {
  using korvex::test::FakeReply;
  using korvex::test::LoggedRequest;
  using Json = nlohmann::ordered_json;
  const auto body_of = [](const LoggedRequest& request) { return Json::parse(request.body, nullptr, false); };
  if (auto* yahoo = dynamic_cast<korvex::test::FakeYahoo*>(&fake)) {
    fake.serve("PUT", "/_quote", [yahoo, body_of](const LoggedRequest& request) {
      const auto body = body_of(request);
      if (!body.is_object() || !body.contains("symbol") || !body["symbol"].is_string() || !body.contains("price") ||
          !body["price"].is_number())
        return FakeReply::text(400, "symbol and price wanted");
      const auto& previous = body.value("previous_close", Json());
      const auto symbol = body["symbol"].get<std::string>();
      auto meta = korvex::test::FakeYahoo::meta(symbol, body["price"].get<double>(),
                                                previous.is_number() ? previous.get<double>() : 0.0);
      if (!previous.is_number()) meta.erase("chartPreviousClose");
      yahoo->set_meta(symbol, std::move(meta));
      return FakeReply::json("{}");
    });
  }
  if (auto* fmp = dynamic_cast<korvex::test::FakeFmp*>(&fake)) {
    const auto list_switch = [body_of](auto set) {
      return [body_of, set](const LoggedRequest& request) {
        const auto body = body_of(request);
        if (!body.is_array()) return FakeReply::text(400, "a list wanted");
        set(std::vector<Json>(body.begin(), body.end()));
        return FakeReply::json("{}");
      };
    };
    fake.serve("PUT", "/_calendar", list_switch([fmp](std::vector<Json> list) { fmp->set_calendar(std::move(list)); }));
    fake.serve("PUT", "/_news", list_switch([fmp](std::vector<Json> list) { fmp->set_news(std::move(list)); }));
  }
  if (auto* fred = dynamic_cast<korvex::test::FakeFred*>(&fake)) {
    fake.serve("PUT", "/_observation", [fred, body_of](const LoggedRequest& request) {
      const auto body = body_of(request);
      for (const char* member : {"series", "date", "value"})
        if (!body.is_object() || !body.contains(member) || !body[member].is_string())
          return FakeReply::text(400, "series, date and value wanted");
      fred->set_observation(body["series"].get<std::string>(), body["date"].get<std::string>(),
                            body["value"].get<std::string>());
      return FakeReply::json("{}");
    });
  }
}

// The bot fake's switch for the page tests, see above.
korvex::test::FakeReply bot_setting(korvex::test::FakeBot& bot, const korvex::test::LoggedRequest& request) {
  using korvex::test::FakeBot;
  using korvex::test::FakeReply;
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("slug") || !body["slug"].is_string() || body["slug"].get<std::string>().empty())
    return FakeReply::text(400, "slug missing");
  const std::string slug = body["slug"].get<std::string>();
  const std::string base_url = bot.add_slug(slug);
  static const std::vector<std::pair<std::string, FakeBot::Verhalten>> kVerhalten = {
      {"answer", FakeBot::Verhalten::answer},
      {"unauthorized", FakeBot::Verhalten::unauthorized},
      {"stall", FakeBot::Verhalten::stall},
      {"close", FakeBot::Verhalten::close}};
  const std::string verhalten = body.value("verhalten", std::string("answer"));
  const auto gefunden = std::find_if(kVerhalten.begin(), kVerhalten.end(), [&](const auto& v) { return v.first == verhalten; });
  if (gefunden == kVerhalten.end()) return FakeReply::text(400, "unknown verhalten");
  bot.switch_slug(slug, gefunden->second);
  const auto delay = std::chrono::milliseconds(body.value("delay_ms", 0));
  if (body.contains("status") && !body["status"].is_null()) bot.set_status(slug, body["status"].dump(), delay);
  return FakeReply::json(nlohmann::json{{"base_url", base_url}}.dump());
}

}  // namespace

int main(int argc, char** argv) {
  const auto usage = [] {
    std::cerr << "usage: korvex-fake-service <name> [--status N] [--token T]... [--secret S]\n";
    return 2;
  };
  if (argc < 2 || argc % 2 != 0) return usage();
  std::optional<int> status;
  std::vector<std::string> tokens;
  std::optional<std::string> secret;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view option(argv[i]);
    const std::string_view text(argv[i + 1]);
    if (option == "--secret") {
      secret = std::string(text);
      continue;
    }
    if (option == "--token") {
      tokens.emplace_back(text);
      continue;
    }
    if (option != "--status") return usage();
    int n = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), n).ec != std::errc() || n < 100 || n > 599) {
      std::cerr << "korvex-fake-service: status " << text << " is no HTTP status\n";
      return 2;
    }
    status = n;
  }
  // Blocked before the server's threads start, so only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  if (!tokens.empty() && !takes_tokens(argv[1])) {
    std::cerr << "korvex-fake-service: --token is for the telegram, anthropic, fmp, fred and databento fakes\n";
    return 2;
  }
  if (secret && std::string_view(argv[1]) != "bot") {
    std::cerr << "korvex-fake-service: --secret is for the bot fake\n";
    return 2;
  }
  // The bot fake owns its service; every other fake is one.
  std::unique_ptr<korvex::test::FakeBot> bot;
  std::unique_ptr<korvex::test::FakeService> eigener;
  korvex::test::FakeService* fake = nullptr;
  if (std::string_view(argv[1]) == "bot") {
    bot = std::make_unique<korvex::test::FakeBot>("bot", secret.value_or(""), std::nullopt);
    fake = &bot->service();
    fake->serve("PUT", "/_bot", [b = bot.get()](const korvex::test::LoggedRequest& r) { return bot_setting(*b, r); });
  } else {
    eigener = make(argv[1], tokens);
    fake = eigener.get();
  }
  if (!fake) {
    std::cerr << "korvex-fake-service: no fake named " << argv[1] << '\n';
    return 2;
  }
  fake->serve("GET", "/_log", [service = fake](const korvex::test::LoggedRequest&) {
    auto log = nlohmann::ordered_json::array();
    for (const auto& request : service->requests())
      if (request.path != "/_log" && request.path != "/_bot") log.push_back({{"method", request.method}, {"path", request.path}, {"body", request.body}});
    return korvex::test::FakeReply::json(log.dump());
  });
  if (auto* anthropic = dynamic_cast<korvex::test::FakeAnthropic*>(fake)) {
    fake->serve("PUT", "/_answer", [anthropic](const korvex::test::LoggedRequest& request) {
      anthropic->set_answer(nlohmann::ordered_json::array({{{"type", "text"}, {"text", request.body}}}));
      return korvex::test::FakeReply::json("{}");
    });
    fake->serve("DELETE", "/_keys", [anthropic](const korvex::test::LoggedRequest&) {
      anthropic->forget_keys();
      return korvex::test::FakeReply::json("{}");
    });
  }
  serve_market_data_switches(*fake);
  if (auto* updates = dynamic_cast<korvex::test::FakeUpdateServer*>(fake)) {
    updates->serve("PUT", "/_datei", [updates](const korvex::test::LoggedRequest& request) {
      const auto body = nlohmann::json::parse(request.body, nullptr, false);
      if (!body.is_object() || !body.contains("pfad") || !body["pfad"].is_string() || !body.contains("inhalt") ||
          !body["inhalt"].is_string())
        return korvex::test::FakeReply::text(400, "pfad and inhalt expected");
      updates->set_file(body["pfad"].get<std::string>(), body["inhalt"].get<std::string>());
      return korvex::test::FakeReply::json("{}");
    });
  }
  if (status) {
    // Every path the fakes serve (of the coin images, the built-in coins).
    for (const auto& path : {"/info", "/fapi/v1/ping", "/openApi/swap/v2/server/time", "/api/v2/public/time",
                             "/v5/market/time", "/exchange/v1/public/get-tickers", "/api/v4/spot/time",
                             "/api/v1/timestamp", "/api/v1/contract/ping", "/api/v5/public/time",
                             korvex::test::FakeUpdateServer::kMaerktePath, "/coins/BTC.svg", "/coins/ETH.svg",
                             "/coins/HYPE.svg", "/v1/signal", "/v1/models"})
      fake->script(path, korvex::test::FakeReply::text(*status, ""));
  }
  std::cout << fake->port() << std::endl;

  // Standard input ending (the test runner gone) also stops it.
  std::thread([] {
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
  int received = 0;
  sigwait(&stop, &received);
  return 0;
}
