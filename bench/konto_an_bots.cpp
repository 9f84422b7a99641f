// The credential push for an account with 20 bots against one with a single
// bot, in the throw-away server root and the same run (goal: at most 1.5
// times the time: one script run carries all bots, not one run per bot).
// Started outside the server root, the program runs itself again through
// its entry. The counter "ratio" is the 20-bot time over the 1-bot time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "modules/bot_einrichtung/konto_an_bots.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "support/fakeroot_server.hpp"
#include "support/server_root.hpp"
#include "support/stage.hpp"

namespace {

using namespace korvex;
namespace fs = std::filesystem;

// Before the benchmark library starts: outside the server root, go in.
const bool inside = bench::im_server_root();

constexpr int kViele = 20;

struct Stage {
  test::FakerootServer server;

  Stage() {
    // Bot folders with a configuration each, as an install leaves them.
    std::string befehle = "set -e\n";
    for (int i = 0; i <= kViele; ++i) {
      const std::string ordner = "/opt/korvex-bots/b" + std::to_string(i);
      befehle += "mkdir -p " + ordner + "\nprintf '%s' '{\"boerse\": \"hyperliquid\", \"private_key\": \"alt\", "
                 "\"master_address\": \"\", \"account_address\": \"\", \"api_gueltig_bis\": null, \"slug\": \"b" +
                 std::to_string(i) + "\"}' >" + ordner + "/config.json\nchmod 600 " + ordner + "/config.json\n";
    }
    if (test::fakeroot_run({"bash", "-c", befehle}).exit_code != 0) throw std::runtime_error("Ordner");
    auto state = server.data.app.state();
    auto db = state->db.lock();
    if (!db) throw std::runtime_error(db.error());
    (*db)->raw().exec("INSERT INTO hl_accounts (id, name) VALUES ('viele', 'Viele'), ('einer', 'Einer')");
    (*db)->raw().exec("INSERT INTO bot_instances (name, base_url, account_id) VALUES ('B0', 'https://127.0.0.1/b0', 'einer')");
    for (int i = 1; i <= kViele; ++i)
      (*db)->raw().exec("INSERT INTO bot_instances (name, base_url, account_id) VALUES ('B" + std::to_string(i) +
                        "', 'https://127.0.0.1/b" + std::to_string(i) + "', 'viele')");
    for (const std::string konto : {"viele", "einer"}) {
      if (!credential_store::write_credential(credential_store::account_key("hl_private_key", konto),
                                              "0x" + std::string(64, 'a')))
        throw std::runtime_error("Schlüsselbund");
    }
  }
};

Stage& stage() {
  static Stage s;
  return s;
}

void BM_KontoAnBotsTwentyBotsAgainstOne(benchmark::State& state) {
  auto& s = stage();
  auto& app = s.server.data.app;
  server_skripte::SshLaeufer laeufer(app);
  auto push = [&](const char* konto, std::size_t bots) {
    auto antwort = bot_einrichtung::konto_an_bots(app, *app.state(), konto, laeufer);
    if (!antwort) state.SkipWithError(antwort.error().c_str());
    else if (antwort->size() != bots) state.SkipWithError("nicht jeder Bot übernahm die Werte");
  };
  bench::alternate(state, [&] { push("viele", kViele); }, [&] { push("einer", 1); });
}
BENCHMARK(BM_KontoAnBotsTwentyBotsAgainstOne)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
