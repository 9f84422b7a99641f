// The server access commands against a real sshd on 127.0.0.1 (this
// machine is the server), with the stored target in a private Secret Service
// and the flags in a real SQLite settings table.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/dispatcher.hpp"
#include "config/settings.hpp"
#include "config/setup_flags.hpp"
#include "modules/credential_store/credential_store.hpp"
#include "modules/server_zugang/server_pruefung.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "modules/server_zugang/server_zugang_info.hpp"
#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"
#include "platform/process.hpp"
#include "support/file_text.hpp"
#include "support/keyring_session.hpp"
#include "support/app_with_sshd.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/dispatch_call.hpp"

namespace korvex::server_zugang {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::KeyringSession;
using test::SshdServer;

const std::string kNoKey = "Die App hat noch keinen Schlüssel. Bots → Server-Zugang.";
const std::vector<std::string_view> kFlags = {config::kServerVerbunden, config::kServerVorbereitet,
                                              config::kServerIpv4, config::kWaechterAktiv};

constexpr auto read_file = test::read_file_text;

// --- What this machine says about itself, read here without the script. ---

std::string this_hostname() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

std::string this_system() {
  std::ifstream in("/etc/os-release");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("PRETTY_NAME=")) continue;
    std::string value = line.substr(12);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
    return value;
  }
  utsname u{};
  ::uname(&u);
  return std::string(u.sysname) + " " + u.release;
}

std::uint64_t this_memory_mib() {
  std::ifstream in("/proc/meminfo");
  for (std::string key; in >> key;) {
    std::uint64_t kib = 0;
    in >> kib;
    if (key == "MemTotal:") return kib / 1024;
    in.ignore(1000, '\n');
  }
  return 0;
}

// This machine's IPv4 addresses outside the unspecified, private, loopback,
// link-local and shared (carrier-grade NAT) ranges, from the interface list.
std::set<std::string> these_public_ipv4_addresses() {
  struct Range {
    std::uint32_t network;
    int prefix;
  };
  constexpr auto dotted = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
  };
  const Range not_public[] = {{dotted(0, 0, 0, 0), 32},   {dotted(10, 0, 0, 0), 8},     {dotted(127, 0, 0, 0), 8},
                              {dotted(169, 254, 0, 0), 16}, {dotted(172, 16, 0, 0), 12}, {dotted(192, 168, 0, 0), 16},
                              {dotted(100, 64, 0, 0), 10}};
  std::set<std::string> addresses;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  for (auto* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const in_addr address = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr;
    const std::uint32_t host = ntohl(address.s_addr);
    bool kept = true;
    for (const auto& r : not_public)
      if ((host ^ r.network) >> (32 - r.prefix) == 0) kept = false;
    if (!kept) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    addresses.insert(text);
  }
  ::freeifaddrs(list);
  return addresses;
}

// The SHA256 fingerprint of a "type key" text, as ssh-keygen prints it.
std::string fingerprint_of(const std::string& key_text) {
  test::TempDir dir;
  std::ofstream(dir / "key.pub") << key_text << "\n";
  auto listed = platform::run_process({.argv = {"ssh-keygen", "-l", "-f", (dir / "key.pub").string()}});
  if (!listed || listed->exit_code != 0) return "?";
  std::istringstream fields(listed->stdout_text);
  std::string bits, fingerprint;
  fields >> bits >> fingerprint;
  return fingerprint;
}

