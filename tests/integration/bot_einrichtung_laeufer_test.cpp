// The server steps of the bot set-up, the server preparation and the
// strategy upload with a script runner that answers canned outputs and keeps
// what it was sent: the scripts in their order with their time limits, the
// texts of every outcome, and what is stored. The registration goes through
// the registry's real add steps to a fake bot (the runner's address mapped
// to the fake's port), with the real keyring and database file.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "config/setup_flags.hpp"
#include "modules/bot_einrichtung/bot_einrichtung.hpp"
#include "modules/bot_einrichtung/server_vorbereitung.hpp"
#include "modules/bot_einrichtung/strategie.hpp"
#include "modules/server_skripte/bot_skripte.hpp"
#include "modules/server_skripte/server_skripte.hpp"
#include "modules/server_skripte/vorbereitung_skript.hpp"
#include "support/bot_fleet_app.hpp"
#include "support/log_capture.hpp"

namespace korvex::bot_einrichtung {
namespace {

using Json = nlohmann::json;
using Verhalten = test::FakeBot::Verhalten;
using ssh_eingebaut::ScriptOutput;

// Feeds canned script outputs to the bot set-up, the server preparation and the strategy upload,
// then checks what they sent and what they left behind. A test first queues one output per script
// it expects, then runs the command, and afterwards reads the sent scripts, the keyring, the
// settings, the bot rows and the activity entries. The set-up answers late through a callback, so
// warte blocks the test until the result is there, and the state its callbacks write sits behind a
// mutex. The two later fixtures derive from the first and reuse its runner, credentials and
// request.
constexpr std::string_view kHost = "203.0.113.10";
// SetUp writes this key to the keyring and erwartetes_installationsskript builds with it, so both
// must use the same constant or the script comparison fails.
const std::string kKey = "0x" + std::string(64, 'a');

struct Gesendet {
  std::string skript;
  // In seconds, as the time-out texts show: a probe sent with 30 goes with "nach 30 s nicht
  // geantwortet".
  std::uint64_t frist = 0;
};

// Answers the queued outputs in order and keeps every script it was sent.
class FakeLaeufer final : public server_skripte::SkriptLaeufer {
 public:
  // Queue the outputs before the command starts; each script takes exactly one from the front.
  void antworte(std::expected<ScriptOutput, std::string> out) {
    std::lock_guard lock(mutex_);
    antworten_.push_back(std::move(out));
  }
  std::expected<ScriptOutput, std::string> ausfuehren(std::string_view skript, std::uint64_t frist) override {
    std::lock_guard lock(mutex_);
    // Recorded before the queue is looked at, so a script nobody expected still shows up in
    // gesendet().
    gesendet_.push_back({std::string(skript), frist});
    // An empty queue answers an error: front() on an empty deque would be undefined, and the test
    // would not see which script was one too many.
    if (antworten_.empty()) return std::unexpected(std::string("kein Skript erwartet"));
    auto out = std::move(antworten_.front());
    antworten_.pop_front();
    return out;
  }
  // Hands out a copy made under the lock, so a test can look through it while the runner stays
  // usable.
  std::vector<Gesendet> gesendet() {
    std::lock_guard lock(mutex_);
    return gesendet_;
  }

