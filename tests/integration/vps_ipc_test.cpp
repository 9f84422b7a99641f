// The bot server settings and the bot status through the real binary's
// POST /ipc, with the real keyring and a fake bot: answers as the page gets
// them, and no password in the log.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <random>
#include <sstream>

#include "fakes/bot_fake.hpp"
#include "fakes/certificate_maker.hpp"
#include "platform/process.hpp"
#include "support/ipc_page.hpp"
#include "support/keyring_session.hpp"
#include "support/korvex_process.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace korvex {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;


// The generator is seeded once per process and then moves on, so each call gives different text.
// The randomness matters for the later search through log and data files: a hit there is a leak
// and not an ordinary word.
std::string unique_text(std::size_t n) {
  static std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += kLetters[rng() % 36];
  return s;
}

// A file that does not exist yet gives an empty string, which lets callers poll for a file that
// another process is about to create.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(VpsIpc, SettingsAndStatusThroughThePage) {
  const auto& keyring = test::KeyringSession::shared();
  keyring.secret_tool({"clear", "service", "korvex-core-b"});
  test::TempDir tmp;
  test::CertificateMaker maker{tmp.path()};
  const auto made = maker.self_signed("bot");
  const std::string control = "steuer-" + unique_text(12);
  const std::string signal = "signal-" + unique_text(12);
  test::FakeBot bot("bot-a", control, made.files);

  std::string stderr_text;
  {
    auto launch = test::KorvexLaunch{.data_dir = tmp / "data", .extra_args = {}, .env = keyring.environment()};
    // The most detailed log level, so the search at the end also covers what is normally not
    // printed.
    launch.env.emplace_back("SPDLOG_LEVEL", "trace");
    fs::create_directories(launch.data_dir);
    test::KorvexProcess p(launch);
    ASSERT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();
    const auto address = p.wait_for_address();
    ASSERT_TRUE(address);
    const test::IpcPage page(*address);

    EXPECT_EQ(page.call("get_vps_credentials"), std::make_pair(200, Json(false)));
    // Refused first: nothing of it may show up anywhere either.
    const auto refused = page.call("save_vps_credentials", {{"baseUrl", bot.base_url()},
                                                            {"controlSecret", "zu-kurz-" + signal.substr(0, 2)},
                                                            {"webhookSecret", nullptr}});
    EXPECT_EQ(refused.first, 400);
    // The address is saved with a trailing slash while the bot's row below has none. The status
    // call is still expected to reach the bot with the stored password.
    EXPECT_EQ(page.call("save_vps_credentials",
                        {{"baseUrl", bot.base_url() + "/"}, {"controlSecret", control}, {"webhookSecret", signal}}),
              std::make_pair(200, Json(nullptr)));
    EXPECT_EQ(page.call("get_vps_credentials"), std::make_pair(200, Json(true)));

    std::int64_t id = 0;
    {
      // The row is written straight into the running program's database over a second connection.
      // The block closes that connection before the next call needs the file.
      SQLite::Database db((launch.data_dir / "korvex-core.db").string(), SQLite::OPEN_READWRITE);
      db.exec("INSERT INTO bot_instances (name, base_url) VALUES ('Alpha', '" + bot.base_url() + "')");
      id = db.getLastInsertRowid();
    }
    EXPECT_EQ(page.call("set_bot_signal_profile", {{"botId", id}, {"symbol", "btcusdt"}, {"timeframe", "60"}}),
              std::make_pair(200, Json(nullptr)));

    const auto [status, answer] = page.call("vps_bot_status", {{"botId", id}});
    ASSERT_EQ(status, 200) << answer.dump();
    std::vector<std::string> keys;
    // Collected in the order of the answer, so the comparison also fails when fields merely change
    // places.
    for (const auto& [key, _] : answer.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"symbol", "running", "paused", "position", "entry_px", "size", "pnl",
                                              "leverage", "reserve_pct", "sl_pct", "timeframe", "margin_mode",
                                              "boerse", "balance", "waehrung", "heartbeat", "liq_price", "pnl_pct",
                                              "pruefung", "timestamp"}));
    EXPECT_EQ(answer["leverage"], 3.0);
    EXPECT_EQ(answer["reserve_pct"], 20.0);
    EXPECT_EQ(answer["position"], nullptr);  // "KEIN TRADE"
    // The fake bot's latest request carries the stored control password, so it came out of the
    // keyring unchanged.
    EXPECT_EQ(bot.service().requests().back().header("X-Control-Secret"), control);
    // The process ends before stderr and the data directory are read, so its last log lines and
    // database writes are searched too.
    EXPECT_EQ(p.terminate(), 0);
    stderr_text = p.stderr_text();
  }
  EXPECT_NE(stderr_text.find("VPS-Verbindung gespeichert (127.0.0.1; Steuer-Passwort neu, Signal-Passwort neu)"),
            std::string::npos)
      << stderr_text;
  std::vector<std::pair<std::string, std::string>> places = {{"stderr", stderr_text}};
  // Covers every regular file below the data directory, including the database and whatever lies
  // beside it.
  for (const auto& e : fs::recursive_directory_iterator(tmp / "data"))
    if (e.is_regular_file()) places.emplace_back(e.path().string(), slurp(e.path()));
  for (const auto& [where, text] : places) {
    // "steuer-" and "signal-" are both seven characters long, so `substr(7)` leaves the 12 random
    // ones. A password logged without its beginning is found as well. A failure names the place
    // but does not add the password to its message.
    for (const auto& secret : {control, signal, control.substr(7), signal.substr(7)})
      EXPECT_EQ(text.find(secret), std::string::npos) << where;
  }
}

