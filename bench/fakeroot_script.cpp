// A no-op script through the runner into the throw-away server root (root on
// port 22, blanked dotfiles) against the same script to the loopback sshd
// fixture of the other SSH tests, in the same run (goal: at most 1.2 times
// the time). Started outside the server root, the program runs itself
// again through its entry. The counter "ratio" is server-root time over
// fixture time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"
#include "support/file_text.hpp"
#include "support/server_root.hpp"
#include "support/sshd_fixture.hpp"
#include "support/stage.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace korvex;
namespace fs = std::filesystem;

// Before the benchmark library starts: outside the server root, go in.
const bool inside = bench::im_server_root();

struct Stage {
  test::TempDir dir;
  std::unique_ptr<test::SshdServer> sshd;
  ssh_eingebaut::SshRun fakeroot;
  ssh_eingebaut::SshRun fixture;

  Stage() {
    const fs::path key = std::getenv("FAKEROOT_SSH_KEY");
    fakeroot = {.host = "127.0.0.1",
                .user = "root",
                .key_path = key,
                .known_hosts_path = std::getenv("FAKEROOT_KNOWN_HOSTS"),
                .port = std::nullopt};
    sshd = std::make_unique<test::SshdServer>(std::vector<std::string>{test::read_file_text(fs::path(key.string() + ".pub"))});
    std::ofstream(dir / "known_hosts") << "[127.0.0.1]:" << sshd->port() << " " << sshd->host_key() << "\n";
    fixture = {.host = "127.0.0.1",
               .user = test::SshdServer::login_user(),
               .key_path = key,
               .known_hosts_path = dir / "known_hosts",
               .port = sshd->port()};
  }
};

Stage& stage() {
  static Stage s;
  return s;
}

void BM_NoOpScriptIntoServerRootAgainstSshdFixture(benchmark::State& state) {
  auto& s = stage();
  auto run = [&](const ssh_eingebaut::SshRun& target) {
    auto out = ssh_eingebaut::run_ssh(target, "true\n", 30);
    if (!out || out->exit_code != 0) state.SkipWithError(out ? "Code ungleich 0" : out.error().c_str());
  };
  bench::alternate(state, [&] { run(s.fakeroot); }, [&] { run(s.fixture); });
}
BENCHMARK(BM_NoOpScriptIntoServerRootAgainstSshdFixture)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
