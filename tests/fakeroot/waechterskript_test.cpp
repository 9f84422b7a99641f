// The watcher fragment as the install and update scripts paste it: the
// watcher with its texts and exchange translator as root's own copies, and
// the weekly check, which turns the optimiser files of earlier versions into
// stubs (a missing one created) and leaves a server without them alone.
#include <string>

#include "vorbereitung_skript_helfer.hpp"

namespace korvex::server_skripte {
namespace {

using namespace test_helfer;
using test::fakeroot_read;
using test::fakeroot_run;

const std::string kEngine = "/opt/korvex-bots/engine/";

class FakerootWoche : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::FakerootServer(); }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;
};
test::FakerootServer* FakerootWoche::server = nullptr;

// The same script runs twice, first without the engine folder and then with one, and must print
// the same lines both times.
TEST_F(FakerootWoche, WeeklyBlockWithAndWithoutTheEngineFolder) {
  const auto fragment = waechterskript_bauen();
  ASSERT_TRUE(fragment) << fragment.error();
  // Under set -e an unhandled failure in the fragment ends the script before FERTIG, so that last
  // line shows that the fragment ran through.
  const std::string skript = "set -e\nmkdir -p /opt/korvex-bots\n" + *fragment + "echo FERTIG\n";
  // Compared as a whole list, so an extra line or another order fails too.
  const std::vector<std::string> erwartet = {
      "SCHRITT Wächter: prüft jede Minute die Bots",
      "SCHRITT Wochenprüfung: rechnet sonntags die Einstellung der Bots nach",
      "FERTIG",
  };

  auto ausgabe = server->run(skript);
  EXPECT_EQ(ausgabe.exit_code, 0) << ausgabe.stderr;
  EXPECT_EQ(zeilen(ausgabe.stdout), erwartet);
  // The weekly check must not create the folder just to put stubs in it.
  EXPECT_FALSE(vorhanden("/opt/korvex-bots/engine"));
  EXPECT_EQ(fakeroot_read("/etc/systemd/system/korvex-woche.service"), wochen_dienst_bauen());
  EXPECT_EQ(fakeroot_read("/etc/systemd/system/korvex-woche.timer"), wochen_timer_bauen());
  EXPECT_EQ(fakeroot_read("/etc/systemd/system/korvex-waechter.service"), waechter_dienst_bauen());
  EXPECT_EQ(fakeroot_read("/etc/systemd/system/korvex-waechter.timer"), waechter_timer_bauen());
  for (const std::string unit : {"korvex-woche.service", "korvex-woche.timer", "korvex-waechter.service",
                                 "korvex-waechter.timer"})
    EXPECT_EQ(rechte("/etc/systemd/system/" + unit), "0:644") << unit;
  // The installed copy must match the source tree's file byte for byte, and with 644 only its
  // owner, root, may write to it.
  EXPECT_EQ(fakeroot_read("/opt/korvex-bots/boerse.py"), fakeroot_read(std::string(KORVEX_SOURCE_DIR) + "/server/boerse.py"));
  EXPECT_EQ(rechte("/opt/korvex-bots/boerse.py"), "0:644");
  for (const std::string timer : {"korvex-waechter.timer", "korvex-woche.timer"})
    EXPECT_EQ(fakeroot_run({"systemctl", "is-enabled", timer}).exit_code, 0) << timer;

  // An optimiser of earlier versions: three of its four files there, one private.
  einrichten("mkdir -p " + kEngine + "\nprintf 'def rechne():\\n    pass\\n' > " + kEngine + "optimizer.py\n"
             "chmod 600 " + kEngine + "optimizer.py\n"
             "head -c 300 /dev/urandom > " + kEngine + "optimizer.cpython-312-x86_64-linux-gnu.so\n"
             "head -c 300 /dev/urandom > " + kEngine + "optimizer.cpython-314-x86_64-linux-gnu.so\n"
             "echo bleibt > " + kEngine + "daten.json\n");
  ausgabe = server->run(skript);
  EXPECT_EQ(ausgabe.exit_code, 0) << ausgabe.stderr;
  EXPECT_EQ(zeilen(ausgabe.stdout), erwartet);
  EXPECT_EQ(fakeroot_read(kEngine + "optimizer.py"), "# entfernt: Rechnung auf dem Server von Korvex-Core\n");
  // The 600 set above must not survive the exchange for the stub.
  EXPECT_EQ(rechte(kEngine + "optimizer.py"), "0:644");
  // 312 and 314 held random bytes before this run and 313 did not exist, so its stub proves that a
  // missing file is created.
  for (const std::string version : {"312", "313", "314"}) {
    const std::string pfad = kEngine + "optimizer.cpython-" + version + "-x86_64-linux-gnu.so";
    EXPECT_EQ(fakeroot_read(pfad), "# entfernt\n") << pfad;
    EXPECT_EQ(rechte(pfad), "0:644") << pfad;
  }
  // Only the optimiser's own files are overwritten; other data in the folder stays.
  EXPECT_EQ(fakeroot_read(kEngine + "daten.json"), "bleibt\n");
}

// A systemctl that fails on every call is put in front of the real one, for this script's PATH
// only. The fragment has to catch both failures itself, since set -e would otherwise end the
// script before FERTIG.
TEST_F(FakerootWoche, AFailingSystemctlIsReportedAndTheScriptGoesOn) {
  const auto fragment = waechterskript_bauen();
  ASSERT_TRUE(fragment) << fragment.error();
  einrichten("mkdir -p /run/systemctl-kaputt\nprintf '#!/bin/sh\\nexit 1\\n' > /run/systemctl-kaputt/systemctl\n"
             "chmod 755 /run/systemctl-kaputt/systemctl\n");
  const auto ausgabe =
      server->run("set -e\nmkdir -p /opt/korvex-bots\nPATH=/run/systemctl-kaputt:$PATH\n" + *fragment + "echo FERTIG\n");
  EXPECT_TRUE(skript_marker::fertig(ausgabe.stdout, ausgabe.exit_code)) << ausgabe.exit_code << ausgabe.stderr;
  // Each error line takes the place of its SCHRITT line, and the second one shows that the first
  // failure didn't stop the weekly part.
  EXPECT_EQ(zeilen(ausgabe.stdout), (std::vector<std::string>{"FEHLER Wächter nicht eingeschaltet",
                                                              "FEHLER Wochenprüfung nicht eingeschaltet", "FERTIG"}));
  // The marker reader must take the watcher's error line to mean that it is switched off.
  EXPECT_EQ(skript_marker::waechter_stand_lesen(ausgabe.stdout), skript_marker::WaechterStand::aus);
}

}  // namespace
}  // namespace korvex::server_skripte
