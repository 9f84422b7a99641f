// The control panel commands with the real keyring and database file: the
// set-up with a script runner that answers canned outputs (what is stored and
// logged for each outcome, what is refused before any run, where the password
// never lands), the panel state, the panel address and its opening through a
// recording `xdg-open`.
#include "modules/web_panel/web_panel.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "config/settings.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/web_panel/panel_skript.hpp"
#include "support/dispatch_call.hpp"
#include "support/fehler_text.hpp"
#include "support/keyring_session.hpp"
#include "support/log_capture.hpp"
#include "support/recording_opener.hpp"
#include "support/test_app.hpp"

namespace korvex::web_panel {
namespace {

using ssh_eingebaut::ScriptOutput;
using Json = nlohmann::json;

constexpr std::string_view kHost = "203.0.113.10";
// A distinctive string of 15 characters, so that finding it in the stored files or the log can
// only mean that the password got there.
constexpr std::string_view kPasswort = "Panel!Geheim~42";

// Answers the queued outputs in order and keeps every script with its limit.
class FakeLaeufer final : public server_skripte::SkriptLaeufer {
 public:
  // Queue an answer before the run that is to receive it. A run that finds the queue empty gets
  // the error "kein Skript erwartet", which tests also use on purpose as a failing runner.
  void antworte(std::expected<ScriptOutput, std::string> out) { antworten_.push_back(std::move(out)); }
  std::expected<ScriptOutput, std::string> ausfuehren(std::string_view skript, std::uint64_t frist) override {
    std::lock_guard lock(mutex_);
    // Recorded before the queue is looked at, so a run that no test prepared still counts in
    // `gesendet`. The tests for refusals rely on this to tell whether the runner was asked.
    gesendet.emplace_back(skript);
    fristen.push_back(frist);
    if (antworten_.empty()) return std::unexpected(std::string("kein Skript erwartet"));
    auto out = std::move(antworten_.front());
    antworten_.pop_front();
    return out;
  }
  std::vector<std::string> gesendet;
  std::vector<std::uint64_t> fristen;

 private:
  std::mutex mutex_;
  std::deque<std::expected<ScriptOutput, std::string>> antworten_;
};

ScriptOutput ausgabe(std::int32_t code, std::string text) { return {.stdout = std::move(text), .stderr = "", .exit_code = code}; }

class WebPanel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  void SetUp() override {
    test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    ASSERT_TRUE(credential_store::write_credential("server_host", std::string(kHost)));
  }