 private:
  std::mutex mutex_;
  std::deque<std::expected<ScriptOutput, std::string>> antworten_;
  std::vector<Gesendet> gesendet_;
};

// Exit code 0 and an empty stderr, whatever the text. The text decides whether the run counts:
// fertig_mit("SCHRITT a\n") is used as a failed installation with code 0.
ScriptOutput fertig_mit(std::string stdout_text) { return {.stdout = std::move(stdout_text), .stderr = "", .exit_code = 0}; }

// Turns the late answer into a plain return value: the callback fills a promise and the test
// thread waits on its future, for 60 s at most. After that the test gets the error "keine Antwort"
// instead of hanging.
template <class T>
std::expected<T, std::string> warte(const SpaeteAntwort<T>& antwort) {
  // Shared because a promise cannot be copied, and because the callback may still fire after the
  // wait gave up and this frame is gone.
  auto zusage = std::make_shared<std::promise<std::expected<T, std::string>>>();
  antwort.bei_ergebnis([zusage](const auto& e) { zusage->set_value(e); });
  auto zukunft = zusage->get_future();
  if (zukunft.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    return std::unexpected(std::string("keine Antwort"));
  return zukunft.get();
}

class BotEinrichtungLaeufer : public test::BotFleetApp {
 protected:
  void SetUp() override {
    // Has to run first: the fleet used below comes from the base fixture.
    BotFleetApp::SetUp();
    ASSERT_TRUE(credential_store::write_credential("server_host", std::string(kHost)));
    // The suffix "tn" is the id of the account row inserted below, and the same id goes into the
    // request. If the three drift apart, the set-up no longer finds the account's credentials.
    ASSERT_TRUE(credential_store::write_credential("hl_private_key__tn", kKey));
    ASSERT_TRUE(credential_store::write_credential("hl_master_address__tn", "0x" + std::string(40, 'b')));
    ASSERT_TRUE(credential_store::write_credential("hl_account_address__tn", "0x" + std::string(40, 'd')));
    bot_url = fleet->add_slug("btc1");
    exec("INSERT INTO hl_accounts (id, name, sort_order, testnet) VALUES ('tn', 'Testkonto', 1, 1)");
  }

  // The texts are padded and in the wrong case on purpose. The tests expect them cleaned: " Alpha
  // " becomes "Alpha", " BTC1 " becomes "btc1", " btcusdt " becomes "BTCUSDT" and " 60 " becomes
  // "60".
  NeuerBot anfrage(bool mit_werten) {
    NeuerBot r;
    r.name = " Alpha ";
    r.slug = " BTC1 ";
    r.symbol = "btc";
    r.signal_symbol = " btcusdt ";
    r.timeframe = " 60 ";
    r.leverage = 3;
    r.reserve_pct = 10;
    r.account_id = "tn";
    r.dry_run = true;
    // The strategy takes exactly twelve values. Without them the set-up sends no upload script, so
    // two scripts run instead of three.
    if (mit_werten) r.eingaben = std::vector<double>{14, 2.5, 100, 1, 10, 23, 50, 0.5, 14, 25, 20, 3};
    return r;
  }

  // The runner, the add steps to the fake bot, and pauses that are recorded
  // and then run on the real timer at a twentieth of their length.
  EinrichtungsUmgebung umgebung() {
    // The runner pointer is copied at this moment, so a test may replace laeufer between two
    // set-ups. The lambdas hold a pointer to the fixture, which therefore has to outlive the run.
    return EinrichtungsUmgebung{
        .laeufer = laeufer,
        .eintragen =
            [this](std::string_view name, std::string_view base_url) {
              {
                std::lock_guard lock(mutex);
                adressen.emplace_back(base_url);
                // The address was added just before, so the hook gets the number of the current
                // try, counted from 1. It runs with the mutex held and must not lock it again.
                if (vor_versuch) vor_versuch(adressen.size());
              }
              return bot_registry::add_bot(state(), name, bot_url);
            },
        .pausieren =
            [this](std::chrono::milliseconds dauer, std::function<void()> weiter) {
              {
                std::lock_guard lock(mutex);
                pausen.push_back(dauer);
              }
              // A pause of 2 s is recorded in full but lasts 100 ms here.
              pause_auf_zeitgeber(app.runtime, dauer / 20, std::move(weiter));
            },
    };
  }

  std::expected<nlohmann::ordered_json, std::string> einrichten(const NeuerBot& r) {
    return warte(bot_einrichten(app.app, state(), r, umgebung()));
  }

  // Reads the table directly. "<keiner>" stands for a missing row, which keeps "never written"
  // apart from a stored "nein".
  std::string setting(const std::string& key) {
    auto db = state().db.lock();
    SQLite::Statement q((*db)->raw(), "SELECT value FROM app_settings WHERE key = ?1");
    q.bind(1, key);
    return q.executeStep() ? q.getColumn(0).getString() : "<keiner>";
  }

  std::shared_ptr<FakeLaeufer> laeufer = std::make_shared<FakeLaeufer>();
  std::string bot_url;
  // Guards adressen and pausen while a set-up runs; the tests read both without it once the answer
  // has arrived.
  std::mutex mutex;
  // The public address of each registration try, in order, so its size is the number of tries.
  std::vector<std::string> adressen;
  // The lengths as the set-up asked for them, before the division by 20.
  std::vector<std::chrono::milliseconds> pausen;
  // Called before each registration try when set; lets a test change the fake's behaviour in the
  // middle of a run.
  std::function<void(std::size_t)> vor_versuch;
};

// The install script the run must send for this request on port 8101.
std::string erwartetes_installationsskript(const NeuerBot& r, std::uint16_t port) {
  // Must repeat the credentials from SetUp and the testnet flag of the account row, since the
  // set-up reads them from there.
  auto konto = KontoPruefung{};
  konto.testnet = true;
  konto.private_key = kKey;
  konto.master_address = "0x" + std::string(40, 'b');
  konto.account_address = "0x" + std::string(40, 'd');
  // A new database holds the language "de".
  const auto settings = bot_vorgaben_bauen(r, port, "de", true);
  const auto zugaenge = bot_zugaenge_bauen(konto, "steuer-flotte-1", "", "", "");
  // Built with the production builders, so comparing with it checks that the right values reach
  // them, not the wording of the script itself.
  return *server_skripte::installationsskript_bauen(settings, *bot_vorlage_bauen(settings, zugaenge));
}

TEST_F(BotEinrichtungLaeufer, ProbeInstallUploadThenTheRowInKeyOrder) {
  test::LogCapture log({kLogTarget});
  // The probe prints the ports in use, one per line. 8100 is taken and 22 lies outside the range,
  // so the search ends at 8101.
  laeufer->antworte(fertig_mit("22\n8100\n"));
  // The watcher's step line in this output is what sets waechter_aktiv to "ja" further down.
  laeufer->antworte(fertig_mit("SCHRITT Wächter: prüft jede Minute die Bots\nFERTIG\n"));
  laeufer->antworte(fertig_mit("FERTIG\n"));
  const auto r = anfrage(true);

  auto antwort = einrichten(r);
  ASSERT_TRUE(antwort) << antwort.error();
  const auto& row = *antwort;
  std::vector<std::string> keys;
  for (const auto& [key, _] : row.items()) keys.push_back(key);
  // The answer is an ordered JSON object, so this also fails when the fields merely change places.
  EXPECT_EQ(keys, (std::vector<std::string>{"bot_id", "name", "base_url", "port"}));
  EXPECT_EQ(row["name"], "Alpha");
  EXPECT_EQ(row["base_url"], "https://203.0.113.10/btc1");
  EXPECT_EQ(row["port"], 8101);

  // Probe (verbatim, 30 s), install (180 s), upload (60 s), in this order.
  const auto gesendet = laeufer->gesendet();
  ASSERT_EQ(gesendet.size(), 3u);
  // Written out instead of built, so a change to the probe's text has to be made here on purpose
  // too.
  EXPECT_EQ(gesendet[0].skript,
            "\nss -ltnH 2>/dev/null | awk '{print $4}' | sed 's/.*://'\n"
            "cat /etc/nginx/korvex-bots.d/*.conf 2>/dev/null | grep -oE '127\\.0\\.0\\.1:[0-9]+' | sed 's/.*://'\n");
  EXPECT_EQ(gesendet[0].frist, 30u);
  EXPECT_EQ(gesendet[1].skript, erwartetes_installationsskript(r, 8101));
  EXPECT_EQ(gesendet[1].frist, 180u);
  // The upload gets the cleaned slug and timeframe, although the request carried " BTC1 " and " 60
  // ".
  EXPECT_EQ(gesendet[2].skript, *strategie_hochladen_skript("btc1", *strategie_json_bauen(*r.eingaben, "60")));
  EXPECT_EQ(gesendet[2].frist, 60u);

  // Registered at the first try; the row carries its signal columns and account.
  EXPECT_EQ(adressen, std::vector<std::string>{"https://203.0.113.10/btc1"});
  EXPECT_TRUE(pausen.empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_instances WHERE id = " + row["bot_id"].dump() +
                  " AND signal_symbol = 'BTCUSDT' AND signal_timeframe = '60' AND account_id = 'tn'"),
            1);
  EXPECT_EQ(setting("waechter_aktiv"), "ja");
  const auto entries = bot_activity();
  // The registry writes bot_added when the row is stored, and the set-up adds its own entry after
  // that.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "bot_added");
  EXPECT_EQ(entries[1], (std::pair<std::string, Json>{"bot_setup_ok", {{"name", "Alpha"}, {"url", "https://203.0.113.10/btc1"}}}));
  EXPECT_TRUE(log.contains("Bot btc1 auf 203.0.113.10 eingerichtet (Port 8101)"));
}

TEST_F(BotEinrichtungLaeufer, WithoutValuesNoUploadAndTheWatcherFlagAsReported) {
  // Switched on beforehand, so the "nein" at the end can only come from this run.
  config::set_setting_flag(app.app, config::kWaechterAktiv, true);
  // No output means no port is in use, so the first one of the range, 8100, is taken.
  laeufer->antworte(fertig_mit(""));
  // A FEHLER line about the watcher does not fail the installation as long as FERTIG follows; it
  // only turns the flag off.
  laeufer->antworte(fertig_mit("FEHLER Wächter nicht eingeschaltet\nFERTIG\n"));
  auto antwort = einrichten(anfrage(false));
  ASSERT_TRUE(antwort) << antwort.error();
  EXPECT_EQ((*antwort)["port"], 8100);
  const auto gesendet = laeufer->gesendet();
  ASSERT_EQ(gesendet.size(), 2u);
  EXPECT_EQ(gesendet[1].frist, 180u);
  EXPECT_EQ(setting("waechter_aktiv"), "nein");
}

TEST_F(BotEinrichtungLaeufer, ABotThatAnswersAtTheThirdTryAfterTwoWarningsAndTwoPauses) {
  test::LogCapture log({kLogTarget});
  fleet->switch_slug("btc1", Verhalten::close);
  vor_versuch = [this](std::size_t versuch) {
    // The hook runs before add_bot, so the third try already meets a bot that answers.
    if (versuch == 3) fleet->switch_slug("btc1", Verhalten::answer);
  };
  laeufer->antworte(fertig_mit(""));
  laeufer->antworte(fertig_mit("FERTIG\n"));
  const auto start = std::chrono::steady_clock::now();
  auto antwort = einrichten(anfrage(false));
  ASSERT_TRUE(antwort) << antwort.error();
  EXPECT_EQ(adressen.size(), 3u);
  // Pauses lie between tries only: three tries, two pauses, none after the success.
  EXPECT_EQ(pausen, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2), std::chrono::seconds(2)}));
  // The recorded pauses ran on the timer (at a twentieth: 200 ms together).
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  const auto text = log.text();
  std::size_t warnungen = 0;
  // Each search starts one character after the last hit, so every warning is counted once. Only
  // the two failed tries warn.
  for (auto at = text.find("Bot btc1 noch nicht erreichbar (Bot nicht erreichbar: "); at != std::string::npos;
       at = text.find("Bot btc1 noch nicht erreichbar (Bot nicht erreichbar: ", at + 1))
    ++warnungen;
  EXPECT_EQ(warnungen, 2u);
  std::size_t neu = 0;
  for (auto at = text.find("), neuer Versuch"); at != std::string::npos; at = text.find("), neuer Versuch", at + 1)) ++neu;
  EXPECT_EQ(neu, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_instances"), 1);
}

