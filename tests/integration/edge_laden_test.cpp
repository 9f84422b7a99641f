// Installing the fixed web runtime from a loopback update server: cabinets
// built here with gcab (stored and MSZIP), unpacked in process, the digest in
// the real keyring, then the marker.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "fakes/update_files_fake.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/edge_baustein/cab_auspacken.hpp"
#include "modules/edge_baustein/edge_laden.hpp"
#include "modules/edge_baustein/edge_runtime.hpp"
#include "modules/spracherkennung/sprachmodell.hpp"
#include "platform/digest.hpp"
#include "support/cabinet.hpp"
#include "support/event_recorder.hpp"
#include "support/eventually.hpp"
#include "support/file_text.hpp"
#include "support/keyring_session.hpp"
#include "support/scoped_env.hpp"
#include "support/test_app.hpp"

namespace korvex::edge_baustein {
namespace {

using test::CabKompression;
using test::FakeUpdateFiles;

// A std::string copy, so the tests below can join it with "/" and a file name using plain +.
const std::string kSub = kUnterordner;
// The explicit length 4 keeps the zero byte, at which a plain literal would end. With the filler
// and the tail this makes 4 + 70000 + 4 = 70008 bytes. An MSZIP block holds at most 32768 bytes,
// so the content spans at least three blocks, and a lost tail shows as a missing "ende".
const std::string kExe = std::string("MZ\x90\x00", 4) + std::string(70000, 'x') + "ende";

// Lower-case hex, 64 characters: the form in which a source names its expected digest and in which
// the keyring entry is compared.
std::string sha(const std::string& bytes) { return platform::hex_lower(platform::sha256(bytes)); }

// What a runtime cabinet holds: the executable and a few files in subfolders.
std::map<std::string, std::string> runtime_files() {
  // The keys serve twice: as entry names for the cabinet and as paths below dir() when the
  // unpacked files are compared.
  return {{kSub + "/" + kProgramm, kExe},
          {kSub + "/Locales/de.pak", std::string(30000, 'd')},
          {kSub + "/EBWebView/x64/EmbeddedBrowserWebView.dll", std::string(50000, 'w') + "dll"}};
}

// Each test gets its own folders, server, app and event recorder, but the keyring session is
// shared by the whole process. The usual path is cabinet(), then serving(), then edge_laden(),
// then checks on dir() and the keyring.
struct EdgeLaden : ::testing::Test {
  static void SetUpTestSuite() { test::KeyringSession::shared(); }
  void SetUp() override {
    // A digest stored by an earlier test would otherwise still be there and break the checks that
    // none is stored.
    test::KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    t.app.attach_front_end(&page);
  }
  // page is declared after t and so destroyed before it. Detaching here keeps the app from holding
  // a pointer to a recorder that is gone.
  void TearDown() override { t.app.attach_front_end(nullptr); }

  std::filesystem::path dir() const { return t.dir / "edge-152"; }
  std::string cabinet(const std::map<std::string, std::string>& files, CabKompression k = CabKompression::keine) {
    return test::build_cabinet(work.path(), files, k);
  }
  // Serves `cab` and answers the job that expects exactly it.
  EdgeQuelle serving(const std::string& cab) {
    // Size and digest come from the very bytes served, so even a damaged cabinet passes the
    // download check and a later failure can be put down to the unpacking.
    server.serve_content(kCabPfad, cab);
    EdgeQuelle q{server.base_url(), {cab.size(), sha(cab)}, {}};
    // A transfer that goes silent ends after one second, which keeps a stuck test short.
    q.limits.stall = std::chrono::seconds(1);
    return q;
  }
  // A missing entry and a failed read both come back as nullopt, so callers learn only whether a
  // digest could be read.
  std::optional<std::string> stored_digest() const {
    auto value = credential_store::read_credential(kDigestKey);
    return value ? *value : std::nullopt;
  }
  // After a failed installation: nothing half-done is left.
  void expect_nothing_installed() const {
    EXPECT_FALSE(std::filesystem::exists(dir() / kSub));
    EXPECT_FALSE(std::filesystem::exists(dir() / kCabDatei));
    EXPECT_FALSE(std::filesystem::exists(dir() / "edge-152.teil"));
    EXPECT_FALSE(std::filesystem::exists(dir() / kMarker));
    // The digest lives in the keyring, not in the folder, so removing files does not cover it and
    // it needs a check of its own.
    EXPECT_FALSE(stored_digest().has_value());
  }

