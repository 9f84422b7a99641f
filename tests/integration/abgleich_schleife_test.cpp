// The reconciliation loop as the application starts it: a failed pass is
// logged at warn under the module's target and announced to the page as
// `abgleich-fehler`, both with the run's own text.
#include <gtest/gtest.h>

#include "modules/abgleich/geheimnis.hpp"
#include "modules/abgleich/lauf.hpp"
#include "support/event_recorder.hpp"
#include "support/eventually.hpp"
#include "support/keyring_session.hpp"
#include "support/log_capture.hpp"
#include "support/test_app.hpp"

namespace korvex::abgleich {
namespace {

TEST(AbgleichSchleifeImProgramm, AFailedPassIsLoggedAndAnnouncedWithTheRunsText) {
  test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
  ASSERT_TRUE(abgleich_geheimnis_anlegen());
  test::TestApp t;
  test::EventRecorder page;
  t.app.attach_front_end(&page);

  // Paired, but no server is set up: every run fails with the same text.
  const auto direkt = abgleich_lauf(t.app);
  ASSERT_FALSE(direkt.has_value());
  ASSERT_FALSE(direkt.error().empty());

  test::LogCapture log({kLogTarget});
  abgleich_schleife(t.app, std::chrono::milliseconds(1), std::chrono::seconds(60));
  ASSERT_TRUE(test::eventually([&] { return !page.payloads("abgleich-fehler").empty(); }));
  EXPECT_EQ(page.payloads("abgleich-fehler").front(), nlohmann::ordered_json(direkt.error()).dump());
  EXPECT_TRUE(log.contains("warning korvex_core_lib::modules::abgleich: " + direkt.error() + "\n")) << log.text();
  t.runtime.stop();
  t.app.attach_front_end(nullptr);
  test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
}

}  // namespace
}  // namespace korvex::abgleich