  AppState& state() { return *app.app.state(); }
  void exec(const std::string& sql) {
    auto db = state().db.lock();
    (*db)->raw().exec(sql);
  }
  // This helper and the other database helpers of the fixture take the lock themselves, so a test
  // must not hold it while calling them.
  void setze(std::string_view key, std::string_view wert) {
    auto db = state().db.lock();
    ASSERT_TRUE(config::write_setting(**db, key, wert));
  }
  std::string wert(std::string_view key) {
    auto db = state().db.lock();
    auto gelesen = config::read_setting(**db, key);
    // A failed read and a setting that was never written both give "<keiner>", so a comparison
    // with an expected value fails with a readable text instead of dereferencing nothing.
    return gelesen && *gelesen ? **gelesen : "<keiner>";
  }
  // (key, parameters) of the activity entries, oldest first.
  std::vector<std::pair<std::string, Json>> eintraege() {
    std::vector<std::pair<std::string, Json>> found;
    auto db = state().db.lock();
    SQLite::Statement query((*db)->raw(), "SELECT category, message FROM activity_log ORDER BY id");
    while (query.executeStep()) {
      if (query.getColumn(0).getString() != "bot") continue;
      // A message is a prefix of two characters followed by a JSON object, with the text key under
      // "k" and its parameters under "p". The prefix has to be cut off before parsing, as the
      // parser would throw on it.
      const auto message = Json::parse(query.getColumn(1).getString().substr(2));
      found.emplace_back(message["k"].get<std::string>(), message["p"]);
    }
    return found;
  }
  // Every byte of the database, its log and the keyring files.
  std::string gespeichert() {
    // Recent writes may still sit in the write-ahead log; the checkpoint copies them into the
    // database file before the files are read.
    exec("PRAGMA wal_checkpoint(FULL)");
    std::string alles;
    // Takes in every regular file below the app's directory whatever its name, so files added
    // there later are searched as well.
    for (const auto& datei : std::filesystem::recursive_directory_iterator(app.dir.path())) {
      if (!datei.is_regular_file()) continue;
      std::ifstream in(datei.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      alles += text.str();
    }
    // The keyring is asked through secret-tool, which prints the matching entries together with
    // their secrets; its output is appended so that a single search covers both places.
    alles += test::KeyringSession::shared().secret_tool({"search", "--all", "service", "korvex-core-b"}).stdout_text;
    return alles;
  }
  test::Answer call(const std::string& command, Json payload = Json::object()) {
    test::Call c(command, std::move(payload));
    EXPECT_TRUE(invoke_handler(app.app, c.invocation));
    auto answer = c.wait();
    EXPECT_TRUE(answer.has_value()) << command;
    return answer.value_or(test::Answer{});
  }

  test::TestApp app;
  // Handed to web_panel_einrichten directly. The tests that go through `call` use other commands
  // and do not involve this runner.
  FakeLaeufer laeufer;
};

TEST_F(WebPanel, SuccessStoresUserAndFlagAndLogsWithoutThePassword) {
  // Differs from the "de" used when the setting is missing, so the script comparison below shows
  // that the stored language reaches the script.
  setze("language", "pt");
  // Must exist before the set-up runs, because the search for the password further down relies on
  // the lines written during it.
  test::LogCapture log({"korvex_core_lib::modules::web_panel", "korvex_core_lib"});
  laeufer.antworte(ausgabe(0, "PANEL_BOTS 0\nSPERRE_FEHLT\nFERTIG\n"));
  // User and password are passed with blanks and a tab around them. The expected state and the
  // expected script both use the trimmed values.
  const auto stand = web_panel_einrichten(state(), laeufer, "  trader  ", " " + std::string(kPasswort) + "\t");
  ASSERT_TRUE(stand) << stand.error();
  EXPECT_EQ(*stand, (WebPanelStand{true, "trader", "https://203.0.113.10/panel/"}));

  ASSERT_EQ(laeufer.gesendet.size(), 1u);
  EXPECT_EQ(laeufer.fristen, std::vector<std::uint64_t>{120});
  // Builds the script a second time from the trimmed values and compares the whole text. This
  // holds as long as the builder returns the same text for the same input.
  EXPECT_EQ(laeufer.gesendet[0], *panelskript_bauen("trader", std::string(kPasswort), "pt"));
  EXPECT_EQ(wert(kEingerichtet), "ja");
  EXPECT_EQ(wert(kBenutzer), "trader");
  const auto liste = eintraege();
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0].first, "panel_ok");
  // The JSON library sorts object keys, so "url" comes before "user" regardless of the order in
  // which they were added.
  EXPECT_EQ(liste[0].second.dump(), R"({"url":"https://203.0.113.10/panel/","user":"trader"})");

  EXPECT_EQ(gespeichert().find(kPasswort), std::string::npos);
  EXPECT_EQ(log.text().find(kPasswort), std::string::npos) << log.text();
  // Shows that the capture really received the set-up's lines. With an empty capture the check
  // before it would pass without proving anything.
  EXPECT_NE(log.text().find("https://203.0.113.10/panel/"), std::string::npos) << log.text();
}

TEST_F(WebPanel, FailedRunsLogTheTextAndKeepTheSettings) {
  struct Fall {
    ScriptOutput out;
    std::string text;
  };
  // Success needs exit code 0 and the FERTIG line together: code 0 without the line and code 1
  // with it both end in the general text. Codes 9 and 10 quote the number behind the marker, as in
  // "ANMELDUNG_GEHT_NICHT 401", and a missing number is shown as a dash.
  const std::vector<Fall> faelle = {
      {ausgabe(0, "PANEL_BOTS 1\n"), "Korvex·Core Control einrichten gescheitert (Code 0)."},
      {ausgabe(9, "WEG_ANTWORTET_NICHT 000\n"),
       "Korvex·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort 000)."},
      {ausgabe(9, ""), "Korvex·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort —)."},
      {ausgabe(10, "ANMELDUNG_GEHT_NICHT 401\n"), "Die Anmeldung an Korvex·Core Control klappt nicht (Antwort 401)."},
      {ausgabe(11, "PASSWORT_FEHLT\n"),
       "Für Korvex·Core Control ist noch kein Passwort vergeben — bitte eines eintragen."},
      {ausgabe(4, "NICHT_VORBEREITET\n"),
       "Der Server ist noch nicht vorbereitet (Bots → Server-Zugang → Server vorbereiten)."},
      {ausgabe(1, "FERTIG\n"), "Korvex·Core Control einrichten gescheitert (Code 1)."},
  };
  // Written beforehand so the check at the end can tell an untouched flag from a missing one; a
  // successful run would have set it to "ja".
  setze(kEingerichtet, "nein");
  setze(kBenutzer, "admin");
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    laeufer.antworte(faelle[i].out);
    const auto stand = web_panel_einrichten(state(), laeufer, "admin", std::string(kPasswort));
    EXPECT_EQ(test::fehler_text(stand), faelle[i].text);
    const auto liste = eintraege();
    // The log is not emptied between cases, so after case i it holds i + 1 entries: one for each
    // failure and no more.
    ASSERT_EQ(liste.size(), i + 1);
    EXPECT_EQ(liste.back().first, "panel_failed");
    EXPECT_EQ(liste.back().second, Json({{"error", faelle[i].text}}));
  }
  EXPECT_EQ(wert(kEingerichtet), "nein");
  EXPECT_EQ(wert(kBenutzer), "admin");
}

