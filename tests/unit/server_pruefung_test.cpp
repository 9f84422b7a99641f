// The server facts check without a server: the fixed script text (checked
// by shellcheck), the reading of its output, the public IPv4 rule, and both
// commands when the credential store cannot be reached.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "config/settings.hpp"
#include "config/setup_flags.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/server_zugang/server_pruefung.hpp"
#include "modules/server_zugang/server_zugang_info.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "support/dispatch_call.hpp"

namespace korvex::server_zugang {
namespace {

using Strings = std::vector<std::string>;

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST(ServerFactsScript, IsTheFixedReadOnlyText) {
  const std::string_view script = server_facts_script();
  EXPECT_EQ(script.size(), 1225u);
  EXPECT_EQ(sha256_hex(script), "ecbe6c11a095a5323dd1d20596771ecf0743b4b707d2ebee664f9eae0fc6cdca");

  // An empty first line, fourteen echo lines in the order of the keys, a final LF.
  ASSERT_TRUE(script.ends_with('\n'));
  EXPECT_EQ(script.find('\r'), std::string_view::npos);
  EXPECT_EQ(script.find("set -e"), std::string_view::npos);
  const auto lines = lines_of(script);
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0], "");
  const Strings keys = {"hostname", "system", "ram_mb", "ram_frei_mb", "platte_frei", "python", "venv",
                        "nginx", "systemd", "root", "bots", "vorbereitet", "waechter", "ipv4"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_TRUE(lines[i + 1].starts_with("echo \"" + keys[i] + "=$(")) << lines[i + 1];
    EXPECT_TRUE(lines[i + 1].ends_with(")\"")) << lines[i + 1];
  }
}

TEST(ServerFactsScript, PassesShellcheck) {
  test::TempDir dir;
  const auto path = dir / "server_facts.sh";
  std::ofstream(path, std::ios::binary) << server_facts_script();
  // The text has no shebang (it is fed to "bash -s"). Two findings are by
  // design: /etc/os-release exists only on the server, and the bots folder
  // holds only slug names that the installer chose, so `ls | grep` is safe.
  auto checked = platform::run_process(
      {.argv = {"shellcheck", "--shell=bash", "--exclude=SC1091,SC2010", "--format=gcc", path.string()},
       .deadline = std::chrono::seconds(60)});
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(checked->exit_code, 0) << checked->stdout_text << checked->stderr_text;
  EXPECT_EQ(checked->stdout_text, "");
}

// The output of a typical server, with CR LF line ends as some shells send them.
constexpr std::string_view kTypicalOutput =
    "hostname=vps-1234\r\n"
    "system=Debian GNU/Linux 12 (bookworm)\r\n"
    "ram_mb=3915\r\n"
    "ram_frei_mb=3102\r\n"
    "platte_frei=18G\r\n"
    "python=3.11.2\r\n"
    "venv=ja\r\n"
    "nginx=ja\r\n"
    "systemd=ja\r\n"
    "root=ja\r\n"
    "bots=eth-trend  btc-scalp \r\n"
    "vorbereitet=ja\r\n"
    "waechter=ja\r\n"
    "ipv4=203.0.113.10 10.0.0.5 \r\n";

TEST(ParseServerFacts, ReadsEveryKey) {
  ServerFacts expected{.hostname = "vps-1234",
                       .system = "Debian GNU/Linux 12 (bookworm)",
                       .ram_mb = 3915,
                       .ram_frei_mb = 3102,
                       .platte_frei = "18G",
                       .python = "3.11.2",
                       .venv = true,
                       .nginx = true,
                       .systemd = true,
                       .root = true,
                       .bots = {"eth-trend", "btc-scalp"},
                       .vorbereitet = true,
                       .waechter = true,
                       .ipv4 = {"203.0.113.10"}};
  EXPECT_EQ(parse_server_facts(kTypicalOutput), expected);

  // The answer's members in their documented order and JSON types.
  expected.adresse_ipv6 = false;
  expected.ipv4_ok = true;
  const std::string full_json =
      R"j({"hostname":"vps-1234","system":"Debian GNU/Linux 12 (bookworm)","ram_mb":3915,"ram_frei_mb":3102,)j"
      R"j("platte_frei":"18G","python":"3.11.2","venv":true,"nginx":true,"systemd":true,"root":true,)j"
      R"j("bots":["eth-trend","btc-scalp"],"vorbereitet":true,"waechter":true,"ipv4":["203.0.113.10"],)j"
      R"j("adresse_ipv6":false,"ipv4_ok":true})j";
  EXPECT_EQ(nlohmann::ordered_json(expected).dump(), full_json);
  const std::string empty_json =
      R"j({"hostname":"","system":"","ram_mb":0,"ram_frei_mb":0,"platte_frei":"","python":"",)j"
      R"j("venv":false,"nginx":false,"systemd":false,"root":false,"bots":[],"vorbereitet":false,)j"
      R"j("waechter":false,"ipv4":[],"adresse_ipv6":false,"ipv4_ok":false})j";
  EXPECT_EQ(nlohmann::ordered_json(ServerFacts{}).dump(), empty_json);
}

