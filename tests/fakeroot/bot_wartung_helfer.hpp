/*
 * Lets a test prepare and read the application's database and measure what a command did on the
 * fake server. The database helpers work on the application's own connection and hold its lock
 * just for the length of the call. Eintraege remembers the highest activity id when it is made and
 * later returns the newer entries, and ZaehlenderLaeufer hands scripts to the real SSH runner
 * while counting them. Both therefore have to exist before the action they measure.
 */
#pragma once
// Helpers of the tests of the commands that act on installed bots in the
// throw-away server root: registry rows, the activity entries written, the
// SSH sessions the server's sshd accepted, and a runner that counts its runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bot_skripte_helfer.hpp"
#include "db/activity_log.hpp"
#include "modules/server_skripte/skript_laeufer.hpp"

namespace korvex::server_skripte::wartung_helfer {

using namespace bot_helfer;

inline AppState& zustand(test::FakerootServer& server) { return *server.data.app.state(); }

// Returns nothing because ASSERT needs a void function; the helpers below return values and throw
// instead.
inline void sql(test::FakerootServer& server, const std::string& text) {
  auto db = zustand(server).db.lock();
  ASSERT_TRUE(db) << db.error();
  (*db)->raw().exec(text);
}

inline std::int64_t bot_eintragen(test::FakerootServer& server, const std::string& name, const std::string& base_url,
                                  const std::string& konto = "") {
  auto db = zustand(server).db.lock();
  if (!db) throw std::runtime_error(db.error());
  auto& insert = (*db)->raw();
  SQLite::Statement query(insert, "INSERT INTO bot_instances (name, base_url, account_id) VALUES (?1, ?2, ?3)");
  query.bind(1, name);
  query.bind(2, base_url);
  // Binding by index alone stores NULL, so a bot without an account gets no account_id instead of
  // an empty one.
  if (konto.empty())
    query.bind(3);
  else
    query.bind(3, konto);
  query.exec();
  // Read while the lock is still held, so no other insert on this connection can change the last
  // row id in between.
  return insert.getLastInsertRowid();
}

// The query has to yield a row even on an empty table, as COUNT or COALESCE(MAX(id), 0) does.
inline std::int64_t zaehle(test::FakerootServer& server, const std::string& select) {
  auto db = zustand(server).db.lock();
  if (!db) throw std::runtime_error(db.error());
  SQLite::Statement query((*db)->raw(), select);
  query.executeStep();
  return query.getColumn(0).getInt64();
}

inline std::string einstellung(test::FakerootServer& server, const std::string& key) {
  auto db = zustand(server).db.lock();
  if (!db) throw std::runtime_error(db.error());
  SQLite::Statement query((*db)->raw(), "SELECT value FROM app_settings WHERE key = ?1");
  query.bind(1, key);
  return query.executeStep() ? query.getColumn(0).getString() : "(keine)";
}

// The activity entries written from now on, oldest first, as {"k", "p"} objects.
struct Eintraege {
  // Members are initialised in the order of their declaration. The server reference must stay
  // ahead of ab, because letzte_id() already uses it.
  explicit Eintraege(test::FakerootServer& s) : server(s), ab(letzte_id()) {}

  std::int64_t letzte_id() const { return zaehle(server, "SELECT COALESCE(MAX(id), 0) FROM activity_log"); }

  // Sees at most the newest 500 entries, so older ones drop out if a test writes more than that.
  std::vector<nlohmann::json> neu() const {
    auto alle = db::get_recent_activity(zustand(server), 500);
    if (!alle) throw std::runtime_error(alle.error());
    std::vector<nlohmann::json> out;
    for (auto it = alle->rbegin(); it != alle->rend(); ++it) {
      if (it->id <= ab) continue;
      std::string_view text = it->message;
      // What remains after the prefix has to be JSON; a plain-text message makes parse throw.
      if (text.starts_with("t:")) text.remove_prefix(2);
      auto json = nlohmann::json::parse(text);
      // Put into the object so that a test can check message and category in one comparison.
      json["category"] = it->category;
      out.push_back(std::move(json));
    }
    return out;
  }

  test::FakerootServer& server;
  std::int64_t ab;
};

// Logins the server's sshd accepted so far.
inline std::size_t ssh_sitzungen() {
  const std::string log = fakeroot_read("/var/log/auth.log");
  std::size_t n = 0;
  for (auto pos = log.find("Accepted publickey"); pos != std::string::npos; pos = log.find("Accepted publickey", pos + 1))
    ++n;
  return n;
}

// The application's runner, counting its runs; `anpassen` may change the script first.
class ZaehlenderLaeufer final : public SkriptLaeufer {
 public:
  explicit ZaehlenderLaeufer(test::FakerootServer& server,
                             std::function<std::string(std::string)> anpassen = [](std::string s) { return s; })
      : ssh_(server.data.app), anpassen_(std::move(anpassen)) {}
  std::expected<ssh_eingebaut::ScriptOutput, std::string> ausfuehren(std::string_view skript,
                                                                   std::uint64_t frist_sekunden) override {
    // Counted before the call, so a run that fails counts too.
    ++laeufe;
    return ssh_.ausfuehren(anpassen_(std::string(skript)), frist_sekunden);
  }
  int laeufe = 0;

 private:
  SshLaeufer ssh_;
  std::function<std::string(std::string)> anpassen_;
};

}  // namespace korvex::server_skripte::wartung_helfer