// One application with its key authorised at one sshd for the suite; the
// SSH port seam follows the sshd of whichever fixture set it last.
class ServerAccess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = std::make_unique<test::AppWithSshd>();
    ASSERT_EQ(ssh_eingebaut::ssh_port_seam(), env_->sshd->port());
  }
  static void TearDownTestSuite() { env_.reset(); }
  void SetUp() override {
    KeyringSession::shared().secret_tool({"clear", "service", "korvex-core-b"});
    fs::remove(env_->data.dir / "ssh" / "known_hosts");
  }

  static App& app() { return env_->app(); }

  static void store(const std::string& key, const std::optional<std::string>& value) {
    ASSERT_TRUE(test::AppWithSshd::store(key, value));
  }
  static void store_target(const std::optional<std::string>& host, const std::optional<std::string>& user) {
    store("server_host", host);
    store("server_user", user);
    store("vps_base_url", std::nullopt);
  }

  static void set_flags(App& on, const std::string& value) {
    auto db = on.state()->db.lock();
    ASSERT_TRUE(db);
    for (auto key : kFlags) ASSERT_TRUE(config::write_setting(**db, key, value));
  }
  // The four flags in the order of kFlags.
  static std::vector<std::string> flags(App& on) {
    std::vector<std::string> values;
    auto db = on.state()->db.lock();
    if (!db) return {"(Sperre vergiftet)"};
    for (auto key : kFlags) values.push_back(config::read_setting(**db, key).value().value_or("(keine Zeile)"));
    return values;
  }

  // The command as the page calls it: {ok, value or error text}.
  static test::Answer call(App& on, const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    test::Call c(command, std::move(args));
    EXPECT_TRUE(invoke_handler(on, c.invocation));
    auto answer = c.wait();
    if (!answer) return {false, "\"keine Antwort\""};
    return *answer;
  }

  static inline std::unique_ptr<test::AppWithSshd> env_;
};

TEST_F(ServerAccess, ShowsTargetKeyAndTheFingerprintOnceTheHostIsKnown) {
  const std::string public_key = read_app_public_key(app()).value();
  struct Case {
    std::optional<std::string> host, user, base_url;
    json expected;
  };
  for (const auto& c : std::vector<Case>{
           {std::nullopt, std::nullopt, std::nullopt, {{"host", ""}, {"user", "root"}}},
           // As stored, unchecked: the page shows what the trader typed.
           {" my_server ", " Admin ", std::nullopt, {{"host", "my_server"}, {"user", "Admin"}}},
           {"  ", "deploy", "https://198.51.100.4:8443/bot1", {{"host", "198.51.100.4"}, {"user", "deploy"}}},
           {"127.0.0.1", SshdServer::login_user(), std::nullopt,
            {{"host", "127.0.0.1"}, {"user", SshdServer::login_user()}}},
       }) {
    store("server_host", c.host);
    store("server_user", c.user);
    store("vps_base_url", c.base_url);
    auto answer = call(app(), "get_server_zugang");
    ASSERT_TRUE(answer.ok) << answer.json;
    json expected = c.expected;
    expected["public_key"] = public_key;
    expected["abdruck"] = "";  // no server contacted yet
    EXPECT_EQ(answer.json, expected.dump()) << c.host.value_or("(kein Host)");
  }

  // The first check records the server's host key; from then on it is shown.
  auto checked = call(app(), "server_pruefen");
  ASSERT_TRUE(checked.ok) << checked.json << "\n" << env_->sshd->log();
  auto answer = call(app(), "get_server_zugang");
  ASSERT_TRUE(answer.ok) << answer.json;
  const json shown = json::parse(answer.json);
  EXPECT_EQ(shown["abdruck"], fingerprint_of(env_->sshd->host_key()));
  EXPECT_TRUE(shown["abdruck"].get<std::string>().starts_with("SHA256:"));
  EXPECT_EQ(shown["public_key"], public_key);
}

TEST_F(ServerAccess, FirstCallMakesTheKeyPairOnce) {
  store_target(std::nullopt, std::nullopt);
  test::TestApp fresh;
  const fs::path key = fresh.dir / "ssh" / "korvex_core_ed25519";
  ASSERT_FALSE(fs::exists(key));

  auto first = call(fresh.app, "get_server_zugang");
  ASSERT_TRUE(first.ok) << first.json;
  ASSERT_TRUE(fs::exists(key));
  const std::string on_disk = read_file(fs::path(key.string() + ".pub"));
  const json shown = json::parse(first.json);
  EXPECT_EQ(shown["public_key"].get<std::string>() + "\n", on_disk);
  EXPECT_TRUE(shown["public_key"].get<std::string>().starts_with("ssh-ed25519 "));
  EXPECT_TRUE(shown["public_key"].get<std::string>().ends_with(" korvex-core"));
  EXPECT_EQ(first.json, json({{"host", ""}, {"user", "root"}, {"public_key", shown["public_key"]}, {"abdruck", ""}}).dump());

  const std::string private_key = read_file(key);
  auto second = call(fresh.app, "get_server_zugang");
  EXPECT_EQ(second.json, first.json);
  EXPECT_EQ(read_file(key), private_key);  // kept, never made again
}

