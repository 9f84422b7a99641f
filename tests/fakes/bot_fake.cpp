/*
 * Plays a bot that keeps its running, paused and limit settings in memory but never holds a
 * position. The constructor registers the routes, whose handlers check the password, then read or
 * change the members under one mutex that the test's setters take too. Control and config requests
 * change what later status replies show. Status is kept per slug and can be scripted, while the
 * other routes belong to the first slug alone. Refused POSTs come back with HTTP 200 and the
 * refusal in the body, unlike GETs, which get 401.
 */
#include "fakes/bot_fake.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cmath>

namespace korvex::test {
namespace {

using Json = nlohmann::ordered_json;

// Gives an empty string for malformed input, which get_allowed then treats as no password.
std::string decode_base64(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  out.resize(static_cast<std::size_t>(n));
  // "YTo=" decodes to three bytes, 'a', ':' and a zero; its one padding sign takes the zero off
  // again and leaves "a:".
  while (!text.empty() && text.back() == '=') {  // EVP_DecodeBlock counts padding as zero bytes
    text.pop_back();
    if (!out.empty()) out.pop_back();
  }
  return out;
}

FakeReply json_reply(const Json& body, int status = 200) { return FakeReply::json(body.dump(), status); }

// A body that failed to parse is not an object, so it gives an empty secret just as a missing or
// non-string one does. The callers also refuse when the bot's own secret is empty, or the two
// empty strings would match.
std::string body_secret(const Json& body) {
  if (!body.is_object()) return {};
  auto it = body.find("secret");
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The service's name is built from slug_, since the parameter has already been moved from. The
// handlers capture this, so the object has to stay where it was built.
FakeBot::FakeBot(std::string slug, std::string secret, std::optional<TlsFiles> tls)
    : slug_(std::move(slug)), secret_(std::move(secret)), service_("bot-" + slug_, std::move(tls)) {
  add_slug(slug_);
  service_.serve("POST", path("control"), [this](const LoggedRequest& r) { return control(r); });
  service_.serve("POST", path("config"), [this](const LoggedRequest& r) { return config(r); });
  service_.serve("GET", path("handel"), [this](const LoggedRequest& r) { return handel(r); });
  // Captured by copy below, because the handlers outlive the constructor.
  const Json not_allowed = {{"detail", "Method Not Allowed"}};
  for (const char* route : {"status", "handel"})
    service_.serve("POST", path(route), [not_allowed](const LoggedRequest&) { return json_reply(not_allowed, 405); });
  for (const char* route : {"control", "config"})
    service_.serve("GET", path(route), [not_allowed](const LoggedRequest&) { return json_reply(not_allowed, 405); });
}

std::string FakeBot::base_url() const { return service_.base_url() + "/" + slug_; }

// The entry goes in before the route, since status() looks the slug up with at(), which throws for
// an unknown one. Adding a slug twice keeps its scripted state.
std::string FakeBot::add_slug(const std::string& slug) {
  {
    std::lock_guard lock(mutex_);
    slugs_.try_emplace(slug);
  }
  service_.serve("GET", "/" + slug + "/status", [this, slug](const LoggedRequest& r) { return status(r, slug); });
  return base_url(slug);
}

// Creates the entry when the slug is not there yet, so a slug can be scripted before add_slug
// serves it.
void FakeBot::switch_slug(const std::string& slug, Verhalten verhalten) {
  std::lock_guard lock(mutex_);
  slugs_[slug].verhalten = verhalten;
}

// The text is sent as given, without a check that it is JSON, and stays in force until the next
// call for that slug.
void FakeBot::set_status(const std::string& slug, std::string body, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  auto& state = slugs_[slug];
  state.body = std::move(body);
  state.delay = delay;
}

bool FakeBot::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

// A non-empty X-Control-Secret decides alone: when it is wrong, a correct Basic password is not
// tried.
bool FakeBot::get_allowed(const LoggedRequest& request) const {
  std::string given = request.header("X-Control-Secret");
  if (given.empty()) {
    const std::string authorization = request.header("Authorization");
    if (authorization.size() > 6 && (authorization.compare(0, 6, "Basic ") == 0 || authorization.compare(0, 6, "basic ") == 0)) {
      const std::string decoded = decode_base64(authorization.substr(6));
      // The user name is ignored and the password starts after the first colon, so it may contain
      // colons itself: "x:a:b" gives "a:b".
      if (auto colon = decoded.find(':'); colon != std::string::npos) given = decoded.substr(colon + 1);
    }
  }
  return !secret_.empty() && given == secret_;
}

FakeReply FakeBot::status(const LoggedRequest& request, const std::string& slug) const {
  const Json refused = {{"status", "unauthorized"}};
  std::lock_guard lock(mutex_);
  const SlugState state = slugs_.at(slug);
  // The scripted behaviour comes before the password check, so a stalling or closing slug does so
  // even for a wrong password.
  switch (state.verhalten) {
    case Verhalten::unauthorized: return json_reply(refused, 401);
    case Verhalten::stall: return FakeReply::silent();
    case Verhalten::close: return FakeReply::closed();
    case Verhalten::answer: break;
  }
  if (!get_allowed(request)) return json_reply(refused, 401);
  // The delay is handed to the reply instead of being slept here, where the mutex is held.
  if (state.body) return FakeReply::json(*state.body).after(state.delay);
  return json_reply({{"running", running_}, {"paused", paused_}, {"position", "KEIN TRADE"}, {"leverage", leverage_},
                     {"reserve_pct", reserve_pct_}, {"max_usdt", max_usdt_ ? Json(*max_usdt_) : Json()}})
      .after(state.delay);
}

// Both lists are replaced on each call, so passing only a mode empties them.
void FakeBot::set_handel(Handel mode, std::vector<Json> fills, std::vector<Json> funding) {
  std::lock_guard lock(mutex_);
  handel_ = mode;
  fills_ = std::move(fills);
  funding_ = std::move(funding);
}

namespace {

// A query member as the bot's web framework reads an integer: absent gives
// the default, anything but a decimal integer refuses the request.
std::optional<long long> query_integer(const std::string& target, const std::string& name, bool& refused) {
  const auto query_at = target.find('?');
  if (query_at == std::string::npos) return 0;
  std::string query = target.substr(query_at + 1);
  std::size_t at = 0;
  while (at <= query.size()) {
    const auto end = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, end - at);
    const auto eq = pair.find('=');
    // The first member of that name decides. A value with trailing characters ("12x"), an empty
    // one and one too large for long long all end in the refusal below. refused is only ever set,
    // so the caller can read several members and test it once.
    if (pair.substr(0, eq) == name) {
      const std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
      try {
        std::size_t used = 0;
        const long long n = std::stoll(value, &used);
        if (used == value.size()) return n;
      } catch (const std::exception&) {
      }
      refused = true;
      return std::nullopt;
    }
    at = end + 1;
  }
  return 0;
}

}  // namespace

FakeReply FakeBot::handel(const LoggedRequest& request) const {
  if (!get_allowed(request)) return json_reply({{"status", "unauthorized"}}, 401);
  bool refused = false;
  const auto ab = query_integer(request.target, "ab", refused);
  const auto ab_finanzierung = query_integer(request.target, "ab_finanzierung", refused);
  if (refused) return json_reply({{"detail", "value is not a valid integer"}}, 422);
  std::lock_guard lock(mutex_);
  // A wrong password or a malformed number has been answered by now, whatever form is scripted.
  switch (handel_) {
    case Handel::ohne_listen:
      return json_reply({{"status", "ok"}});
    case Handel::nur_hyperliquid:
      return json_reply({{"status", "nur_andere_boersen"}}, 400);
    case Handel::boerse_fehler:
      return json_reply({{"status", "fehler"}, {"fehler", "ExchangeNotAvailable: okx GET https://www.okx.com 503"}}, 502);
    case Handel::gateway_seite:
      return FakeReply::text(502, "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>",
                             "text/html");
    case Handel::listen:
      break;
  }
  // Both values are present here, because a missing one would have set refused.
  const long long fills_from = *ab;
  // With ab=1000, a payment start of 2000 applies to the payments alone; 0 or no value makes them
  // start at 1000 too.
  const long long funding_from = *ab_finanzierung != 0 ? *ab_finanzierung : *ab;
  Json fills = Json::array(), funding = Json::array();
  // The start is inclusive. An entry without "time" counts as 0, so it shows up only when the
  // start is 0 or less.
  for (const auto& f : fills_)
    if (f.value("time", 0LL) >= fills_from) fills.push_back(f);
  for (const auto& f : funding_)
    if (f.value("time", 0LL) >= funding_from) funding.push_back(f);
  return json_reply({{"status", "ok"}, {"boerse", "okx"}, {"fills", fills}, {"funding", funding}});
}

FakeReply FakeBot::control(const LoggedRequest& request) {
  const Json body = Json::parse(request.body, nullptr, false);
  if (body_secret(body) != secret_ || secret_.empty()) return json_reply({{"status", "unauthorized"}});
  // A missing or non-string action becomes an empty string and ends at the unknown-action reply.
  const std::string action = body.is_object() && body.contains("action") && body["action"].is_string()
                                 ? body["action"].get<std::string>()
                                 : std::string();
  std::lock_guard lock(mutex_);
  // The reply reports an opened trade, but nothing is stored: status still shows no position
  // afterwards.
  if (action == "long" || action == "short") {
    if (!running_ || paused_) return json_reply({{"status", "ignored"}});
    return json_reply({{"status", "ok"}, {"ergebnis", {{"status", "eroeffnet"}}}});
  }
  if (action == "start") {
    running_ = true;
    paused_ = false;
    return json_reply({{"status", "Bot gestartet"}, {"message", "Bot gestartet"}});
  }
  if (action == "stop") {
    running_ = false;
    paused_ = false;
    return json_reply({{"status", "Bot gestoppt"}, {"close", "keine_position"}, {"message", "Bot gestoppt"}});
  }
  // A toggle that does not look at running_: the first call pauses, the second resumes, and a
  // stopped bot can be paused as well. Start and stop both clear it.
  if (action == "pause") {
    paused_ = !paused_;
    const char* word = paused_ ? "Bot pausiert" : "Bot fortgesetzt";
    return json_reply({{"status", word}, {"message", word}});
  }
  if (action == "reverse" || action == "marge_nachlegen" || action == "haelfte_schliessen")
    return json_reply({{"status", "keine_position"}, {"message", "Keine offene Position"}});
  return json_reply({{"status", "Unbekannte Aktion"}, {"message", "Unbekannte Aktion"}});
}

FakeReply FakeBot::config(const LoggedRequest& request) {
  const Json body = Json::parse(request.body, nullptr, false);
  if (body_secret(body) != secret_ || secret_.empty()) return json_reply({{"status", "unauthorized"}});
  std::lock_guard lock(mutex_);
  // New values are collected in locals and stored only after every check has passed. A body with
  // leverage 10 and reserve_pct 95 is refused and leaves the leverage as it was.
  long leverage = leverage_;
  double reserve = reserve_pct_;
  std::optional<double> maximum = max_usdt_;
  if (body.contains("leverage")) {
    const auto& v = body["leverage"];
    // The type is tested before the range, so 5.0 is refused although its value would fit.
    if (!v.is_number_integer() || v.get<long>() < 1 || v.get<long>() > 50)
      return json_reply({{"status", "fehler"}, {"detail", "leverage muss eine ganze Zahl von 1 bis 50 sein"}});
    leverage = v.get<long>();
  }
  if (body.contains("reserve_pct")) {
    const auto& v = body["reserve_pct"];
    if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 90)
      return json_reply({{"status", "fehler"}, {"detail", "reserve_pct muss zwischen 0 und 90 liegen"}});
    reserve = v.get<double>();
  }
  if (body.contains("max_usdt")) {
    const auto& v = body["max_usdt"];
    // Null removes the maximum, while leaving the member out keeps the current one.
    if (v.is_null()) {
      maximum.reset();
    } else if (!v.is_number() || !(v.get<double>() > 0)) {
      return json_reply({{"status", "fehler"}, {"detail", "max_usdt muss größer als 0 sein"}});
    } else {
      maximum = v.get<double>();
    }
  }
  leverage_ = leverage;
  reserve_pct_ = reserve;
  max_usdt_ = maximum;
  return json_reply({{"status", "ok"}, {"leverage", leverage_}, {"reserve_pct", reserve_pct_},
                     {"max_usdt", max_usdt_ ? Json(*max_usdt_) : Json()}});
}

}  // namespace korvex::test
