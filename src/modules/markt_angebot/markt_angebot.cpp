/*
 * Answers, for one symbol, what a downloaded JSON market list says about each exchange in
 * `kBoersen`. The symbol is normalized first, so a refused one costs no download; then the
 * document comes from the in-memory slot or from the server, and a pure function builds the answer
 * from it. The slot is locked once for the freshness check and again for the store, with the
 * download in between. Failures travel up as error texts.
 */
#include "modules/markt_angebot/markt_angebot.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "modules/symbol/symbol_normalisieren.hpp"
#include "platform/http_client.hpp"
#include "platform/service_urls.hpp"

namespace korvex::markt_angebot {

namespace {

// `liste` points into the document it was read from, so it must not outlive that document. A null
// `liste` with `bekannt` true means the exchange has an entry whose markets are not usable.
struct Maerkte {
  bool bekannt = false;          // the document has an entry for the exchange
  const Json* liste = nullptr;   // its markets, when they are an object
};

// The markets of exchange `id`. A markets value that is present but not an
// object still makes the exchange known, with no markets; an entry that is
// not an object has no markets value at all.
Maerkte maerkte_of(const Json& document, std::string_view id) {
  if (!document.is_object()) return {};
  const auto boersen = document.find("boersen");
  if (boersen == document.end() || !boersen->is_object()) return {};
  const auto boerse = boersen->find(id);
  if (boerse == boersen->end() || !boerse->is_object()) return {};
  const auto maerkte = boerse->find("maerkte");
  if (maerkte == boerse->end()) return {};
  if (!maerkte->is_object()) return {.bekannt = true};
  return {.bekannt = true, .liste = &*maerkte};
}

// The base asset first, then its aliases from the document, each once.
std::vector<std::string> search_names(const Json& document, const std::string& base) {
  // The base stays in front so that a listing under its own name wins over an alias. Base "PEPE"
  // with aliases ["1000PEPE", "PEPE"] gives ["PEPE", "1000PEPE"].
  std::vector<std::string> names{base};
  if (!document.is_object()) return names;
  const auto aliase = document.find("aliase");
  if (aliase == document.end() || !aliase->is_object()) return names;
  const auto list = aliase->find(base);
  if (list == aliase->end() || !list->is_array()) return names;
  for (const auto& element : *list) {
    if (!element.is_string()) continue;
    const auto& name = element.get_ref<const std::string&>();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

}  // namespace

Json markt_angebot_bauen(const Json& document, std::string_view symbol) {
  std::string base(symbol);
  // Cuts the four letters of the quote currency: "BTCUSDT" has 7 characters and is cut to the
  // first 3, "BTC". A symbol with another ending is looked up whole.
  if (base.size() > 3 && (base.ends_with("USDT") || base.ends_with("USDC"))) base.resize(base.size() - 4);
  const auto names = search_names(document, base);

  // Copied as it stands, whatever its JSON type; null when the document has none.
  Json stand = nullptr;
  if (document.is_object()) {
    if (const auto it = document.find("stand"); it != document.end()) stand = *it;
  }

  Json boersen = Json::array();
  for (const auto& boerse : kBoersen) {
    const auto [bekannt, maerkte] = maerkte_of(document, boerse.id);
    // These defaults stay when no name matches. `bekannt` then tells an exchange that does not
    // list the market from one the document says nothing about.
    Json entry = {{"id", boerse.id}, {"name", boerse.name}, {"bekannt", bekannt},
                  {"gefuehrt", false}, {"symbol", nullptr}, {"waehrungen", nullptr}};
    if (maerkte) {
      // The first name found ends the search, and `symbol` reports that name, which may be an
      // alias rather than the base.
      for (const auto& name : names) {
        const auto market = maerkte->find(name);
        if (market == maerkte->end()) continue;
        entry["gefuehrt"] = true;
        entry["symbol"] = name;
        entry["waehrungen"] = *market;
        break;
      }
    }
    boersen.push_back(std::move(entry));
  }
  return Json{{"basis", std::move(base)}, {"stand", std::move(stand)}, {"boersen", std::move(boersen)}};
}

MarktAngebot::MarktAngebot(Settings settings) : settings_(std::move(settings)) {}

std::expected<Json, std::string> MarktAngebot::abfragen(std::string_view symbol) {
  const auto canonical = symbol::symbol_normalisieren(symbol);
  if (!canonical) return std::unexpected(std::string(kInvalidSymbol));
  auto document = fresh_document();
  if (!document) return std::unexpected(std::move(document.error()));
  return markt_angebot_bauen(**document, *canonical);
}

std::expected<std::shared_ptr<const Json>, std::string> MarktAngebot::fresh_document() {
  {
    auto slot = slot_.lock();
    if (!slot) return std::unexpected(std::move(slot.error()));
    if (const auto& held = **slot) {
      // The age is cut to whole seconds: with the default of 1800, a list stored 1799.9 s ago
      // counts as 1799 and is served, one stored 1800 s ago is fetched anew.
      const auto age = std::chrono::duration_cast<std::chrono::seconds>(settings_.clock() - held->stored);
      if (age < settings_.fresh_for) return held->document;
    }
  }
  // Not under the lock: other calls keep being served while this one waits.
  auto fetched = fetch();
  // A failed fetch leaves the slot untouched and is not remembered, so the next call tries again.
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  auto document = std::make_shared<const Json>(std::move(*fetched));
  // Calls that found the list stale at the same time each fetch their own copy; the last to store
  // wins. A caller still reading a replaced document keeps it alive through its shared pointer.
  auto slot = slot_.lock();
  if (!slot) return std::unexpected(std::move(slot.error()));
  **slot = Slot{document, settings_.clock()};
  return document;
}

std::expected<Json, std::string> MarktAngebot::fetch() const {
  platform::HttpClientOptions options;
  options.limit = settings_.limit;
  auto client = platform::HttpClient::create(std::move(options));
  if (!client) return std::unexpected(client.error());
  platform::HttpRequest request;
  request.url = settings_.updates_url + std::string(kMaerktePath);
  auto response = client->send(request);
  if (!response) return std::unexpected(std::move(response.error().message));
  // Other statuses go on to the parser, so a body that is not JSON ends in the parser's text
  // instead.
  if (response->status >= 400 && response->status <= 599)
    return std::unexpected("HTTP-Status " + platform::status_line(response->status));
  try {
    return Json::parse(response->body);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

MarktAngebot& markt_angebot_cache() {
  // Built on the first call, once even when several threads arrive together; the server address is
  // read at that moment and kept.
  static MarktAngebot cache(MarktAngebot::Settings{platform::service_urls().url(platform::Service::updates)});
  return cache;
}

std::expected<Json, std::string> markt_angebot(std::string_view symbol) {
  return markt_angebot_cache().abfragen(symbol);
}

}  // namespace korvex::markt_angebot