  // Cabinets are built here and not in t.dir, so the build leaves nothing in the data folder that
  // the tests inspect.
  test::TempDir work;
  FakeUpdateFiles server;
  test::TestApp t{false};
  test::EventRecorder page;
};

TEST_F(EdgeLaden, StoredAndMszipCabinetsAreUnpackedAndMarked) {
  for (auto kompression : {CabKompression::keine, CabKompression::mszip}) {
    SCOPED_TRACE(kompression == CabKompression::keine ? "stored" : "MSZIP");
    // With executable and marker left from the first round, edge_laden would answer at once and
    // the second kind of cabinet would never be unpacked.
    std::filesystem::remove_all(dir());
    const auto cab = cabinet(runtime_files(), kompression);
    auto result = edge_laden(t.app, serving(cab));
    ASSERT_TRUE(result.has_value()) << result.error();

    for (const auto& [name, bytes] : runtime_files()) EXPECT_EQ(test::read_file_text(dir() / name), bytes) << name;
    EXPECT_FALSE(std::filesystem::exists(dir() / kCabDatei));
    EXPECT_FALSE(std::filesystem::exists(dir() / "edge-152.teil"));
    // The stored digest is that of the unpacked executable, not of the cabinet, because the
    // executable is what gets compared when the pin is decided.
    EXPECT_EQ(stored_digest(), sha(kExe));
    // Spelled out instead of using the constant, so a changed folder name shows up here.
    EXPECT_EQ(test::read_file_text(dir() / kMarker), "Microsoft.WebView2.FixedVersionRuntime.152.0.4191.62.x64");
    // "bytes" is the fixed size of the build's own cabinet, not that of the small one just served.
    // Being loaded does not pin the runtime, so "angeheftet" stays false.
    EXPECT_EQ(nlohmann::ordered_json(edge_stand(t.app)).dump(),
              R"({"moeglich":true,"angeheftet":false,"geladen":true,"bytes":371877369})");
    const auto events = page.payloads("edge-fortschritt");
    ASSERT_FALSE(events.empty());
    // The recorder is not emptied between the rounds, but the last event belongs to the current
    // one. It must report the whole cabinet, with both numbers equal to its size.
    EXPECT_EQ(events.back(), nlohmann::ordered_json({{"geladen", cab.size()}, {"gesamt", cab.size()}}).dump());
  }
}

TEST_F(EdgeLaden, AReadyRuntimeAnswersAtOnceWithoutTheNetwork) {
  std::filesystem::create_directories(dir() / kSub);
  test::write_file_text(dir() / kSub / kProgramm, kExe);
  test::write_file_text(dir() / kMarker, kSub);
  // Neither the address nor the digest could lead to a successful download, so success here shows
  // that executable and marker alone were enough.
  EdgeQuelle q{"http://127.0.0.1:9", {1, std::string(64, 'a')}, {}};
  EXPECT_TRUE(edge_laden(t.app, q).has_value());
  EXPECT_TRUE(page.events().empty());
  // The quick answer stores no digest; that happens only on the way through a real installation.
  EXPECT_FALSE(stored_digest().has_value());
}

TEST_F(EdgeLaden, NoDataFolderIsRefusedBeforeAnything) {
  Runtime runtime{2};
  App app(Options{}, runtime);
  {
    // Options{} names no folder, so the data folder has to come from the environment. With both
    // variables unset there is none, and the two guards put them back at the end of the block.
    test::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    test::ScopedEnv home("HOME", std::nullopt);
    auto result = edge_laden(app, EdgeQuelle{server.base_url(), {1, std::string(64, 'a')}, {}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "kein_datenordner");
  }
  runtime.stop();
  // No request arrived, so the refusal comes before the download and not after it.
  EXPECT_EQ(server.hits(kCabPfad), 0u);
}

TEST_F(EdgeLaden, AFailedUnpackingRemovesTheSubfolderAndTheCabinet) {
  struct Case {
    const char* name;
    // Takes the fixture because building a cabinet needs its work folder.
    std::function<std::string(EdgeLaden&)> cab;
  };
  const std::vector<Case> cases = {
      {"not a cabinet", [](EdgeLaden&) { return std::string(4096, 'n'); }},
      {"cut short",
       [](EdgeLaden& f) {
         auto cab = f.cabinet(runtime_files(), CabKompression::mszip);
         return cab.substr(0, cab.size() - 200);
       }},
      {"damaged compressed data",
       [](EdgeLaden& f) {
         auto cab = f.cabinet(runtime_files(), CabKompression::mszip);
         // XOR with a mask other than zero changes the byte whatever it was, so the damage is
         // certain.
         cab[cab.size() - 100] ^= 0x5a;
         return cab;
       }},
      {"damaged after the executable",
       [](EdgeLaden& f) {
         auto files = runtime_files();
         // The map is sorted by name and "zz" comes after the runtime's folder. As the content
         // hardly shrinks, the byte 100 from the end belongs to this entry. The executable is
         // therefore already unpacked when the damage is met, and must still be removed.
         files["zz/spaet.bin"] = FakeUpdateFiles::content(200000);  // packed last, hardly compressible
         auto cab = f.cabinet(files, CabKompression::mszip);
         cab[cab.size() - 100] ^= 0x5a;
         return cab;
       }},
      {"no executable",
       [](EdgeLaden& f) {
         auto files = runtime_files();
         // This cabinet is well formed and unpacks without error; the missing executable alone has
         // to count as a failed unpacking.
         files.erase(kSub + "/" + kProgramm);
         return f.cabinet(files);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A left-over of an earlier attempt goes with the subfolder.
    std::filesystem::create_directories(dir() / kSub);
    test::write_file_text(dir() / kSub / "alt.txt", "alt");
    auto result = edge_laden(t.app, serving(c.cab(*this)));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "auspacken");
    expect_nothing_installed();
  }
}

TEST_F(EdgeLaden, EntryNamesLeadingOutOfTheFolderAreRefusedAndNothingIsWrittenOutside) {
  // Three ways out of the folder: up through the parent, from the root, and through a drive
  // letter.
  for (const std::string& bad : {std::string("..\\evil"), std::string("\\a\\evil"), std::string("C:\\evil")}) {
    SCOPED_TRACE(bad);
    auto files = runtime_files();
    files["aa/evil"] = "böse";
    // "aa\evil" and the three replacements are all 7 characters long, so the name can be swapped
    // in place without moving anything behind it in the cabinet.
    const auto cab = test::rename_entry(cabinet(files, CabKompression::mszip), "aa\\evil", bad);
    auto result = edge_laden(t.app, serving(cab));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "auspacken");
    expect_nothing_installed();
    // This is where "..\evil" would land if it were resolved from dir().
    EXPECT_FALSE(std::filesystem::exists(t.dir / "evil"));
    EXPECT_FALSE(std::filesystem::exists("/evil"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "aa"));
  }
}

TEST_F(EdgeLaden, ALinkInTheRuntimeFolderIsNotFollowed) {
  test::TempDir outside;
  std::filesystem::create_directories(dir());
  // The subfolder's place is taken by a link to a folder elsewhere. Unpacking through it would
  // write into that folder, so it has to fail and leave the target empty.
  std::filesystem::create_directory_symlink(outside.path(), dir() / kSub);
  auto result = edge_laden(t.app, serving(cabinet(runtime_files())));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "auspacken");
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  EXPECT_FALSE(std::filesystem::exists(dir() / kMarker));
}

TEST_F(EdgeLaden, AWrongDigestLeavesNoCabinetAndUnpacksNothing) {
  const auto cab = cabinet(runtime_files());
  auto q = serving(cab);
  // The size still matches the served file, so only the comparison of digests can refuse it.
  q.datei.sha256 = sha(cab + "x");
  auto result = edge_laden(t.app, q);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "pruefsumme");
  expect_nothing_installed();
  // The flag is clear: the right cabinet installs on the next call.
  EXPECT_TRUE(edge_laden(t.app, serving(cab)).has_value());
}

TEST_F(EdgeLaden, ASecondCallWhileOneRunsIsRefusedAndTheSpeechModelMayLoadBeside) {
  constexpr std::uint64_t kSize = 3 * 1024 * 1024;
  // The server sends 1.5 of 3 MiB and then goes silent, which holds the first call inside its
  // download while the second one is tried.
  server.serve(kCabPfad, test::GeneratedFile{.size = kSize, .stall_after = kSize / 2});
  EdgeQuelle stalled{server.base_url(), {kSize, FakeUpdateFiles::digest(kSize)}, {}};
  stalled.limits.stall = std::chrono::seconds(2);
  // The lambda refers to locals. The future of std::async waits in its destructor and is destroyed
  // before stalled, so even a failed ASSERT does not leave the thread with dead references.
  auto first = std::async(std::launch::async, [&] { return edge_laden(t.app, stalled); });
  // The request proves that the first call is already running; without this wait the second call
  // could come first.
  ASSERT_TRUE(test::eventually([&] { return server.hits(kCabPfad) == 1; }));

  auto second = edge_laden(t.app, stalled);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "laeuft_schon");

