/*
 * Serves a market list and a set of static files, both of which a test can replace while the
 * server runs. The constructor registers one handler for the list's exact path and one for
 * everything below the application folder. Handlers and setters meet in two shared structures,
 * each with its own mutex, and a reply is built while the lock is held, so it never mixes old and
 * new content.
 */
#include "fakes/update_server_fake.hpp"

namespace korvex::test {

namespace {

// The page carries status and reason in both title and heading, for example "404 Not Found".
std::string nginx_page(int status, const std::string& reason) {
  const std::string title = std::to_string(status) + " " + reason;
  return "<html>\r\n<head><title>" + title + "</title></head>\r\n<body>\r\n<center><h1>" + title +
         "</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
}

}  // namespace

FakeUpdateServer::FakeUpdateServer() : FakeService("updates") {
  // Filled before the route exists, so no request can meet an empty list.
  document_->text = default_maerkte().dump();
  serve("GET", kMaerktePath, [document = document_](const LoggedRequest&) {
    std::lock_guard lock(document->mutex);
    return FakeReply::json(document->text);
  });
  serve_under("GET", "/updates/app-b/", [files = files_](const LoggedRequest& request) {
    std::lock_guard lock(files->mutex);
    // Looked up by the full request path, so set_file needs the whole "/updates/app-b/..." path as
    // its key. An entry outside that folder would never reach this handler.
    auto found = files->by_path.find(request.path);
    if (found == files->by_path.end()) return not_found();
    return FakeReply::text(200, found->second.first, found->second.second);
  });
}

void FakeUpdateServer::set_file(const std::string& path, std::string bytes, std::string content_type) {
  std::lock_guard lock(files_->mutex);
  files_->by_path[path] = {std::move(bytes), std::move(content_type)};
}

void FakeUpdateServer::set_maerkte(const nlohmann::ordered_json& document) { set_maerkte_text(document.dump()); }

// Takes text and not JSON, so a test can also serve a truncated or malformed list.
void FakeUpdateServer::set_maerkte_text(std::string text) {
  std::lock_guard lock(document_->mutex);
  document_->text = std::move(text);
}

// The exchanges name the same coin differently on purpose: PEPE is "1000PEPE" on binance, "kPEPE"
// on hyperliquid and plain on okx, and kucoin lists BTC as "XBT". Quote currencies differ too,
// with cryptocom in USD alone and hyperliquid in USDC alone.
nlohmann::ordered_json FakeUpdateServer::default_maerkte() {
  return nlohmann::ordered_json::parse(R"({
    "stand": "2026-12-14T04:00:00Z",
    "aliase": {"PEPE": ["1000PEPE", "kPEPE"], "XAU": ["PAXG", "XAUT"], "BTC": ["XBT"]},
    "boersen": {
      "binance": {"maerkte": {"BTC": ["USDT", "USDC"], "ETH": ["USDT", "USDC"], "1000PEPE": ["USDT"],
                              "PAXG": ["USDT"], "XAU": ["USDT"], "SOL": ["USDT", "USDC"]}},
      "bybit": {"maerkte": {"BTC": ["USDT", "USDC"], "ETH": ["USDT"], "1000PEPE": ["USDT"], "SOL": ["USDT"]}},
      "bitget": {"maerkte": {"BTC": ["USDT", "USDC"], "ETH": ["USDT"], "PEPE": ["USDT"]}},
      "okx": {"maerkte": {"BTC": ["USDT", "USDC"], "ETH": ["USDT"], "PEPE": ["USDT"], "XAUT": ["USDT"]}},
      "mexc": {"maerkte": {"BTC": ["USDT"], "ETH": ["USDT"], "PEPE": ["USDT"], "PAXG": ["USDT"]}},
      "gate": {"maerkte": {"BTC": ["USDT"], "ETH": ["USDT"], "PEPE": ["USDT"]}},
      "kucoin": {"maerkte": {"XBT": ["USDT", "USDC"], "ETH": ["USDT"], "1000PEPE": ["USDT"]}},
      "cryptocom": {"maerkte": {"BTC": ["USD"], "ETH": ["USD"]}},
      "hyperliquid": {"maerkte": {"BTC": ["USDC"], "ETH": ["USDC"], "kPEPE": ["USDC"], "SOL": ["USDC"]}}
    }
  })");
}

FakeReply FakeUpdateServer::not_found() { return FakeReply::text(404, nginx_page(404, "Not Found"), "text/html"); }

FakeReply FakeUpdateServer::server_error() {
  return FakeReply::text(500, nginx_page(500, "Internal Server Error"), "text/html");
}

// Status 200 with a page as body: a client that checks the status alone would take it for a list.
FakeReply FakeUpdateServer::not_json() { return FakeReply::text(200, nginx_page(200, "OK"), "text/html"); }

FakeReply FakeUpdateServer::silence() { return FakeReply::silent(); }

}  // namespace korvex::test
