// The script runner against a real sshd on 127.0.0.1: exit codes and both
// streams, large output and input, the time limit, and the explained
// connection failures.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"
#include "support/file_text.hpp"
#include "support/sshd_fixture.hpp"
#include "support/temp_dir.hpp"

namespace korvex::ssh_eingebaut {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::SshdServer;
using test::TempDir;

// Processes whose command line mentions `needle` (our key path is unique per test).
std::vector<std::string> processes_mentioning(const std::string& needle) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find(needle) != std::string::npos) found.push_back(pid + ": " + text.str());
  }
  return found;
}

class SshRunner : public ::testing::Test {
 protected:
  explicit SshRunner(std::string data_name = "daten") : data_name_(std::move(data_name)) {}

  void SetUp() override {
    ASSERT_TRUE(server_zugang::ensure_app_key(app));
    auto pub = server_zugang::read_app_public_key(app);
    ASSERT_TRUE(pub) << pub.error();
    public_key = *pub;
    sshd = std::make_unique<SshdServer>(std::vector<std::string>{public_key});
  }

  // The server's key recorded beforehand, so ssh adds no notice of a first contact to stderr.
  void record_host_key(const std::string& key) {
    ASSERT_TRUE(server_zugang::add_known_host(app, "[127.0.0.1]:" + std::to_string(sshd->port()), key));
  }

  SshRun target() {
    return SshRun{.host = "127.0.0.1",
                  .user = SshdServer::login_user(),
                  .key_path = *server_zugang::app_key_path(app),
                  .known_hosts_path = *server_zugang::ssh_folder(app) / "known_hosts",
                  .port = sshd->port()};
  }

  std::string data_name_;
  TempDir dir;
  Runtime runtime{1};
  App app{[this] {
            Options o;
            o.data_dir = dir / data_name_;
            return o;
          }(),
          runtime};
  std::string public_key;
  std::unique_ptr<SshdServer> sshd;
};

TEST_F(SshRunner, ExitCodeAndBothStreamsComeBackAsWritten) {
  record_host_key(sshd->host_key());
  const std::string r = "\uFFFD";
  struct Case {
    std::string script;
    int exit_code;
    std::string out, err;
  };
  for (const auto& c : std::vector<Case>{
           {"echo aus\necho fehl >&2\nexit 3\n", 3, "aus\n", "fehl\n"},
           {"echo nur-fehler >&2", 0, "", "nur-fehler\n"},
           {"printf 'a\\377b\\n'; printf '\\200\\n' >&2", 0, "a" + r + "b\n", r + "\n"},
           {"cat <<'ENDE'\nzeile\r\nä € 𝄞\nENDE\nexit 254", 254, "zeile\r\nä € 𝄞\n", ""},
           {"", 0, "", ""},
           {"echo $USER", 0, SshdServer::login_user() + "\n", ""},
       }) {
    auto out = run_ssh(target(), c.script, 30);
    ASSERT_TRUE(out) << c.script << ": " << out.error() << "\n" << sshd->log();
    EXPECT_EQ(out->exit_code, c.exit_code) << c.script;
    EXPECT_EQ(out->stdout, c.out) << c.script;
    EXPECT_EQ(out->stderr, c.err) << c.script;
  }
}

// A refusal at the top of a long script: the remote shell is gone before the
// rest is sent, and the run still answers the script's own code and output.
TEST_F(SshRunner, AScriptThatEndsBeforeItsRestIsSentKeepsItsCode) {
  record_host_key(sshd->host_key());
  std::string script = "echo SCHON_DA\nexit 3\n";
  while (script.size() < (16u << 20)) script += "# noch nicht gelesen\n";
  auto out = run_ssh(target(), script, 60);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->exit_code, 3);
  EXPECT_EQ(out->stdout, "SCHON_DA\n");
}

TEST_F(SshRunner, LargeInterleavedOutputAndLargeScriptsArriveWhole) {
  record_host_key(sshd->host_key());
  // 20 MB on each stream, alternating in 64 KB pieces: a runner that reads one
  // stream after the other would stall here.
  auto big = run_ssh(target(),
                     "o=$(head -c 65536 /dev/zero | tr '\\0' o); e=$(head -c 65536 /dev/zero | tr '\\0' e)\n"
                     "for i in $(seq 320); do printf '%s' \"$o\"; printf '%s' \"$e\" >&2; done\n",
                     120);
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ(big->exit_code, 0);
  ASSERT_EQ(big->stdout.size(), 320u * 65536u);
  ASSERT_EQ(big->stderr.size(), 320u * 65536u);
  EXPECT_EQ(big->stdout.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(big->stderr.find_first_not_of('e'), std::string::npos);

  // A script far larger than a pipe holds is written whole, byte for byte
  // (kept at 1 MB: "bash -s" reads its script one byte at a time).
  const std::string script = "x='" + std::string(1 << 20, 'a') + "'\necho ${#x}\n";
  auto long_script = run_ssh(target(), script, 120);
  ASSERT_TRUE(long_script) << long_script.error();
  EXPECT_EQ(long_script->stdout, std::to_string(1 << 20) + "\n");
}

TEST_F(SshRunner, TimeLimitEndsTheRunAndLeavesNoSshBehind) {
  record_host_key(sshd->host_key());
  const auto started = std::chrono::steady_clock::now();
  auto out = run_ssh(target(), "sleep 5\necho zu-spaet\n", 1);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Der Server hat nach 1 s nicht geantwortet.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4500ms);  // did not wait for the sleep
  EXPECT_EQ(processes_mentioning(target().key_path.string()), std::vector<std::string>{});
}

