#pragma once
// A fake of the maker's scan service (Korvex·Scan): POST /scan/v1/trades
// answers a trade list that a test may replace; every request and its raw
// body is recorded. The service's refusals and failures are scripted with the
// replies below, on any path.
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_service.hpp"

namespace korvex::test {

class FakeScanService : public FakeService {
 public:
  static constexpr const char* kTradesPath = "/scan/v1/trades";
  // PUT with a body: that body is the /trades reply from now on.
  static constexpr const char* kTradesControlPath = "/_trades";

  FakeScanService();

  // The /trades reply from now on (any text, sent with status 200).
  void set_trades_reply(const nlohmann::ordered_json& reply);
  void set_trades_reply_text(std::string text);
  // The raw bodies posted to /trades, oldest first.
  std::vector<std::string> trades_bodies() const;

  // {"ok": true, "waehrung": "USDT", "quelle": "scan", "trades": [...], "offen": null}
  // with four trades in March and April 2026.
  static nlohmann::ordered_json default_trades_reply();

  // Candle histories: POST /scan/v1/kerzen answers, for each requested
  // timeframe, as many candles as `days` hold, ending 2026-01-01, unless a
  // test set a reply of its own.
  static constexpr const char* kKerzenPath = "/scan/v1/kerzen";
  // PUT with a body: that body is the /kerzen reply from now on.
  static constexpr const char* kKerzenControlPath = "/_kerzen";
  void set_kerzen_reply(const nlohmann::ordered_json& reply);
  // The raw bodies posted to /kerzen, oldest first.
  std::vector<std::string> kerzen_bodies() const;
  // The service's own reply to a /kerzen body.
  static nlohmann::ordered_json kerzen_reply_for(const nlohmann::json& body);

  static FakeReply ok_only();                        // {"ok":true}
  static FakeReply refused(const std::string& text, int status = 200);  // ok false and a string text
  static FakeReply refused_with_number();            // ok false, text 7
  static FakeReply ok_as(const std::string& value);  // ok given as this JSON text ("1", "\"true\"")
  static FakeReply array();                          // a JSON array
  static FakeReply html(int status);                 // an nginx error page
  static FakeReply late(std::chrono::milliseconds wait);  // a good reply after `wait`

  // --- Optimisation jobs: /start, /stand, /ergebnis, /abbrechen, /letzter ---
  static constexpr const char* kStartPath = "/scan/v1/start";
  static constexpr const char* kStandPath = "/scan/v1/stand";
  static constexpr const char* kErgebnisPath = "/scan/v1/ergebnis";
  static constexpr const char* kAbbrechenPath = "/scan/v1/abbrechen";
  static constexpr const char* kLetzterPath = "/scan/v1/letzter";
  // Control paths of the page tests, see laeufe_bedienen.
  static constexpr const char* kStandControlPath = "/_stand";
  static constexpr const char* kLetzterControlPath = "/_letzter";
  static constexpr const char* kErgebnisControlPath = "/_ergebnis";

  // One scripted /stand reply of a job; `gehalten` ones answer only after `freigeben`.
  struct Stand {
    FakeReply reply;
    bool gehalten = false;

    static Stand wartet(unsigned platz);                              // status "wartet"
    static Stand laeuft(const nlohmann::ordered_json& fortschritt);  // status "laeuft" with `fortschritt`
    static Stand ohne_fortschritt();                                  // status "laeuft" alone
    static Stand fertig();
    static Stand fehler(std::optional<nlohmann::ordered_json> text);  // `fehler` as given, or none
    static Stand abgebrochen();
    static Stand abgelehnt(const std::string& text);                  // ok false
    static Stand antwort(FakeReply reply);
    Stand halten() && {
      gehalten = true;
      return std::move(*this);
    }
  };
  // A job id the fake hands out: "s" and 24 hexadecimal digits.
  static std::string lauf_id(unsigned n);

  ~FakeScanService() override;
  // The /start reply from now on; by default {"ok":true,"lauf":<next id>,"platz":0}.
  void set_start_reply(FakeReply reply);
  // The /start replies in turn hand out lauf_id(1), lauf_id(2), …
  std::vector<std::string> start_bodies() const;
  // The job's /stand replies in order; the last one repeats. Unscripted jobs are "laeuft".
  void stand_skript(const std::string& lauf, std::vector<Stand> schritte);
  // The job's /ergebnis reply; by default an accepted result for SOL.
  void set_ergebnis(const std::string& lauf, FakeReply reply);
  void set_letzter_reply(FakeReply reply);  // by default {"ok":true,"lauf":null}
  // Answers every held /stand, and from now on holds none that is already scripted so.
  void freigeben();
  std::size_t gehaltene() const;  // /stand requests held right now
  std::size_t stand_zahl(const std::string& lauf) const;
  std::size_t ergebnis_zahl(const std::string& lauf) const;
  std::size_t abbrechen_zahl(const std::string& lauf) const;
  // When each /stand reply of the job left the fake, oldest first.
  std::vector<std::chrono::steady_clock::time_point> stand_antworten(const std::string& lauf) const;

 private:
  struct Laeufe;
  std::shared_ptr<Laeufe> laeufe_;
  void laeufe_bedienen();

  struct Document {
    std::mutex mutex;
    std::string text;
  };
  std::shared_ptr<Document> document_ = std::make_shared<Document>();
  std::shared_ptr<Document> kerzen_ = std::make_shared<Document>();  // empty: computed from the request
};

}  // namespace korvex::test
