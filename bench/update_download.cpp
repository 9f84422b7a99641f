// An update package of 100 MB from a loopback fake paced at 200 MB/s:
// the updater's download with its signature check against `curl` writing to
// a null sink from the same address, in the same run (goal: at least 0.8
// times curl's rate). Then the Ed25519 check alone against SHA-512 of the
// same bytes (goal: at most 1.2 times).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "fakes/update_files_fake.hpp"
#include "modules/updater/package_signature.hpp"
#include "modules/updater/updater.hpp"
#include "platform/http_client.hpp"
#include "platform/process.hpp"
#include "support/update_signing.hpp"

namespace {

constexpr std::uint64_t kSize = 100ull * 1000 * 1000;
// At this pace 100 MB take about 0.5 s, which bounds both downloads alike.
constexpr std::uint64_t kPace = 200ull * 1000 * 1000;
constexpr const char* kPath = "/updates/app-b/korvex-core-0.4.20.run";

// Shared by the benchmarks and built once, on the first get(). Each of them calls get() before its
// loop, so making and signing 100 MB stays outside the measurement.
struct Stage {
  korvex::test::FakeUpdateFiles files;
  korvex::test::UpdateSigner signer;
  std::string package = korvex::test::FakeUpdateFiles::content(kSize);
  // Must stay declared after `signer` and `package`, which its initialiser reads.
  std::string signature = signer.sign(package);

  Stage() {
    korvex::platform::init_http();
    files.serve(kPath, {.size = kSize, .pace = kPace});
  }
  static Stage& get() {
    static Stage stage;
    return stage;
  }
};

void BM_UpdaterDownloadAndVerify(benchmark::State& state) {
  auto& stage = Stage::get();
  auto updater = korvex::updater::Updater::build(
      {{stage.files.url("/updates/app-b/latest.json")}, stage.signer.pubkey_base64(), std::nullopt}, {0, 4, 19, {}, {}});
  if (!updater) return state.SkipWithError(updater.error().c_str());
  // Filled in by hand, one patch version above the 0.4.19 given to the updater, with the address
  // and signature from the stage.
  const korvex::updater::Update update{"0.4.20", std::nullopt, stage.files.url(kPath), stage.signature};
  for (auto _ : state) {
    auto bytes = updater->download(update);
    if (!bytes) return state.SkipWithError(bytes.error().c_str());
    benchmark::DoNotOptimize(bytes->size());
  }
  // Three iterations count 300,000,000 bytes, which the library turns into a rate to hold against
  // curl's.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_CurlToNullSink(benchmark::State& state) {
  auto& stage = Stage::get();
  // With -f curl exits with an error on an HTTP failure, so an error page cannot pass for a fast
  // download. Starting the process is part of the measured time.
  const korvex::platform::ProcessRequest request{.argv = {"curl", "-s", "-f", "-o", "/dev/null", stage.files.url(kPath)}};
  for (auto _ : state) {
    auto result = korvex::platform::run_process(request);
    if (!result || result->exit_code != 0) return state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_Ed25519Verify(benchmark::State& state) {
  auto& stage = Stage::get();
  // Fetched before the loop, so that only the check itself is timed.
  const auto pubkey = stage.signer.pubkey_base64();
  for (auto _ : state) {
    auto verified = korvex::updater::verify_package(stage.package, stage.signature, pubkey);
    if (!verified) return state.SkipWithError(verified.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_Sha512(benchmark::State& state) {
  auto& stage = Stage::get();
  // A SHA-512 digest is 64 bytes long.
  unsigned char digest[64];
  for (auto _ : state) {
    unsigned int length = 0;
    EVP_Digest(stage.package.data(), stage.package.size(), digest, &length, EVP_sha512(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

}  // namespace

// Both downloads need real time: waiting for the paced server costs hardly any CPU, and curl
// spends its own in another process, so rates by CPU time would come out far too high.
BENCHMARK(BM_UpdaterDownloadAndVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlToNullSink)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// These two compute within this process, so the library's default, CPU time, fits them.
BENCHMARK(BM_Ed25519Verify)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Sha512)->Unit(benchmark::kMillisecond)->Iterations(5);