TEST(ParseServerFacts, MissingJunkAndOddValuesKeepDefaults) {
  struct Case {
    std::string output;
    ServerFacts expected;
  };
  const std::uint64_t max = UINT64_MAX;
  for (const auto& c : std::vector<Case>{
           {"", {}},
           {"keine Ausgabe\nFEHLER irgendwas\n\n   \n", {}},
           // Only some keys: the rest keep their defaults.
           {"hostname=nur-name\nnginx=ja\n", {.hostname = "nur-name", .nginx = true}},
           // Unknown keys and lines without "=" are skipped; keys and values are trimmed.
           {"farbe=blau\n  root  =  ja  \nbash: ip: command not found\n", {.root = true}},
           {"hostname=a=b", {.hostname = "a=b"}},
           {"=ja\nhostname=\n", {}},
           {"ram_mb=abc\nram_frei_mb=+2048", {.ram_frei_mb = 2048}},
           {"ram_mb=18446744073709551615\nram_frei_mb=18446744073709551616", {.ram_mb = max}},
           {"ram_mb=-1\nram_frei_mb=+", {}},
           {"ram_mb=1 024\nram_frei_mb=0x10", {}},
           {"ram_mb=0042\nram_frei_mb=++1", {.ram_mb = 42}},
           {"python=\nvenv=JA\nnginx=nein\nsystemd=yes\nroot=ja!", {}},
           {"waechter=ja\nwaechter=nein\n", {}},
           {"waechter=nein\nwaechter=ja\n", {.waechter = true}},
           {"bots=\n", {}},
           {"bots=\t a  b\tc \n", {.bots = {"a", "b", "c"}}},
           {"vorbereitet=ja\nipv4=\n", {.vorbereitet = true}},
           {"ipv4=2001:db8::1 fe80::1\n", {}},
           {"ipv4=10.1.2.3 192.168.1.20 172.31.0.9 127.0.0.1\n", {}},
           {"ipv4=10.0.0.5 203.0.113.10 172.20.1.1 100.70.0.1 100.128.0.1",
            {.ipv4 = {"203.0.113.10", "100.128.0.1"}}},
       }) {
    EXPECT_EQ(nlohmann::ordered_json(parse_server_facts(c.output)), nlohmann::ordered_json(c.expected))
        << c.output;
  }
}

TEST(PublicIpv4Addresses, KeepsOnlyPublicDottedAddressesInOrder) {
  struct Case {
    std::string value;
    Strings kept;
  };
  for (const auto& c : std::vector<Case>{
           {"", {}},
           {"   ", {}},
           {"203.0.113.10", {"203.0.113.10"}},
           {" 198.51.100.7\t203.0.113.10 ", {"198.51.100.7", "203.0.113.10"}},
           // Not dotted IPv4 addresses: leading zeros, a prefix length, too few or many parts, signs, junk.
           {"010.0.0.1 203.0.113.10/24 1.2.3 1.2.3.4.5 1.2.3.4. .1.2.3 +1.2.3.4 256.1.1.1 1.2.3.1000 a.b.c.d", {}},
           {"1.2.3.04 01.2.3.4 1..3.4 1.2.3.-4 ::ffff:1.2.3.4", {}},
           // The dropped ranges and their neighbours.
           {"0.0.0.0 0.1.2.3", {"0.1.2.3"}},
           {"10.0.0.0 10.255.255.255 9.255.255.255 11.0.0.0", {"9.255.255.255", "11.0.0.0"}},
           {"127.0.0.1 127.255.0.1 128.0.0.1", {"128.0.0.1"}},
           {"169.254.0.1 169.254.255.255 169.253.0.1 169.255.0.1", {"169.253.0.1", "169.255.0.1"}},
           {"172.16.0.1 172.31.255.255 172.15.0.1 172.32.0.1", {"172.15.0.1", "172.32.0.1"}},
           {"192.168.0.1 192.168.255.254 192.167.0.1 192.169.0.1", {"192.167.0.1", "192.169.0.1"}},
           {"100.64.0.1 100.127.255.255 100.63.255.255 100.128.0.0", {"100.63.255.255", "100.128.0.0"}},
           {"255.255.255.255 8.8.8.8", {"255.255.255.255", "8.8.8.8"}},
       }) {
    EXPECT_EQ(public_ipv4_addresses(c.value), c.kept) << c.value;
  }
}

// The unit tests run without a Secret Service: the store's own error text
// reaches the page, and a check that could not run marks the server as not
// answering.
TEST(ServerZugangCommands, StoreUnreachableRejectsWithTheStoresText) {
  auto store_error = credential_store::read_credential("server_host");
  ASSERT_FALSE(store_error) << "the unit tests must not reach a Secret Service";

  test::TestApp data;
  {
    auto db = data.app.state()->db.lock();
    ASSERT_TRUE(db);
    for (auto key : {config::kServerVerbunden, config::kServerVorbereitet, config::kServerIpv4,
                     config::kWaechterAktiv})
      ASSERT_TRUE(config::write_setting(**db, key, "ja"));
  }

  for (const std::string command : {"get_server_zugang", "server_pruefen"}) {
    test::Call call(command, nlohmann::json::object());
    ASSERT_TRUE(invoke_handler(data.app, call.invocation));
    auto answer = call.wait();
    ASSERT_TRUE(answer) << command;
    EXPECT_FALSE(answer->ok) << answer->json;
    EXPECT_EQ(answer->error(), store_error.error()) << command;
  }

  auto db = data.app.state()->db.lock();
  ASSERT_TRUE(db);
  const auto value = [&](std::string_view key) { return config::read_setting(**db, key).value().value_or("?"); };
  EXPECT_EQ(value(config::kServerVerbunden), "nein");
  EXPECT_EQ(value(config::kServerVorbereitet), "");
  EXPECT_EQ(value(config::kServerIpv4), "ja");  // untouched by a failed check
  EXPECT_EQ(value(config::kWaechterAktiv), "ja");
  // get_server_zugang stopped before it made a key pair.
  EXPECT_FALSE(std::filesystem::exists(data.dir / "ssh" / "korvex_core_ed25519"));
}

}  // namespace
}  // namespace korvex::server_zugang