TEST_F(WebPanel, RefusalsBeforeTheRunLeaveNoTrace) {
  struct Fall {
    std::string name;
    std::string benutzer;
    std::optional<std::string> passwort;
    std::string text;
    bool lauf;  // the runner was asked (and failed)
  };
  // The name "ad min" has a blank and the long one 33 characters; the short password has 9. With
  // "admin" stored as the user, another name needs a new password, and a blank password counts as
  // none. The last row passes all checks and reaches the runner, whose queue is empty, so the
  // runner's own error comes back.
  const std::vector<Fall> faelle = {
      {"user", "ad min", std::string(kPasswort), std::string(kBenutzerRegel), false},
      {"long user", std::string(33, 'a'), std::string(kPasswort), std::string(kBenutzerRegel), false},
      {"short password", "admin", std::string("neun-9-ch"), std::string(kPasswortRegel), false},
      {"quote", "admin", std::string("abc'defghijk"), std::string(kPasswortRegel), false},
      {"new name, no password", "trader", std::nullopt, std::string(kNeuerNameOhnePasswort), false},
      {"new name, blank password", "trader", std::string("   "), std::string(kNeuerNameOhnePasswort), false},
      {"runner", "admin", std::nullopt, "kein Skript erwartet", true},
  };
  setze(kEingerichtet, "ja");
  setze(kBenutzer, "admin");
  for (const auto& f : faelle) {
    const auto vorher = laeufer.gesendet.size();
    EXPECT_EQ(test::fehler_text(web_panel_einrichten(state(), laeufer, f.benutzer, f.passwort)), f.text) << f.name;
    EXPECT_EQ(laeufer.gesendet.size(), vorher + (f.lauf ? 1 : 0)) << f.name;
  }
  // No server host: its own text, nothing run.
  ASSERT_TRUE(credential_store::delete_credential("server_host"));
  EXPECT_EQ(test::fehler_text(web_panel_einrichten(state(), laeufer, "admin", std::string(kPasswort))),
            "Keine Server-Adresse hinterlegt. Bots → Server-Zugang.");
  // The one script is from the "runner" row. The attempt without a server host has added none.
  EXPECT_EQ(laeufer.gesendet.size(), 1u);
  // Holds even though the runner was asked once: an error from the runner itself leaves no entry,
  // unlike a script that ran and ended badly, which is logged as panel_failed.
  EXPECT_TRUE(eintraege().empty());
  EXPECT_EQ(wert(kEingerichtet), "ja");
  EXPECT_EQ(wert(kBenutzer), "admin");
}

TEST_F(WebPanel, TheSameNameWithoutPasswordKeepsTheServersFile) {
  setze(kBenutzer, "admin");
  laeufer.antworte(ausgabe(0, "FERTIG\n"));
  // The padded name equals the stored "admin" after trimming, so no password is needed, and the
  // blank one is passed on as none. The script comparison below expects std::nullopt for it.
  const auto stand = web_panel_einrichten(state(), laeufer, " admin ", std::string("  "));
  ASSERT_TRUE(stand) << stand.error();
  EXPECT_EQ(*stand, (WebPanelStand{true, "admin", "https://203.0.113.10/panel/"}));
  // A missing language setting gives the German panel.
  EXPECT_EQ(laeufer.gesendet.at(0), *panelskript_bauen("admin", std::nullopt, "de"));

  // Never set up: any name, the script asks for the password file.
  test::TestApp frisch;
  // The new app has its own database without a stored user, but shares the keyring, so the server
  // host from SetUp still applies. The name "neu" is therefore not refused beforehand, and the
  // script's exit code 11 decides the outcome.
  FakeLaeufer zweiter;
  zweiter.antworte(ausgabe(11, "PASSWORT_FEHLT\n"));
  EXPECT_EQ(test::fehler_text(web_panel_einrichten(*frisch.app.state(), zweiter, "neu", std::nullopt)),
            "Für Korvex·Core Control ist noch kein Passwort vergeben — bitte eines eintragen.");
  EXPECT_EQ(zweiter.gesendet.size(), 1u);
}

