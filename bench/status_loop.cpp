// The status loop's bot check. `BM_BotCheck`: one check of the bots over 25
// fake bots that each answer after 300 ms, against 1 such bot, in the same
// run; goal at most 1.3 times (the polls run at once, each on a thread of
// its own).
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
  std::map<int, std::unique_ptr<korvex::App>> apps;

  Fleet() {
    korvex::platform::init_http();
    (void)korvex::credential_store::write_credential("vps_control_secret", kSecret);
    (void)korvex::vps_client::store_tls_pin(bot.base_url(), made.sha256);
    for (int n : {1, 25}) {
      korvex::Options options;
      options.data_dir = dir / ("flotte-" + std::to_string(n));
      auto app = std::make_unique<korvex::App>(options, runtime);
      auto connection = korvex::db::open_database_file(dir / ("flotte-" + std::to_string(n) + ".db"));
      if (!connection) throw std::runtime_error(connection.error());
      app->manage(std::make_shared<korvex::AppState>(std::move(*connection)));
      auto db = app->state()->db.lock();
      for (int i = 0; i < n; ++i) {
        const std::string slug = "bot-" + std::to_string(i);
        const std::string url = i == 0 ? bot.base_url() : bot.add_slug(slug);
        bot.set_status(slug, R"({"running":true,"balance":100})", 300ms);
        auto& insert = (*db)->cached("INSERT OR IGNORE INTO bot_instances (name, base_url) VALUES (?1, ?2)");
        insert.bind(1, slug);
        insert.bind(2, url);
        insert.exec();
      }
      apps[n] = std::move(app);
    }
  }
};

Fleet& fleet() {
  static Fleet f;
  return f;
}

void BM_BotCheck(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  auto& app = *fleet().apps.at(n);
  const std::string all = std::to_string(n) + "/" + std::to_string(n);
  for (auto _ : state) {
    const auto checked = korvex::connection_monitor::check_bots(app, 5s);
    if (checked.state != "ok" || checked.detail != all) {
      state.SkipWithError("not every bot answered");
      break;
    }
  }
}
BENCHMARK(BM_BotCheck)->Arg(1)->Arg(25)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