TEST_F(ServerAccess, UnusableFilesRejectTheCall) {
  store_target("127.0.0.1", std::nullopt);

  // "ssh" in the data folder is a file: the SSH folder cannot be made.
  test::TestApp blocked;
  std::ofstream(blocked.dir / "ssh") << "kein Ordner";
  const std::string folder_error = ssh_folder(blocked.app).error();
  auto answer = call(blocked.app, "get_server_zugang");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), folder_error);

  // A private key without its public half.
  test::TestApp half;
  fs::create_directories(half.dir / "ssh");
  std::ofstream(half.dir / "ssh" / "korvex_core_ed25519") << "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  answer = call(half.app, "get_server_zugang");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "Öffentlicher Schlüssel unlesbar: No such file or directory");
}

TEST_F(ServerAccess, FailedChecksMarkTheServerAsNotAnswering) {
  const std::string user = SshdServer::login_user();
  struct Case {
    std::string what;
    std::optional<std::string> host, user;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"no address", std::nullopt, std::nullopt, std::string(kKeineServerAdresse)},
           {"bad host", "my_server", user, "„my_server“ ist keine Server-Adresse (z. B. 203.0.113.10)."},
           {"bad user", "127.0.0.1", "Admin", "„Admin“ ist kein Benutzername für den Server (meist root)."},
       }) {
    store_target(c.host, c.user);
    set_flags(app(), "ja");
    auto answer = call(app(), "server_pruefen");
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_EQ(answer.error(), c.error) << c.what;
    EXPECT_EQ(flags(app()), (std::vector<std::string>{"nein", "", "ja", "ja"})) << c.what;
  }

  // Another application: no key yet, then a key the server does not know.
  store_target("127.0.0.1", user);
  test::TestApp other;
  set_flags(other.app, "ja");
  auto answer = call(other.app, "server_pruefen");
  EXPECT_EQ(answer.error(), kNoKey);
  EXPECT_EQ(flags(other.app), (std::vector<std::string>{"nein", "", "ja", "ja"}));
  ASSERT_TRUE(ensure_app_key(other.app));
  set_flags(other.app, "ja");
  answer = call(other.app, "server_pruefen");
  EXPECT_EQ(answer.error(), ssh_eingebaut::explain_ssh_error("Permission denied (publickey).", "127.0.0.1"));
  EXPECT_EQ(flags(other.app), (std::vector<std::string>{"nein", "", "ja", "ja"}));

  // The script reached the server but ended with an error: its trimmed
  // standard error is the answer, whatever it printed. (A first contact
  // would add ssh's notice about the new host key: make it beforehand.)
  ASSERT_TRUE(ssh_eingebaut::run_server_script(app(), "true", 30));
  set_flags(app(), "ja");
  auto run = ssh_eingebaut::run_server_script(
      app(), "echo hostname=halb\necho vorbereitet=ja\necho '  df: /: kaputt  ' >&2\nexit 3\n", 30);
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run->exit_code, 3);
  auto facts = pruefung_auswerten(app(), run);
  ASSERT_FALSE(facts);
  EXPECT_EQ(facts.error(), "Der Server meldet einen Fehler: df: /: kaputt");
  EXPECT_EQ(flags(app()), (std::vector<std::string>{"nein", "", "ja", "ja"}));
}

