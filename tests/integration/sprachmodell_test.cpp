// The speech model's status and download against a loopback update server.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <future>

#include "fakes/update_files_fake.hpp"
#include "modules/spracherkennung/sprachmodell.hpp"
#include "support/event_recorder.hpp"
#include "support/eventually.hpp"
#include "support/file_text.hpp"
#include "support/test_app.hpp"

namespace korvex::spracherkennung {
namespace {

using test::FakeUpdateFiles;
using test::GeneratedFile;

// Runs the speech model's download against a loopback server and checks what ends up on disk, in
// the page's events and in the server's hit counter. The fixture gives every test its own server,
// application and recorder. A test puts a file in place or none, tells the server what to hand
// out, then calls sprachmodell_laden with a source from quelle(), whose size and digest describe
// the good content. model() is the path where the result must appear, and server.hits() tells a
// refusal made before any request from one made after it.
constexpr std::uint64_t kSmall = 2 * 1024 * 1024 + 3;

// A file of `size` bytes that takes no room on disk.
void sparse_file(const std::filesystem::path& path, std::uint64_t size) {
  std::filesystem::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate grows the empty file as a hole that reads as zeros, so even the full model size
  // needs hardly any disk space. The ASSERT lines leave only this helper; the calling test goes on
  // with the failure recorded.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

struct ModelFixture : ::testing::Test {
  ModelFixture() { t.app.attach_front_end(&page); }
  // page is declared after t and so destroyed before it; the application has to let go of it
  // first.
  ~ModelFixture() override { t.app.attach_front_end(nullptr); }

  SprachmodellQuelle quelle(std::uint64_t bytes) {
    SprachmodellQuelle q{server.base_url(), {bytes, FakeUpdateFiles::digest(bytes)}, {}};
    // A one-second stall limit lets the test with a stalled server end quickly.
    q.limits.stall = std::chrono::seconds(1);
    return q;
  }
  std::filesystem::path model() const { return t.dir / "modelle" / "sprachmodell-1.bin"; }

  FakeUpdateFiles server;
  test::TestApp t{false};
  test::EventRecorder page;
};

TEST_F(ModelFixture, PathIsInTheDataFolder) {
  auto path = speech_model_path(t.app);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, model());
  // Asking for the path must not create the folder.
  EXPECT_FALSE(std::filesystem::exists(t.dir / "modelle"));
}

TEST_F(ModelFixture, NoFileIsNotPresentAndTheSizeIsAlwaysReported) {
  auto stand = sprachmodell_stand(t.app, kSprachmodellBytes);
  ASSERT_TRUE(stand.has_value());
  EXPECT_EQ(nlohmann::ordered_json(*stand).dump(), R"({"vorhanden":false,"bytes":190085487})");
}

TEST_F(ModelFixture, AnExactSizeFileIsPresentAndNothingIsFetched) {
  sparse_file(model(), kSprachmodellBytes);
  auto stand = sprachmodell_stand(t.app, kSprachmodellBytes);
  ASSERT_TRUE(stand.has_value());
  EXPECT_TRUE(stand->vorhanden);
  // The digest stays that of kSmall bytes and cannot fit the sparse file. The call succeeds all
  // the same, so the exact size alone decides that nothing is fetched.
  auto q = quelle(kSmall);
  q.datei.bytes = kSprachmodellBytes;
  auto result = sprachmodell_laden(t.app, q);
  EXPECT_TRUE(result.has_value());
  EXPECT_EQ(server.hits(kSprachmodellPfad), 0u);
  EXPECT_TRUE(page.events().empty());
}

TEST_F(ModelFixture, AFileAByteShortOrLongIsFetchedAndReplaced) {
  for (std::uint64_t size : {kSmall - 1, kSmall + 1}) {
    SCOPED_TRACE(size);
    sparse_file(model(), size);
    EXPECT_FALSE(sprachmodell_stand(t.app, kSmall)->vorhanden);
    server.serve(kSprachmodellPfad, GeneratedFile{.size = kSmall});
    auto result = sprachmodell_laden(t.app, quelle(kSmall));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(test::read_file_text(model()), FakeUpdateFiles::content(kSmall));
    EXPECT_TRUE(sprachmodell_stand(t.app, kSmall)->vorhanden);
    const auto events = page.payloads("sprachmodell-fortschritt");
    ASSERT_FALSE(events.empty());
    // 2 * 1024 * 1024 + 3 = 2097155: the last progress event reports the whole size as loaded.
    EXPECT_EQ(events.back(), R"({"geladen":2097155,"gesamt":2097155})");
  }
}

TEST_F(ModelFixture, ASecondCallWhileOneRunsIsRefusedAndTheFlagClearsAfterAFailure) {
  server.serve(kSprachmodellPfad, GeneratedFile{.size = kSmall, .stall_after = kSmall / 2});
  auto first = std::async(std::launch::async, [&] { return sprachmodell_laden(t.app, quelle(kSmall)); });
  // The second call may start only once the first has reached the server; otherwise it could be
  // the one that runs.
  ASSERT_TRUE(test::eventually([&] { return server.hits(kSprachmodellPfad) == 1; }));

  auto second = sprachmodell_laden(t.app, quelle(kSmall));
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "laeuft_schon");

  auto ended = first.get();  // the stall limit ends it
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().rfind("netz: ", 0), 0u) << ended.error();
  EXPECT_FALSE(std::filesystem::exists(model()));

  server.serve(kSprachmodellPfad, GeneratedFile{.size = kSmall});
  auto third = sprachmodell_laden(t.app, quelle(kSmall));
  ASSERT_TRUE(third.has_value()) << third.error();
  // The first and third calls make two hits; the refused second one sent no request.
  EXPECT_EQ(server.hits(kSprachmodellPfad), 2u);
}

TEST_F(ModelFixture, AWrongDigestIsRefusedAndLeavesTheOldFile) {
  // The odd size makes the old file count as missing, so a download starts, and lets the check
  // below tell it from the new one.
  sparse_file(model(), kSmall + 5);
  server.serve(kSprachmodellPfad, GeneratedFile{.size = kSmall, .altered = 7});
  auto result = sprachmodell_laden(t.app, quelle(kSmall));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "pruefsumme");
  EXPECT_EQ(std::filesystem::file_size(model()), kSmall + 5);
  EXPECT_FALSE(std::filesystem::exists(t.dir / "modelle" / "sprachmodell-1.teil"));
}

}  // namespace
}  // namespace korvex::spracherkennung