TEST_F(BotEinrichtungLaeufer, AnAddressAlreadyRegisteredFailsAllThreeTries) {
  // Inserted with the fake's address because that is what the registration step hands to the
  // registry; the public address would not collide.
  exec("INSERT INTO bot_instances (name, base_url) VALUES ('Alt', '" + bot_url + "')");
  laeufer->antworte(fertig_mit(""));
  laeufer->antworte(fertig_mit("FERTIG\n"));
  auto antwort = einrichten(anfrage(false));
  ASSERT_FALSE(antwort);
  // The user reads the public address, and the registry's own refusal stands in brackets as the
  // reason.
  EXPECT_EQ(antwort.error(),
            "Der Bot läuft auf dem Server, aber die App erreicht ihn unter https://203.0.113.10/btc1 nicht (dieser Bot "
            "ist bereits eingetragen). In die Liste kommt er über „Bot Monitor“ → hinzufügen, mit dieser Adresse.");
  // The set-up does not tell a lasting refusal from an unreachable bot: it uses up all three tries
  // with both pauses.
  EXPECT_EQ(adressen.size(), 3u);
  EXPECT_EQ(pausen.size(), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_instances"), 1);
  EXPECT_EQ(bot_activity().back(),
            (std::pair<std::string, Json>{"bot_setup_failed", {{"slug", "btc1"}, {"error", antwort.error()}}}));
}

TEST_F(BotEinrichtungLaeufer, FailuresOfTheServerStepsLeaveNoRow) {
  // The outputs are answered in order, and skripte says how many scripts went out before the run
  // stopped.
  struct Case {
    std::vector<std::expected<ScriptOutput, std::string>> antworten;
    bool mit_werten;
    std::string text;
    std::size_t skripte;
  };
  const std::string keine_werte =
      "Bot btc1 ist eingerichtet, aber seine Strategie-Werte kamen nicht auf den Server. Bitte „Bot einrichten“ für "
      "diesen Bot noch einmal ausführen.";
  // All hundred ports from 8100 to 8199, both ends included, so none is left to choose.
  std::string alle;
  for (int p = 8100; p <= 8199; ++p) alle += std::to_string(p) + "\n";
  // Exit code 0 is not enough: the output also needs a line that reads exactly FERTIG, so "SCHRITT
  // a" and "FERTIG " with a trailing space both fail. SCHON_DA gets its own text. A failed upload
  // reports that the bot is installed but lacks its values.
  const std::vector<Case> faelle = {
      {{std::unexpected(std::string("Der Server hat nach 30 s nicht geantwortet."))}, true,
       "Der Server hat nach 30 s nicht geantwortet.", 1},
      {{fertig_mit(alle)}, true, "Auf dem Server ist kein Port zwischen 8100 und 8199 frei.", 1},
      {{fertig_mit(""), fertig_mit("SCHRITT a\n")}, true, "Einrichten gescheitert (Code 0).", 2},
      {{fertig_mit(""), ScriptOutput{.stdout = "SCHON_DA\n", .stderr = "", .exit_code = 3}}, true,
       "Einen Bot „btc1“ gibt es auf dem Server schon. Die App überschreibt nichts — bitte eine andere Kennung wählen.",
       2},
      {{fertig_mit(""), std::unexpected(std::string("Der Server hat nach 180 s nicht geantwortet."))}, true,
       "Der Server hat nach 180 s nicht geantwortet.", 2},
      {{fertig_mit(""), fertig_mit("FERTIG\n"), fertig_mit("FERTIG \n")}, true, keine_werte, 3},
      {{fertig_mit(""), fertig_mit("FERTIG\n"), ScriptOutput{.stdout = "", .stderr = "x", .exit_code = 1}}, true,
       keine_werte, 3},
  };
  for (const auto& c : faelle) {
    SCOPED_TRACE(c.text);
    // A fresh runner for each case, so the count of sent scripts starts at zero.
    laeufer = std::make_shared<FakeLaeufer>();
    for (const auto& a : c.antworten) laeufer->antworte(a);
    auto antwort = einrichten(anfrage(c.mit_werten));
    ASSERT_FALSE(antwort);
    EXPECT_EQ(antwort.error(), c.text);
    EXPECT_EQ(laeufer->gesendet().size(), c.skripte);
    // The list is not cleared between cases, so a single registration try would show here. A bot
    // whose upload failed is not registered either.
    EXPECT_TRUE(adressen.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM bot_instances"), 0);
    EXPECT_EQ(setting("waechter_aktiv"), "<keiner>");
  }
}

// --- The server preparation ------------------------------------------------

class ServerVorbereitungLaeufer : public BotEinrichtungLaeufer {
 protected:
  // The fingerprint as the script prints it: 32 upper-case pairs joined by colons, "C3:C3:...:C3",
  // without a colon in front of the first.
  std::string abdruck_zeile() {
    std::string paare;
    for (int i = 0; i < 32; ++i) paare += (i ? ":" : "") + std::string("C3");
    return "TLSABDRUCK " + paare + "\n";
  }
  // The same fingerprint in its stored form, 64 lower-case hex digits without colons. The tests
  // compare against this to check the conversion.
  const std::string abdruck = [] {
    std::string a;
    for (int i = 0; i < 32; ++i) a += "c3";
    return a;
  }();
  // Looks the pin up under the key derived from a bot's address. A missing entry and a failed
  // keyring read both give nullopt.
  std::optional<std::string> pin(const std::string& url) {
    auto stored = credential_store::read_credential(*vps_client::tls_pin_key(url));
    return stored && *stored ? std::optional(**stored) : std::nullopt;
  }
};

TEST_F(ServerVorbereitungLaeufer, StepsPinAndFlags) {
  laeufer->antworte(fertig_mit("SCHRITT Pakete: nginx\n" + abdruck_zeile() +
                               "SCHRITT Wächter: prüft jede Minute die Bots\nFERTIG\n"));
  auto schritte = server_vorbereiten(app.app, *laeufer);
  ASSERT_TRUE(schritte) << schritte.error();
  // The SCHRITT prefix is cut off, the fingerprint line is left out, and FERTIG stays as the last
  // step.
  EXPECT_EQ(*schritte, (std::vector<std::string>{"Pakete: nginx", "Wächter: prüft jede Minute die Bots", "FERTIG"}));
  const auto gesendet = laeufer->gesendet();
  ASSERT_EQ(gesendet.size(), 1u);
  EXPECT_EQ(gesendet[0].skript, *server_skripte::vorbereitungsskript_bauen());
  // Fifteen minutes, five times the limit of a bot installation.
  EXPECT_EQ(gesendet[0].frist, 900u);
  // The pin is where the bots' requests look for it.
  EXPECT_EQ(pin("https://203.0.113.10/btc1"), abdruck);
  EXPECT_EQ(setting("server_verbunden"), "ja");
  EXPECT_EQ(setting("server_vorbereitet"), "ja");
  EXPECT_EQ(setting("waechter_aktiv"), "ja");

  // A second run on the included server prints no fingerprint: the pin stays;
  // an unknown watcher state leaves the flag.
  laeufer->antworte(fertig_mit("SCHRITT Nginx schon eingebunden\nFERTIG\n"));
  ASSERT_TRUE(server_vorbereiten(app.app, *laeufer));
  EXPECT_EQ(pin("https://203.0.113.10/btc1"), abdruck);
  EXPECT_EQ(setting("waechter_aktiv"), "ja");
}

TEST_F(ServerVorbereitungLaeufer, AnIpv6HostGetsItsPinUnderTheBracketedAddress) {
  // Replaces the host that SetUp stored. The brackets are missing here and have to be added when
  // the address is built.
  ASSERT_TRUE(credential_store::write_credential("server_host", "2001:db8::1"));
  laeufer->antworte(fertig_mit(abdruck_zeile() + "FERTIG\n"));
  auto schritte = server_vorbereiten(app.app, *laeufer);
  ASSERT_TRUE(schritte) << schritte.error();
  EXPECT_EQ(pin("https://[2001:db8::1]/btc1"), abdruck);
}

TEST_F(ServerVorbereitungLaeufer, AFailedRunStoresNothing) {
  struct Case {
    std::expected<ScriptOutput, std::string> out;
    std::string text;
  };
  // The preparation needs both FERTIG and exit code 0; each of the first two cases lacks one. The
  // error lists the printed lines without the SCHRITT prefix and the fingerprint, then stderr
  // without its line end. With an empty stderr the text therefore ends in a newline.
  for (const auto& c : std::vector<Case>{
           {ScriptOutput{.stdout = abdruck_zeile() + "SCHRITT a\n", .stderr = "kaputt\n", .exit_code = 0},
            "Vorbereiten gescheitert (Code 0).\na\nkaputt"},
           {ScriptOutput{.stdout = abdruck_zeile() + "FEHLER Nginx-Pruefung - Einbindung zurueckgenommen\nFERTIG\n",
                         .stderr = "",
                         .exit_code = 5},
            "Vorbereiten gescheitert (Code 5).\nFEHLER Nginx-Pruefung - Einbindung zurueckgenommen\nFERTIG\n"},
           {std::unexpected(std::string("Der Server hat nach 900 s nicht geantwortet.")),
            "Der Server hat nach 900 s nicht geantwortet."},
       }) {
    laeufer->antworte(c.out);
    auto schritte = server_vorbereiten(app.app, *laeufer);
    ASSERT_FALSE(schritte);
    EXPECT_EQ(schritte.error(), c.text);
  }
  // Two of the runs did print a fingerprint, so the pin must be written only after the run has
  // been judged a success.
  EXPECT_EQ(pin("https://203.0.113.10/btc1"), std::nullopt);
  EXPECT_EQ(setting("server_vorbereitet"), "<keiner>");
  EXPECT_EQ(setting("server_verbunden"), "<keiner>");
}

// --- The strategy command ----------------------------------------------------

class StrategieLaeufer : public BotEinrichtungLaeufer {
 protected:
  // Writes the row directly, past the registry and its probe, so addresses no bot answers at can
  // be used. A null timeframe is stored as NULL.
  std::int64_t bot(const std::string& url, const char* timeframe) {
    exec("INSERT INTO bot_instances (name, base_url, signal_timeframe) VALUES ('B', '" + url + "', " +
         (timeframe ? "'" + std::string(timeframe) + "'" : std::string("NULL")) + ")");
    // Ids grow and nothing is deleted in these tests, so the highest one belongs to the row just
    // inserted.
    return count("SELECT MAX(id) FROM bot_instances");
  }
  const std::vector<double> werte = std::vector<double>(12, 1.5);
};

TEST_F(StrategieLaeufer, RefusalsBeforeAnySession) {
  const auto sechzig = bot("https://203.0.113.10/btc1", "60");
  const auto fremd = bot("https://198.51.100.1/btc1", nullptr);
  // Right host, but one path segment too many to be a bot's address on the prepared server.
  const auto pfad = bot("https://203.0.113.10/btc1/x", nullptr);
  struct Case {
    std::int64_t id;
    std::vector<double> eingaben;
    std::string zeitrahmen;
    std::string text;
  };
  // The first case breaks two rules, eleven values and no timeframe, and the count is reported, so
  // it is checked first. The last two rows have no stored timeframe, which lets them pass that
  // comparison and reach the address check.
  for (const auto& c : std::vector<Case>{
           {sechzig, std::vector<double>(11, 1.0), "", "Die Strategie braucht genau zwölf Werte."},
           {sechzig, werte, "  ", "Die Strategie braucht einen Zeitrahmen."},
           {999, werte, "60", "Den Bot mit der Nummer 999 gibt es nicht."},
           {sechzig, werte, "240",
            "Der Bot ist für den Zeitrahmen 60 eingerichtet, die neuen Werte gelten für 240. Bitte für diesen "
            "Zeitrahmen einen neuen Bot einrichten."},
           {fremd, werte, "60", "Dieser Bot liegt nicht auf dem eingerichteten Server."},
           {pfad, werte, "60", "Dieser Bot liegt nicht auf dem eingerichteten Server."},
       }) {
    auto r = bot_strategie_uebertragen(state(), *laeufer, c.id, c.eingaben, c.zeitrahmen);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
  EXPECT_TRUE(laeufer->gesendet().empty());
  // Stays at the end, because the lock is of no use to later steps once it is poisoned.
  test::poison_db_lock(state());
  auto r = bot_strategie_uebertragen(state(), *laeufer, sechzig, werte, "60");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
}

TEST_F(StrategieLaeufer, TheScriptAndWhatItPrinted) {
  // The trailing slash and the padded timeframe are deliberate: the slug must still come out as
  // btc1, and " 60 " must match the "60 " of the call.
  const auto id = bot("https://203.0.113.10/btc1/", " 60 ");
  struct Case {
    std::expected<ScriptOutput, std::string> out;
    std::optional<std::string> fehler;
  };
  // Here the exit code does not count: FERTIG with code 1 is a success, also with a carriage
  // return at the line end. FEHLT wins over a FERTIG that follows it, and "FERTIG " with a space
  // is not accepted.
  for (const auto& c : std::vector<Case>{
           {fertig_mit("FERTIG\n"), std::nullopt},
           {ScriptOutput{.stdout = "FERTIG\r\n", .stderr = "x", .exit_code = 1}, std::nullopt},
           {fertig_mit("FEHLT\nFERTIG\n"), "Auf dem Server gibt es den Bot btc1 nicht mehr."},
           {fertig_mit("FERTIG \n"), "Die neuen Werte kamen nicht auf den Server."},
           {std::unexpected(std::string("Der Server hat nach 60 s nicht geantwortet.")),
            "Der Server hat nach 60 s nicht geantwortet."},
       }) {
    laeufer->antworte(c.out);
    auto r = bot_strategie_uebertragen(state(), *laeufer, id, werte, "60 ");
    if (c.fehler) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.fehler);
    } else {
      EXPECT_TRUE(r) << r.error();
    }
  }
  const auto gesendet = laeufer->gesendet();
  // One script per case, so a failed upload is not repeated.
  ASSERT_EQ(gesendet.size(), 5u);
  EXPECT_EQ(gesendet[0].skript, *strategie_uebertragen_skript("btc1", *strategie_json_bauen(werte, "60")));
  EXPECT_EQ(gesendet[0].frist, 60u);
  // The comparison trims only its own copies; the stored timeframe keeps its spaces.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_instances WHERE signal_timeframe = ' 60 '"), 1);
}

}  // namespace
}  // namespace korvex::bot_einrichtung