TEST_F(ServerAccess, StoredHostAndReportedAddressesDecideIpv4) {
  struct Case {
    std::string output;     // printed by a script on the real server
    std::string host;       // stored when the answer is evaluated
    bool adresse_ipv6, ipv4_ok;
    std::vector<std::string> flags;
  };
  for (const auto& c : std::vector<Case>{
           {"ipv4=10.0.0.5 203.0.113.10\nvorbereitet=ja\nwaechter=ja", "127.0.0.1", false, true,
            {"ja", "ja", "ja", "ja"}},
           {"ipv4=10.0.0.5 203.0.113.10\nvorbereitet=ja\nwaechter=ja", "2001:db8::1", true, false,
            {"ja", "ja", "nein", "ja"}},
           {"ipv4=\nvorbereitet=nein\nwaechter=nein", "127.0.0.1", false, false, {"ja", "nein", "nein", "nein"}},
           {"ipv4=10.1.2.3 192.168.1.20 100.64.0.9\nwaechter=ja", "server.example.com", false, false,
            {"ja", "nein", "nein", "ja"}},
       }) {
    store_target("127.0.0.1", SshdServer::login_user());
    auto run = ssh_eingebaut::run_server_script(app(), "printf '%s\\n' '" + c.output + "'", 30);
    ASSERT_TRUE(run) << run.error();
    set_flags(app(), "");
    store("server_host", c.host);
    auto facts = pruefung_auswerten(app(), run);
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_EQ(facts->adresse_ipv6, c.adresse_ipv6) << c.output << " / " << c.host;
    EXPECT_EQ(facts->ipv4_ok, c.ipv4_ok) << c.output << " / " << c.host;
    EXPECT_EQ(flags(app()), c.flags) << c.output << " / " << c.host;
  }
}

// Declared last: it stops the suite's sshd.
TEST_F(ServerAccess, ChecksThisMachineThenFindsItStopped) {
  store_target(" 127.0.0.1 ", SshdServer::login_user());
  set_flags(app(), "");

  auto answer = call(app(), "server_pruefen");
  ASSERT_TRUE(answer.ok) << answer.json << "\n" << env_->sshd->log();
  const json facts = json::parse(answer.json);
  std::vector<std::string> members;
  for (const auto& [key, value] : facts.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"hostname", "system", "ram_mb", "ram_frei_mb", "platte_frei", "python",
                                               "venv", "nginx", "systemd", "root", "bots", "vorbereitet", "waechter",
                                               "ipv4", "adresse_ipv6", "ipv4_ok"}));
  EXPECT_EQ(facts["hostname"], this_hostname());
  EXPECT_EQ(facts["system"], this_system());
  EXPECT_EQ(facts["ram_mb"], this_memory_mib());
  EXPECT_GT(facts["ram_frei_mb"].get<std::uint64_t>(), 0u);
  EXPECT_LE(facts["ram_frei_mb"].get<std::uint64_t>(), facts["ram_mb"].get<std::uint64_t>());
  EXPECT_FALSE(facts["platte_frei"].get<std::string>().empty());
  EXPECT_EQ(facts["root"], false);  // the login is the test user, or the non-root user running the tests
  EXPECT_EQ(facts["vorbereitet"], false);  // no bots folder, no watcher on a test machine
  EXPECT_EQ(facts["waechter"], false);
  EXPECT_EQ(facts["adresse_ipv6"], false);

  // The reported addresses are this machine's, the public ones only.
  const auto publics = these_public_ipv4_addresses();
  EXPECT_EQ(facts["ipv4"].get<std::set<std::string>>(), publics);
  const bool ipv4_ok = !publics.empty();
  EXPECT_EQ(facts["ipv4_ok"], ipv4_ok);
  EXPECT_EQ(flags(app()), (std::vector<std::string>{"ja", "nein", ipv4_ok ? "ja" : "nein", "nein"}));

  // The server is gone: connected no, prepared unknown, the rest as it was.
  env_->sshd.reset();
  set_flags(app(), "ja");
  answer = call(app(), "server_pruefen");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error(), "127.0.0.1 ist nicht erreichbar (SSH, Port 22).");
  EXPECT_EQ(flags(app()), (std::vector<std::string>{"nein", "", "ja", "ja"}));
}

}  // namespace
}  // namespace korvex::server_zugang