  // The speech model has a flag of its own.
  constexpr std::uint64_t kModel = 1024 * 1024 + 7;
  server.serve(spracherkennung::kSprachmodellPfad, test::GeneratedFile{.size = kModel});
  auto model = spracherkennung::sprachmodell_laden(
      t.app, {server.base_url(), {kModel, FakeUpdateFiles::digest(kModel)}, {}});
  EXPECT_TRUE(model.has_value()) << model.error();

  // Waits until the stall limit of two seconds ends the first download, which also frees the
  // runtime's flag for the installation further down.
  auto ended = first.get();
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().rfind("netz: ", 0), 0u) << ended.error();
  // And the model's download did not block a runtime one either.
  server.serve(spracherkennung::kSprachmodellPfad, test::GeneratedFile{.size = kModel, .stall_after = 10});
  auto q = serving(cabinet(runtime_files()));
  // The model finished above has to go, so that the next load really fetches and the hit count can
  // reach 2.
  std::filesystem::remove(t.dir / "modelle" / "sprachmodell-1.bin");
  auto stalled_model = spracherkennung::SprachmodellQuelle{server.base_url(), {kModel, FakeUpdateFiles::digest(kModel)}, {}};
  stalled_model.limits.stall = std::chrono::seconds(2);
  auto model_running = std::async(std::launch::async, [&] { return spracherkennung::sprachmodell_laden(t.app, stalled_model); });
  ASSERT_TRUE(test::eventually([&] { return server.hits(spracherkennung::kSprachmodellPfad) == 2; }));
  auto installed = edge_laden(t.app, q);
  EXPECT_TRUE(installed.has_value()) << installed.error();
  EXPECT_FALSE(model_running.get().has_value());
}

