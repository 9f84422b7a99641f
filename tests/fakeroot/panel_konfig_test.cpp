// The control panel's list of bots in the throw-away server root: an install
// on a server with a panel brings its page and list up to date; the panel
// step itself leaves out what is not a bot's valid config, fills in the
// documented defaults, escapes non-ASCII text and never copies a password.
#include <grp.h>

#include <string>

#include "bot_skripte_helfer.hpp"

namespace korvex::server_skripte {
namespace {

using namespace bot_helfer;

// Checks the file config.js that the panel step writes from the bots' config.json files and the
// language file. The tests share one server root for the whole suite and build on each other: the
// first installs the bot panelbot, and the second expects it in the list beside its own folders.
// Run alone, the second test would count one bot fewer. Changes that a test makes for itself are
// undone at its end.
const std::string kKonfig = "/opt/korvex-bots/panel/config.js";

class FakerootPanelKonfig : public ::testing::Test {
 protected:
  // The page starts with stale text so that an update shows. The language file has blanks around
  // de and a final newline, yet the tests expect plain "de", so the step has to trim it.
  static void SetUpTestSuite() {
    server = new test::FakerootServer();
    vorbereiten(*server);
    einrichten("mkdir -p /opt/korvex-bots/panel\necho alt >/opt/korvex-bots/panel/index.html\n"
               "printf '  de \\n' >/opt/korvex-bots/panel-sprache\n");
  }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;

  // Group ids differ between systems, so the number is looked up at run time.
  static std::string www_data() {
    const group* g = ::getgrnam("www-data");
    return g ? std::to_string(g->gr_gid) : "keine";
  }
};
test::FakerootServer* FakerootPanelKonfig::server = nullptr;

TEST_F(FakerootPanelKonfig, AnInstallBringsPageAndListUpToDate) {
  const auto out = server->run(installationsskript("panelbot", 8130), kLimitInstallUpdate);
  ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);
  EXPECT_TRUE(hat_zeile(out.stdout, "PANEL_BOTS 1")) << out.stdout;
  EXPECT_EQ(fakeroot_read("/opt/korvex-bots/panel/index.html"), quelle("panel/index.html"));
  EXPECT_EQ(rechte("/opt/korvex-bots/panel/index.html"), "0:644");
  // Comparing the whole text pins key order, spacing and the closing newline as well as the
  // values.
  EXPECT_EQ(fakeroot_read(kKonfig),
            "window.KORVEX_PANEL = {\"bots\": [{\"slug\": \"panelbot\", \"symbol\": \"BTC\", \"signal_symbol\": "
            "\"BTCUSDT\", \"timeframe\": \"60\", \"boerse\": \"hyperliquid\"}], \"lang\": \"de\"};\n");
  // Root owns the file and the group www-data may only read it; others get nothing.
  EXPECT_EQ(rechte(kKonfig), "0:640");
  EXPECT_EQ(besitzer(kKonfig), "0:" + www_data());
  EXPECT_FALSE(vorhanden(kKonfig + ".neu"));
}

TEST_F(FakerootPanelKonfig, TheStepSkipsBrokenConfigsAndNeverCopiesAPassword) {
  // Two folders must be skipped: kaputt holds cut-off JSON, liste holds valid JSON that is no
  // object. The others stay: leer has no slug and an empty boerse, nul has a null boerse, bitget
  // has no symbol and a boerse in mixed case.
  einrichten(
      "cd /opt/korvex-bots\n"
      "mkdir -p kaputt liste leer nul\n"
      "echo '{\"slug\": \"kaputt\",' >kaputt/config.json\n"
      "echo '[1, 2]' >liste/config.json\n"
      "cat >leer/config.json <<'EOF'\n"
      "{\"symbol\": \"GOLD€ Ä\", \"boerse\": \"\", \"control_secret\": \"streng-geheim-123\", "
      "\"webhook_secret\": \"streng-geheim-456\"}\n"
      "EOF\n"
      "cat >nul/config.json <<'EOF'\n"
      "{\"slug\": \"nul\", \"symbol\": \"ETH\", \"signal_symbol\": \"ETHUSDT\", \"expected_timeframe\": \"15\", "
      "\"boerse\": null, \"control_secret\": \"streng-geheim-789\"}\n"
      "EOF\n"
      "mkdir -p bitget && echo '{\"slug\": \"bitget\", \"boerse\": \"BitGet\"}' >bitget/config.json\n");
  const auto out = server->run("set -e\n" + panel_konfig_schritt() + "echo FERTIG\n", kLimitZugangEntfernenPanel);
  ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);
  // Three usable folders from above plus panelbot make 4; the skipped ones leave no line in the
  // output.
  EXPECT_EQ(zeilen(out.stdout), (std::vector<std::string>{"PANEL_BOTS 4", "FERTIG"}));
  // Entries come sorted by name, so bitget is first although it was made last. A missing slug
  // becomes the folder name, a missing symbol the slug in capitals, and an empty or null boerse
  // becomes hyperliquid.
  EXPECT_EQ(fakeroot_read(kKonfig),
            "window.KORVEX_PANEL = {\"bots\": ["
            "{\"slug\": \"bitget\", \"symbol\": \"BITGET\", \"signal_symbol\": null, \"timeframe\": null, \"boerse\": "
            "\"bitget\"}, "
            "{\"slug\": \"leer\", \"symbol\": \"GOLD\\u20ac \\u00c4\", \"signal_symbol\": null, \"timeframe\": null, "
            "\"boerse\": \"hyperliquid\"}, "
            "{\"slug\": \"nul\", \"symbol\": \"ETH\", \"signal_symbol\": \"ETHUSDT\", \"timeframe\": \"15\", \"boerse\": "
            "\"hyperliquid\"}, "
            "{\"slug\": \"panelbot\", \"symbol\": \"BTC\", \"signal_symbol\": \"BTCUSDT\", \"timeframe\": \"60\", "
            "\"boerse\": \"hyperliquid\"}], \"lang\": \"de\"};\n");
  // All three secrets above contain "geheim", so one search covers them.
  EXPECT_EQ(fakeroot_read(kKonfig).find("geheim"), std::string::npos);
  EXPECT_EQ(rechte(kKonfig), "0:640");
  einrichten("cd /opt/korvex-bots && rm -r kaputt liste leer nul bitget");
}

TEST_F(FakerootPanelKonfig, WithoutALanguageFileTheLanguageIsEmpty) {
  einrichten("mv /opt/korvex-bots/panel-sprache /run/panel-sprache");
  const auto out = server->run("set -e\n" + panel_konfig_schritt() + "echo FERTIG\n", kLimitZugangEntfernenPanel);
  // Put back before the assertion, since a failing ASSERT returns at once and would leave the
  // shared server without the file.
  einrichten("mv /run/panel-sprache /opt/korvex-bots/panel-sprache");
  ASSERT_TRUE(skript_marker::fertig(out.stdout, out.exit_code)) << ausgabe(out);
  EXPECT_TRUE(fakeroot_read(kKonfig).ends_with("], \"lang\": \"\"};\n")) << fakeroot_read(kKonfig);
}

}  // namespace
}  // namespace korvex::server_skripte