// A listener that answers every connection with something that is not SSH.
class NotSshListener {
 public:
  NotSshListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      static constexpr char kReply[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
      [[maybe_unused]] auto sent = ::write(client, kReply, sizeof kReply - 1);
      ::close(client);
    });
  }
  ~NotSshListener() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST_F(SshRunner, FailedConnectionsAreExplained) {
  record_host_key(sshd->host_key());
  TempDir other;
  const std::string other_key = test::make_key_pair(other / "fremd");
  NotSshListener not_ssh;

  struct Case {
    std::string name;
    std::function<void(SshRun&)> arrange;
    std::string expected;  // "…" at the end: the text begins so
  };
  const std::vector<Case> cases = {
      {"key not authorised",
       [&](SshRun& run) { run.key_path = other / "fremd"; },
       "127.0.0.1 lässt den Schlüssel der App nicht herein. Er muss einmal auf dem Server eingetragen werden "
       "(Bots → Server-Zugang)."},
      {"changed host key",
       [&](SshRun&) { record_host_key(other_key.substr(0, other_key.rfind(' '))); },
       "127.0.0.1 meldet sich mit einem anderen Server-Schlüssel als beim ersten Kontakt. Die App bricht ab, "
       "statt einem fremden Rechner zu vertrauen."},
      {"unknown host name", [&](SshRun& run) { run.host = "nicht-da.invalid"; },
       "Die Adresse nicht-da.invalid ist unbekannt."},
      {"nothing listens", [&](SshRun& run) { run.port = test::free_local_port(); },
       "127.0.0.1 ist nicht erreichbar (SSH, Port 22)."},
      {"not an ssh server", [&](SshRun& run) { run.port = not_ssh.port(); }, "Anmeldung bei 127.0.0.1 gescheitert: …"},
  };
  for (const auto& c : cases) {
    SshRun run = target();
    c.arrange(run);
    auto out = run_ssh(run, "echo nie\n", 30);
    ASSERT_FALSE(out) << c.name << ": " << out->stdout;
    if (c.expected.ends_with("…")) {
      const std::string lead = c.expected.substr(0, c.expected.size() - std::string("…").size());
      EXPECT_TRUE(out.error().starts_with(lead)) << c.name << ": " << out.error();
      EXPECT_GT(out.error().size(), lead.size()) << c.name;
    } else {
      EXPECT_EQ(out.error(), c.expected) << c.name;
    }
  }

  // A script that ends with 255 itself is taken for a failed login as well.
  record_host_key(sshd->host_key());
  auto own = run_ssh(target(), "echo weg; echo kaputt >&2; exit 255", 30);
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error(), "Anmeldung bei 127.0.0.1 gescheitert: kaputt");
}

TEST_F(SshRunner, ClientThatCannotStartIsNamed) {
  SshRun run = target();
  run.program = "gibt-es-nicht-ssh";
  auto out = run_ssh(run, "true", 30);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), std::string("ssh ließ sich nicht starten: ") + std::strerror(ENOENT));
}

// A listening socket of ours opened without close-on-exec, as a library
// might: the ssh client started meanwhile must not hold it (it would keep the
// port after we end).
TEST_F(SshRunner, TheSshClientHoldsNoSocketOfOurs) {
  record_host_key(sshd->host_key());
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  // A stand-in that notes what it inherited, then becomes the real client.
  const auto noted = dir / "geerbt";
  const auto witness = dir / "ssh-zeuge";
  std::ofstream(witness) << "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > '" << noted.string()
                         << "'\nexec ssh \"$@\"\n";
  fs::permissions(witness, fs::perms::owner_all);
  SshRun run = target();
  run.program = witness.string();
  auto out = run_ssh(run, "echo da", 30);
  ::close(listener);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stdout, "da\n") << "the real client ran";
  std::ifstream in(noted);
  std::string target_line;
  int count = 0;
  while (std::getline(in, target_line)) {
    ++count;
    EXPECT_EQ(target_line.find("socket:"), std::string::npos) << target_line;
  }
  // The three streams and the stand-in shell's own (its script, its redirection).
  EXPECT_GE(count, 3) << test::read_file_text(noted);
}

// Blanks, quotation marks and a backslash in the data folder: ssh must take
// the key and known_hosts paths literally.
class SshRunnerOddFolder : public SshRunner {
 protected:
  SshRunnerOddFolder() : SshRunner("daten \"echt\" a\\b") {}
};

TEST_F(SshRunnerOddFolder, FirstContactRecordsTheHostKeyInTheAppsOwnFile) {
  const fs::path known_hosts = target().known_hosts_path;
  ASSERT_FALSE(fs::exists(known_hosts));
  auto first = run_ssh(target(), "echo hallo", 30);
  ASSERT_TRUE(first) << first.error() << "\n" << sshd->log();
  EXPECT_EQ(first->stdout, "hallo\n");
  EXPECT_EQ(fs::status(known_hosts).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write)
      << "the host list is the user's alone";

  std::ifstream in(known_hosts);
  std::string host, type, key;
  in >> host >> type >> key;
  EXPECT_EQ(host, "[127.0.0.1]:" + std::to_string(sshd->port()));
  EXPECT_EQ(type + " " + key, sshd->host_key());

  // The recorded key now answers the fingerprint lookup.
  auto fingerprint = server_zugang::lookup_server_fingerprint(app, host);
  ASSERT_TRUE(fingerprint);
  EXPECT_TRUE(fingerprint->starts_with("SHA256:")) << *fingerprint;

  auto second = run_ssh(target(), "echo wieder", 30);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->stderr, "");  // known now: no notice of a first contact
}

}  // namespace
}  // namespace korvex::ssh_eingebaut