TEST_F(EdgeLaden, AMarkerThatCannotBeWrittenLeavesTheDigestStored) {
  // A folder that is not empty can neither be opened for writing nor be replaced by renaming a
  // file onto it, so writing the marker fails for certain.
  std::filesystem::create_directories(dir() / kMarker / "drin");  // a folder where the marker goes
  auto result = edge_laden(t.app, serving(cabinet(runtime_files())));
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().empty());
  // The digest is stored before the marker is written. A failure at the marker leaves digest and
  // files in place, but the runtime does not count as ready.
  EXPECT_EQ(stored_digest(), sha(kExe));
  EXPECT_EQ(test::read_file_text(dir() / kSub / kProgramm), kExe);
  EXPECT_TRUE(std::filesystem::is_directory(dir() / kMarker));
}

TEST_F(EdgeLaden, AnExecutableThatCannotBeReadIsNoDigest) {
  // An entry below the executable's name makes a folder of it.
  auto files = runtime_files();
  files.erase(kSub + "/" + kProgramm);
  // The path of the executable now exists but is a folder, so the unpacking succeeds and the
  // failure comes when the digest is taken.
  files[kSub + "/" + kProgramm + "/innen"] = "x";
  auto result = edge_laden(t.app, serving(cabinet(files)));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Prüfwert");
  EXPECT_FALSE(stored_digest().has_value());
  EXPECT_FALSE(std::filesystem::exists(dir() / kMarker));
  // Unlike after "auspacken", the unpacked files stay; without a marker they do not count as a
  // ready runtime.
  EXPECT_TRUE(std::filesystem::exists(dir() / kSub / "Locales" / "de.pak"));
}

