// The script runner against raw ssh to the same sshd on 127.0.0.1, in the
// same run: a no-op script against `ssh … true` (goal: at most 1.2 times the
// time) and 50 MB of output against `ssh … cat` of the same file (goal: at
// least 0.8 times the throughput). Each iteration runs both, one after the
// other; the counter "ratio" is runner time over raw time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"
#include "platform/process.hpp"
#include "support/keyring_session.hpp"
#include "support/sshd_fixture.hpp"
#include "support/stage.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace korvex;
namespace fs = std::filesystem;

constexpr std::size_t kBigBytes = 50u << 20;

// One application with its key, one sshd, the target stored; built once.
struct Stage {
  test::TempDir dir;
  test::TempDir shared;  // readable by the login user: the 50 MB file
  Runtime runtime{1};
  App app{[this] {
            Options o;
            o.data_dir = dir / "daten";
            return o;
          }(),
          runtime};
  std::unique_ptr<test::SshdServer> sshd;
  fs::path big_file;

  Stage() {
    test::KeyringSession::shared();
    if (!server_zugang::ensure_app_key(app)) throw std::runtime_error("kein Schlüssel");
    sshd = std::make_unique<test::SshdServer>(std::vector<std::string>{*server_zugang::read_app_public_key(app)});
    ::setenv("KORVEX_SSH_PORT", std::to_string(sshd->port()).c_str(), 1);
    if (!server_zugang::save_server_zugang(app, "127.0.0.1", test::SshdServer::login_user()))
      throw std::runtime_error("Ziel nicht gespeichert");
    server_zugang::add_known_host(app, "[127.0.0.1]:" + std::to_string(sshd->port()), sshd->host_key());
    fs::permissions(shared.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    big_file = shared / "gross.bin";
    std::ofstream(big_file, std::ios::binary) << std::string(kBigBytes, 'x');
    fs::permissions(big_file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }

  // The same options the runner uses, with a remote command instead of "bash -s".
  platform::ProcessRequest raw(const std::string& command) {
    ssh_eingebaut::SshRun run{.host = "127.0.0.1",
                              .user = test::SshdServer::login_user(),
                              .key_path = *server_zugang::app_key_path(app),
                              .known_hosts_path = *server_zugang::ssh_folder(app) / "known_hosts",
                              .port = sshd->port()};
    auto argv = ssh_eingebaut::ssh_arguments(run);
    argv.back() = command;
    return {.argv = argv};
  }
};

Stage& stage() {
  static Stage s;
  return s;
}

void BM_NoOpScriptAgainstRawSshTrue(benchmark::State& state) {
  auto& s = stage();
  const auto raw = s.raw("true");
  bench::alternate(
      state,
      [&] {
        auto out = ssh_eingebaut::run_server_script(s.app, "true\n", 30);
        if (!out || out->exit_code != 0) state.SkipWithError(out ? "Code ungleich 0" : out.error().c_str());
      },
      [&] {
        auto out = platform::run_process(raw);
        if (!out || out->exit_code != 0) state.SkipWithError("raw ssh failed");
      });
}
BENCHMARK(BM_NoOpScriptAgainstRawSshTrue)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_FiftyMegabytesAgainstRawSshCat(benchmark::State& state) {
  auto& s = stage();
  const auto raw = s.raw("cat '" + s.big_file.string() + "'");
  const std::string script = "cat '" + s.big_file.string() + "'\n";
  bench::alternate(
      state,
      [&] {
        auto out = ssh_eingebaut::run_server_script(s.app, script, 300);
        if (!out || out->stdout.size() != kBigBytes) state.SkipWithError("runner output incomplete");
      },
      [&] {
        auto out = platform::run_process(raw);
        if (!out || out->stdout_text.size() != kBigBytes) state.SkipWithError("raw output incomplete");
      });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigBytes));
  // Throughput of the runner over that of raw ssh: raw time over runner time.
  const double ratio = state.counters["ratio"].value;
  state.counters["throughput_ratio"] = ratio > 0 ? 1 / ratio : 0;
}
BENCHMARK(BM_FiftyMegabytesAgainstRawSshCat)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