// The store's item number of entry `key` ("" when there is none): secret-tool
// names each found item as "[/<number>]" in its collection.
std::string item_number(const test::KeyringSession& keyring, const std::string& key) {
  const auto found = keyring.secret_tool({"search", "--all", "service", "korvex-core-b", "key", key});
  const auto& text = found.stdout_text;
  if (!text.starts_with("[/")) return "";
  // For "[/12]" the bracket is at position 4, so two characters are taken from position 2: "12".
  return text.substr(2, text.find(']') - 2);
}

// The item numbers of the store's ItemDeleted signals, in the order sent.
std::vector<std::string> deleted_items(const std::string& monitor_text) {
  std::vector<std::string> out;
  // The monitor prints the signal's header on one line and the object path on the next. The number
  // at the end of that path is the one secret-tool shows for the item.
  const std::regex signal(R"re(member=ItemDeleted\n\s*object path "[^"]*/(\d+)")re");
  for (std::sregex_iterator it(monitor_text.begin(), monitor_text.end(), signal), end; it != end; ++it)
    out.push_back((*it)[1]);
  return out;
}

TEST(VpsIpc, ClearingRemovesAddressThenControlThenSignalPassword) {
  const auto& keyring = test::KeyringSession::shared();
  // Leftovers go before the monitor starts, so their deletion does not appear in its record.
  keyring.secret_tool({"clear", "service", "korvex-core-b"});
  test::TempDir tmp;
  const fs::path monitor_file = tmp / "signale.txt";
  // The bus monitor records every item the store deletes, with its number.
  auto monitor = platform::ChildProcess::start(
      {.argv = {"sh", "-c", R"(exec dbus-monitor --address "$1" "$2" > "$3" 2>/dev/null)", "sh",
                keyring.bus_address(),
                "type=signal,interface=org.freedesktop.Secret.Collection,member=ItemDeleted", monitor_file.string()}},
      platform::ChildProcess::Pipes::none);
  ASSERT_TRUE(monitor) << monitor.error();
  // A deletion sent before the monitor listens would be missing from the file, so nothing else
  // starts until this appears.
  ASSERT_TRUE(test::eventually([&] { return slurp(monitor_file).find("member=NameLost") != std::string::npos; }))
      << "the monitor is listening";

  // Stored in another order than they are cleared, beside an entry that stays.
  const std::vector<std::string> keys = {"vps_webhook_secret", "vps_base_url", "telegram_token", "vps_control_secret"};
  for (const auto& key : keys)
    ASSERT_EQ(keyring.secret_tool({"store", "--label=" + key, "service", "korvex-core-b", "key", key}, "wert-" + key)
                  .exit_code,
              0);
  std::map<std::string, std::string> key_of;
  // The signals carry only numbers, so number and key are paired while the items still exist;
  // after the deletion they could no longer be looked up.
  for (const auto& key : keys) key_of[item_number(keyring, key)] = key;
  // Four entries mean four different numbers, and the check below rules out that one of them was
  // simply not found.
  ASSERT_EQ(key_of.size(), 4u);
  ASSERT_FALSE(key_of.contains(""));

  auto launch = test::KorvexLaunch{.data_dir = tmp / "data", .extra_args = {}, .env = keyring.environment()};
  fs::create_directories(launch.data_dir);
  test::KorvexProcess p(launch);
  ASSERT_TRUE(p.wait_for_stderr(test::kBereit)) << p.stderr_text();
  const auto address = p.wait_for_address();
  ASSERT_TRUE(address);
  const test::IpcPage page(*address);

  EXPECT_EQ(page.call("clear_vps_credentials"), std::make_pair(200, Json(nullptr)));
  // The monitor writes its file on its own schedule, so the third signal may appear there after
  // the call has been answered.
  ASSERT_TRUE(test::eventually([&] { return deleted_items(slurp(monitor_file)).size() >= 3; }));
  std::vector<std::string> order;
  // A number that belongs to none of the four entries would give an empty name here and fail the
  // comparison.
  for (const auto& number : deleted_items(slurp(monitor_file))) order.push_back(key_of[number]);
  EXPECT_EQ(order, (std::vector<std::string>{"vps_base_url", "vps_control_secret", "vps_webhook_secret"}));
  for (const auto& key : {"vps_base_url", "vps_control_secret", "vps_webhook_secret"})
    EXPECT_EQ(item_number(keyring, key), "") << key;
  EXPECT_NE(item_number(keyring, "telegram_token"), "") << "other entries stay";
  EXPECT_EQ(page.call("get_vps_credentials"), std::make_pair(200, Json(false)));

  // Nothing left to delete counts as deleted.
  EXPECT_EQ(page.call("clear_vps_credentials"), std::make_pair(200, Json(nullptr)));
  EXPECT_EQ(p.terminate(), 0);
  // Still three: the second clearing was answered with success without deleting anything, and the
  // Telegram entry was not touched.
  EXPECT_EQ(deleted_items(slurp(monitor_file)).size(), 3u);
  // Removes the Telegram entry as well, because the next test uses the same keyring.
  keyring.secret_tool({"clear", "service", "korvex-core-b"});
}

}  // namespace
}  // namespace korvex