TEST(CabEntry, NamesBecomePartsBelowTheFolder) {
  struct Case {
    std::string name;
    std::optional<std::vector<std::string>> parts;
  };
  using P = std::vector<std::string>;
  // Both slashes separate, and empty or "." parts drop out. A part that is exactly ".." refuses
  // the whole name, even in "Sub\..", which would stay inside, while "a..b" and "..c" are ordinary
  // names. A leading separator, a drive letter or a name with no parts left is refused as well.
  for (const auto& c : std::vector<Case>{
           {"a.txt", P{"a.txt"}},
           {"Sub\\dir\\a.txt", P{"Sub", "dir", "a.txt"}},
           {"Sub/dir\\a.txt", P{"Sub", "dir", "a.txt"}},
           {"Sub\\.\\a.txt", P{"Sub", "a.txt"}},
           {"Sub\\\\a.txt", P{"Sub", "a.txt"}},
           {"a..b\\..c", P{"a..b", "..c"}},
           {"", std::nullopt},
           {"\\a.txt", std::nullopt},
           {"/a.txt", std::nullopt},
           {"..\\a.txt", std::nullopt},
           {"Sub\\..\\..\\a.txt", std::nullopt},
           {"Sub\\..", std::nullopt},
           {"C:\\a.txt", std::nullopt},
           {"C:a.txt", std::nullopt},
           {".", std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entry_parts(c.name), c.parts);
  }
}

TEST(CabEntry, AnUnopenableFolderIsAStartFailure) {
  test::TempDir work;
  auto cab = test::build_cabinet(work.path(), {{"a.txt", "a"}}, CabKompression::keine);
  test::write_file_text(work / "x.cab", cab);
  auto result = expand_cab(work / "x.cab", work / "fehlt");
  ASSERT_FALSE(result.has_value());
  // The system's text for ENOENT. A folder that cannot be opened is reported as the error, apart
  // from the status of the unpacking, which is the value and 0 on success.
  EXPECT_EQ(result.error(), "No such file or directory");
  // The same cabinet unpacks into an existing folder, so the refusal above was due to the folder
  // alone.
  ASSERT_EQ(expand_cab(work / "x.cab", work.path()), 0);
  EXPECT_EQ(test::read_file_text(work / "a.txt"), "a");
}

}  // namespace
}  // namespace korvex::edge_baustein
