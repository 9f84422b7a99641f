// The large files fetched on demand.
// Download: the runtime cabinet's size (372 MB) from a loopback fake paced at
// 200 MB/s through the downloader (part file, digest, events, fsync, rename)
// against the `curl` program writing the same address to /dev/null, alternated
// in one run. Goal: at least 0.8 of curl's throughput, i.e. `ratio` (time over
// curl's) at most 1.25; RSS growth under 32 MB; at most 5 events per second besides
// the one final event.
// Unpaced the same is printed (the digest is then the bound).
// Unpacking: a 200 MB MSZIP cabinet through the in-process unpacking against
// writing its files' bytes with one write each. Goal: `ratio` at most 1.5.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "fakes/update_files_fake.hpp"
#include "modules/edge_baustein/cab_auspacken.hpp"
#include "modules/edge_baustein/edge_runtime.hpp"
#include "modules/spracherkennung/herunterladen.hpp"
#include "platform/http_client.hpp"
#include "platform/process.hpp"
#include "support/cabinet.hpp"
#include "support/file_text.hpp"
#include "support/stage.hpp"

namespace {

using namespace korvex;
using test::FakeUpdateFiles;

constexpr std::uint64_t kCab = edge_baustein::kCabBytes;

// Peak resident memory since the last reset, in MiB; resetting first.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_mib() { return bench::proc_status_number(::getpid(), "VmHWM") / 1024.0; }

void download_against_curl(benchmark::State& state, std::uint64_t pace) {
  platform::init_http();
  FakeUpdateFiles server;
  server.serve("/updates/edge-152.cab", test::GeneratedFile{.size = kCab, .pace = pace});
  const std::string url = server.url("/updates/edge-152.cab");
  const std::string digest = FakeUpdateFiles::digest(kCab);
  test::TempDir dir;
  std::size_t events = 0;
  double product_seconds = 0, growth = 0;
  bench::alternate(
      state,
      [&] {
        const double before = bench::resident_mib(::getpid());
        reset_peak();
        std::size_t sent = 0;
        const double took = bench::seconds([&] {
          auto result = spracherkennung::download_with_progress(
              {dir / "edge-152.cab", url, digest, "edge-fortschritt", kCab},
              [&](std::string_view, const spracherkennung::Fortschritt&) { ++sent; });
          if (!result) state.SkipWithError(result.error().c_str());
        });
        growth = std::max(growth, peak_mib() - before);
        events += sent;
        product_seconds += took;
        std::filesystem::remove(dir / "edge-152.cab");
      },
      [&] {
        auto run = platform::run_process({.argv = {"curl", "-s", "-f", "-o", "/dev/null", url}});
        if (!run || run->exit_code != 0) state.SkipWithError("curl failed");
      });
  state.counters["product_MBps"] = product_seconds > 0 ? state.iterations() * kCab / product_seconds / 1e6 : 0;
  // The throttled events; each download adds its one final event on top.
  state.counters["events_per_s"] = product_seconds > 0 ? (events - state.iterations()) / product_seconds : 0;
  state.counters["rss_growth_MiB"] = growth;
}

void BM_DownloadPacedAgainstCurl(benchmark::State& state) { download_against_curl(state, 200'000'000); }
void BM_DownloadUnpacedAgainstCurl(benchmark::State& state) { download_against_curl(state, 0); }
BENCHMARK(BM_DownloadPacedAgainstCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadUnpacedAgainstCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Twenty files of 10 MB like a runtime's: a third hardly compressible, the
// rest repetitive text and padding.
std::map<std::string, std::string> runtime_like_files() {
  std::map<std::string, std::string> files;
  const std::string noise = FakeUpdateFiles::content(10'000'000 / 3);
  std::string text;
  for (int i = 0; text.size() < 10'000'000 - noise.size(); ++i)
    text += "resource_" + std::to_string(i % 977) + " = \"Microsoft Edge WebView2\";\n" + std::string(i % 61, '\0');
  text.resize(10'000'000 - noise.size());
  for (int i = 0; i < 20; ++i)
    files[std::string(edge_baustein::kUnterordner) + "/teil" + std::to_string(i) + ".dll"] = noise + text;
  return files;
}

void BM_UnpackAgainstPlainWrites(benchmark::State& state) {
  test::TempDir work;
  const auto files = runtime_like_files();
  test::write_file_text(work / "r.cab", test::build_cabinet(work.path(), files, test::CabKompression::mszip));
  const auto out = work / "aus";
  bench::alternate(
      state,
      [&] {
        std::filesystem::create_directories(out);
        auto code = edge_baustein::expand_cab(work / "r.cab", out);
        if (!code || *code != 0) state.SkipWithError("unpacking failed");
      },
      [&] {
        for (const auto& [name, bytes] : files) {
          const auto path = out.string() + "-roh/" + name;
          std::filesystem::create_directories(std::filesystem::path(path).parent_path());
          const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            state.SkipWithError("write failed");
          ::close(fd);
        }
      },
      1,
      [&] {
        std::filesystem::remove_all(out);
        std::filesystem::remove_all(out.string() + "-roh");
      });
  state.counters["cab_MB"] = std::filesystem::file_size(work / "r.cab") / 1e6;
}
BENCHMARK(BM_UnpackAgainstPlainWrites)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
