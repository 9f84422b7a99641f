/*
 * Turns plain structs into rows of bot_handel and bot_finanzierung, so a test names just the
 * fields it cares about and takes the defaults for the rest. TimeZone and utc_ms help with times:
 * the first changes the zone of the whole process, the second ignores that zone.
 */
#pragma once
// Stored fills and funding payments for tests and benchmarks, written
// straight into the trade tables the way the import stores them.
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "db/connection.hpp"

namespace korvex::test {

struct Fill {
  std::string konto = "k1";
  std::string adresse = "0xa";
  std::int64_t zeit = 0;
  std::string coin = "BTC";
  std::string seite = "B";
  std::string menge = "1";
  std::string start = "";
  std::string gebuehr = "0";
  std::string waehrung = "USDC";
  std::string gewinn = "0";
  std::int64_t tid = 0;  // 0: one more than the last
  std::int64_t oid = 1;
  std::string richtung = "Open Long";
  std::string preis = "100";
  std::string hash = "0xh";
};

struct Funding {
  std::string konto = "k1";
  std::string adresse = "0xa";
  std::int64_t zeit = 0;
  std::string coin = "BTC";
  std::string betrag = "0";
};

inline void insert_fill(db::Connection& c, const Fill& f) {
  static std::int64_t last_tid = 0;
  // The counter is static, so numbering runs on across all connections of the process and does not
  // restart with a fresh database.
  const std::int64_t tid = f.tid != 0 ? f.tid : ++last_tid;
  // An explicit higher tid lifts the counter, so later automatic ones cannot collide with it:
  // after tid 50 the next 0 becomes 51, while an explicit 7 leaves the counter alone.
  if (tid > last_tid) last_tid = tid;
  auto& q = c.cached(
      "INSERT INTO bot_handel (konto, adresse, zeit, coin, seite, richtung, preis, menge, gebuehr, gebuehr_waehrung, "
      "gewinn, start_position, hash, oid, tid, roh) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
      "?15, '{}')");
  q.bind(1, f.konto);
  q.bind(2, f.adresse);
  q.bind(3, f.zeit);
  q.bind(4, f.coin);
  q.bind(5, f.seite);
  q.bind(6, f.richtung);
  q.bind(7, f.preis);
  q.bind(8, f.menge);
  q.bind(9, f.gebuehr);
  q.bind(10, f.waehrung);
  q.bind(11, f.gewinn);
  q.bind(12, f.start);
  q.bind(13, f.hash);
  q.bind(14, f.oid);
  q.bind(15, tid);
  q.exec();
}

inline void insert_funding(db::Connection& c, const Funding& f) {
  auto& q = c.cached(
      "INSERT INTO bot_finanzierung (konto, adresse, zeit, coin, betrag, position, rate, hash, roh) "
      "VALUES (?1, ?2, ?3, ?4, ?5, '0', '0', '', '{}')");
  q.bind(1, f.konto);
  q.bind(2, f.adresse);
  q.bind(3, f.zeit);
  q.bind(4, f.coin);
  q.bind(5, f.betrag);
  q.exec();
}

// Sets the process's time zone (a POSIX TZ text) for as long as it lives;
// SQLite's 'localtime' follows it.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    // Copied into a string because setenv may invalidate the pointer from getenv. No value means
    // TZ was unset, which the destructor restores by unsetting; an empty TZ would be a different
    // setting.
    if (const char* old = std::getenv("TZ")) before_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // Objects that overlap must end in reverse order, or an outer zone comes back too early.
  ~TimeZone() {
    if (before_) ::setenv("TZ", before_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> before_;
};

// Milliseconds of a UTC calendar time.
inline std::int64_t utc_ms(int year, int month, int day, int hour = 0, int minute = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // timegm reads the fields as UTC where mktime would apply TZ, so a living TimeZone shifts
  // nothing. utc_ms(1970, 1, 2) gives 86400000.
  return static_cast<std::int64_t>(::timegm(&t)) * 1000;
}

}  // namespace korvex::test
