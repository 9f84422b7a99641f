// A trade import in a process of its own, for the crash-safety test: a fake
// Hyperliquid inside this process serves a history of full pages, each fill
// named after the request that carried it ("P1", "P2", …), and the import
// stores it into the given database file. Prints "anfrage N" before each
// fills reply and "fertig" with the answer at the end.
//   korvex-handel-import-kind <database> <fills>
// The account "main" with a bot and its address must already be set up; the
// keyring is reached through DBUS_SESSION_BUS_ADDRESS.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "db/database.hpp"
#include "fakes/hyperliquid_fake.hpp"
#include "modules/bot_handel/handel_abholen.hpp"

int main(int argc, char** argv) {
  using namespace korvex;
  if (argc != 3) {
    std::cerr << "usage: korvex-handel-import-kind <database> <fills>\n";
    return 2;
  }
  const long count = std::stol(argv[2]);
  std::vector<nlohmann::ordered_json> fills;
  for (long i = 0; i < count; ++i)
    fills.push_back({{"coin", "?"}, {"px", "100.5"}, {"sz", "0.25"}, {"side", "B"}, {"time", 1'700'000'000'000 + i},
                     {"dir", "Open Long"}, {"closedPnl", "0.0"}, {"hash", "0xabc"}, {"oid", i + 1}, {"tid", i + 1},
                     {"fee", "0.01"}, {"feeToken", "USDC"}});
  // Storing a full page takes well over a second on a busy machine; a real
  // server keeps its connection open far longer than the fakes' usual second,
  // and one closing just as the next page is asked for answers nothing.
  test::FakeHyperliquid hyperliquid("hyperliquid", std::chrono::seconds(60));
  hyperliquid.set_history(std::move(fills), {});
  hyperliquid.set_fills_hook([](nlohmann::ordered_json& page, std::size_t request) {
    for (auto& fill : page) fill["coin"] = "P" + std::to_string(request);
    std::printf("anfrage %zu\n", request);
    std::fflush(stdout);
  });

  auto connection = db::open_database_file(argv[1]);
  if (!connection) {
    std::cerr << connection.error() << "\n";
    return 1;
  }
  AppState state(std::move(*connection));
  bot_handel::AbholEinstellungen settings;
  settings.hyperliquid = hyperliquid::InfoTarget{hyperliquid.base_url(), hyperliquid.base_url()};
  auto answer = bot_handel::HandelImport(state, settings).run();
  if (!answer) {
    std::cerr << answer.error() << "\n";
    return 1;
  }
  std::printf("fertig %s\n", bot_handel::Json(*answer).dump().c_str());
  std::fflush(stdout);
  return 0;
}
