// The status loop's bot check. `BM_BotCheck`: one check of the bots over 25
// fake bots against 1 such bot, alternated in one run, the bots answering at
// once (argument 0) or after 300 ms (argument 300); goals at most 1.5 and
// 1.3 times (ratio_min/ratio_median of the pairs; cpu_ratio_* the same for
// the process's CPU time, the fake bots' TLS work included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "db/database.hpp"
#include "fakes/bot_fake.hpp"
#include "fakes/certificate_maker.hpp"
#include "modules/connection_monitor/status_loop.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/vps_client/pinned_client.hpp"
#include "platform/http_client.hpp"
#include "support/bench_keyring.hpp"
#include "support/stage.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
const std::string kSecret = "bench-schleife-geheim";

// One application per fleet size, each on a database of its own.
struct Fleet {
  korvex::test::TempDir dir;
  korvex::test::CertificateMaker maker{dir.path()};
  korvex::test::MadeCertificate made = maker.self_signed("flotte");
  korvex::test::FakeBot bot{"bot-0", kSecret, made.files};
  korvex::Runtime runtime{2};
  // by number of bots and their latency in milliseconds
  std::map<std::pair<int, int>, std::unique_ptr<korvex::App>> apps;

  Fleet() {
    korvex::platform::init_http();
    (void)korvex::credential_store::write_credential("vps_control_secret", kSecret);
    (void)korvex::vps_client::store_tls_pin(bot.base_url(), made.sha256);
    for (int ms : {0, 300})
      for (int n : {1, 25}) {
        const std::string name = "flotte-" + std::to_string(n) + "-" + std::to_string(ms);
        korvex::Options options;
        options.data_dir = dir / name;
        auto app = std::make_unique<korvex::App>(options, runtime);
        auto connection = korvex::db::open_database_file(dir / (name + ".db"));
        if (!connection) throw std::runtime_error(connection.error());
        app->manage(std::make_shared<korvex::AppState>(std::move(*connection)));
        auto db = app->state()->db.lock();
        for (int i = 0; i < n; ++i) {
          const std::string slug = "bot-" + std::to_string(ms) + "-" + std::to_string(i);
          const std::string url = bot.add_slug(slug);
          bot.set_status(slug, R"({"running":true,"balance":100})", std::chrono::milliseconds(ms));
          auto& insert = (*db)->cached("INSERT OR IGNORE INTO bot_instances (name, base_url) VALUES (?1, ?2)");
          insert.bind(1, slug);
          insert.bind(2, url);
          insert.exec();
        }
        apps[{n, ms}] = std::move(app);
      }
  }
};

Fleet& fleet() {
  static Fleet f;
  return f;
}

void BM_BotCheck(benchmark::State& state) {
  const int ms = static_cast<int>(state.range(0));
  auto check = [&](int n) {
    const auto checked = korvex::connection_monitor::check_bots(*fleet().apps.at({n, ms}), 5s);
    const std::string all = std::to_string(n) + "/" + std::to_string(n);
    if (checked.state != "ok" || checked.detail != all) state.SkipWithError("not every bot answered");
  };
  check(25);  // first contact outside the clock
  check(1);
  korvex::bench::alternate(state, [&] { check(25); }, [&] { check(1); });
}
BENCHMARK(BM_BotCheck)->Arg(0)->Arg(300)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