TEST_F(WebPanel, StateThroughTheDispatcher) {
  // Compared as text, so the order of the fields is fixed too: eingerichtet, benutzer, adresse.
  EXPECT_EQ(call("web_panel_stand").json, R"({"eingerichtet":false,"benutzer":"","adresse":"https://203.0.113.10/panel/"})");
  setze(kEingerichtet, "ja");
  setze(kBenutzer, "trader");
  EXPECT_EQ(call("web_panel_stand").json,
            R"({"eingerichtet":true,"benutzer":"trader","adresse":"https://203.0.113.10/panel/"})");
  // The flag is compared exactly: "JA" does not count as set up.
  setze(kEingerichtet, "JA");
  ASSERT_TRUE(credential_store::delete_credential("server_host"));
  EXPECT_EQ(call("web_panel_stand").json, R"({"eingerichtet":false,"benutzer":"trader","adresse":null})");
  // A host that cannot form an address gives null just like a missing one; the command still
  // answers with the rest of the state.
  ASSERT_TRUE(credential_store::write_credential("server_host", "bad host"));
  EXPECT_EQ(call("web_panel_stand").json, R"({"eingerichtet":false,"benutzer":"trader","adresse":null})");
}

TEST_F(WebPanel, PanelAddress) {
  struct Fall {
    std::string name;
    std::optional<std::string> vps;
    std::vector<std::pair<std::string, int>> bots;  // base url, sort order
    std::string antwort;                            // JSON
  };
  const std::vector<Fall> faelle = {
      {"vps", "https://vps.example", {}, R"("https://vps.example/panel/")"},
      {"vps slash", " https://vps.example/ ", {}, R"("https://vps.example/panel/")"},
      {"vps slashes", "https://vps.example///", {{"https://other.example/a1", 1}}, R"("https://vps.example/panel/")"},
      {"vps blanks", "   ", {{"https://other.example/a1", 1}}, "null"},
      {"vps slashes only", " // ", {{"https://other.example/a1", 1}}, "null"},
      {"first bot", std::nullopt, {{"https://b.example/b2", 2}, {" https://a.example:8443/a1/ ", 1}},
       R"("https://a.example:8443/panel/")"},
      {"bot without path", std::nullopt, {{"https://c.example", 1}}, R"("https://c.example/panel/")"},
      {"bot without scheme", std::nullopt, {{"c.example/c1", 1}}, "null"},
      {"nothing", std::nullopt, {}, "null"},
  };
  for (const auto& f : faelle) {
    // Removes the server host written by SetUp as well, so the answers in this table cannot come
    // from it.
    test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    exec("DELETE FROM bot_instances");
    if (f.vps) {
      ASSERT_TRUE(credential_store::write_credential("vps_base_url", *f.vps));
    }
    for (const auto& [url, ordnung] : f.bots)
      exec("INSERT INTO bot_instances (name, base_url, sort_order) VALUES ('b', '" + url + "', " +
           std::to_string(ordnung) + ")");
    EXPECT_EQ(call("get_control_panel_url").json, f.antwort) << f.name;
  }
}

TEST_F(WebPanel, OpeningHandsTheAddressToTheDesktop) {
  test::RecordingOpener opener;
  test::PathPrefix path(opener.bin());
  ASSERT_TRUE(credential_store::write_credential("vps_base_url", "https://vps.example/"));
  const auto geoeffnet = call("open_control_panel");
  EXPECT_TRUE(geoeffnet.ok) << geoeffnet.json;
  // The opener is a separate process, so its record may appear after the command has answered; the
  // test waits for the line instead of reading at once.
  EXPECT_EQ(opener.wait_for_lines(1), std::vector<std::string>{test::opened_with("https://vps.example/panel/")});

  ASSERT_TRUE(credential_store::delete_credential("vps_base_url"));
  const auto ohne = call("open_control_panel");
  EXPECT_FALSE(ohne.ok);
  EXPECT_EQ(ohne.error(), kKeineVpsAdresse);
  // Still the one line from the first call: the refused call has opened nothing.
  EXPECT_EQ(opener.wait_for_lines(1).size(), 1u);
}

}  // namespace
}  // namespace korvex::web_panel
