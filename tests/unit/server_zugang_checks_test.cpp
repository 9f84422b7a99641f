// The pure rules of the server access: host and user checks, the host taken
// from a bot address, the explained SSH failures, the fingerprint reader and
// the exact ssh command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/server_zugang/server_zugang.hpp"
#include "modules/ssh_eingebaut/ssh_eingebaut.hpp"

namespace korvex::server_zugang {
namespace {

using ssh_eingebaut::explain_ssh_error;
using ssh_eingebaut::host_from_base_url;

std::string host_refusal(const std::string& host) {
  return "„" + host + "“ ist keine Server-Adresse (z. B. 203.0.113.10).";
}
std::string user_refusal(const std::string& user) {
  return "„" + user + "“ ist kein Benutzername für den Server (meist root).";
}

TEST(ServerZugangChecks, HostRules) {
  const std::string longest = std::string(249, 'a') + ".net";  // 253
  struct Case {
    std::string host;
    bool ok;
  };
  for (const auto& c : std::vector<Case>{
           {"203.0.113.10", true},
           {"server-1.example.com", true},
           {"2001:db8::1", true},
           {"203.0.113.10:22", true},  // ":" and digits are allowed characters
           {"A", true},
           {longest, true},
           {longest + "x", false},
           {"[2001:db8::1]", false},
           {"my_server", false},
           {"-host", false},
           {"", false},
           {"host name", false},
           {" host", false},
           {"sérveur.de", false},
           {"host/path", false},
       }) {
    auto r = check_server_host(c.host);
    EXPECT_EQ(r.has_value(), c.ok) << c.host;
    if (!c.ok && !r) {
      EXPECT_EQ(r.error(), host_refusal(c.host));
    }
  }
}

TEST(ServerZugangChecks, UserRules) {
  struct Case {
    std::string user;
    bool ok;
  };
  for (const auto& c : std::vector<Case>{
           {"root", true},
           {"_svc", true},
           {"deploy-user", true},
           {"a1_-", true},
           {std::string(32, 'u'), true},
           {std::string(33, 'u'), false},
           {"Admin", false},
           {"1user", false},
           {"-user", false},
           {"", false},
           {"us er", false},
           {"user.name", false},
           {"üser", false},
       }) {
    auto r = check_server_user(c.user);
    EXPECT_EQ(r.has_value(), c.ok) << c.user;
    if (!c.ok && !r) {
      EXPECT_EQ(r.error(), user_refusal(c.user));
    }
  }
}

TEST(ServerZugangChecks, HostFromBotAddress) {
  struct Case {
    std::string url, host;
  };
  for (const auto& c : std::vector<Case>{
           {"https://203.0.113.10:8443/bot1", "203.0.113.10"},
           {"  https://bots.example.com/a/b  ", "bots.example.com"},
           {"203.0.113.10/bot", "203.0.113.10"},
           {"203.0.113.10:443/bot", "203.0.113.10"},
           {"https://host:", "host"},  // nothing after the colon counts as all digits
           {"https://host:ab/x", "host:ab"},
           {"https://[2001:db8::1]:443/x", "[2001:db8::1]"},
           {"https://a://b/c", "a"},
           {"", ""},
       }) {
    EXPECT_EQ(host_from_base_url(c.url), c.host) << c.url;
  }
}

TEST(ServerZugangChecks, ExplainedSshFailures) {
  const std::string host = "203.0.113.10";
  const std::string refused = host + " lässt den Schlüssel der App nicht herein. Er muss einmal auf dem Server "
                                     "eingetragen werden (Bots → Server-Zugang).";
  const std::string changed = host + " meldet sich mit einem anderen Server-Schlüssel als beim ersten Kontakt. "
                                     "Die App bricht ab, statt einem fremden Rechner zu vertrauen.";
  const std::string unknown = "Die Adresse " + host + " ist unbekannt.";
  const std::string unreachable = host + " ist nicht erreichbar (SSH, Port 22).";
  struct Case {
    std::string stderr_text, expected;
  };
  for (const auto& c : std::vector<Case>{
           {"user@203.0.113.10: Permission denied (publickey).\r\n", refused},
           {"PERMISSION DENIED", refused},
           {"Permission denied\nssh: Could not resolve hostname x", refused},  // the first test wins
           {"Host key verification failed.\r\n", changed},
           {"@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @", changed},
           {"ssh: Could not resolve hostname nirgends.invalid: Name or service not known", unknown},
           {"ssh: connect to host 203.0.113.10 port 22: Connection timed out", unreachable},
           {"ssh: connect to host 203.0.113.10 port 22: Connection refused", unreachable},
           {"ssh: connect to host 203.0.113.10 port 22: No route to host", unreachable},
           {"\u212Aex_exchange_identification: read: Connection reset by peer  \n",
            "Anmeldung bei 203.0.113.10 gescheitert: \u212Aex_exchange_identification: read: Connection reset by peer"},
           {"", "Anmeldung bei 203.0.113.10 gescheitert: "},
       }) {
    EXPECT_EQ(explain_ssh_error(c.stderr_text, host), c.expected) << c.stderr_text;
  }
  // The Kelvin sign lower-cases to "k", as Unicode has it.
  EXPECT_EQ(explain_ssh_error("Host \u212Aey verification failed.", host), changed);
}

TEST(ServerZugangChecks, FingerprintFromKeygenListing) {
  const std::string listing =
      "# Host 203.0.113.10 found: line 1\n"
      "203.0.113.10 RSA SHA256:rsaRSArsa no comment (RSA)\r\n"
      "# SHA256:comment ED25519\n"
      "256 SHA256:edEDed 203.0.113.10 (ED25519)\n";
  struct Case {
    std::string text;
    std::optional<std::string> filter, expected;
  };
  for (const auto& c : std::vector<Case>{
           {listing, "ED25519", "SHA256:edEDed"},
           {listing, std::nullopt, "SHA256:rsaRSArsa"},
           {"3072 SHA256:onlyRsa host (RSA)\n", "ED25519", std::nullopt},
           {"3072 SHA256:onlyRsa host (RSA)\n", std::nullopt, "SHA256:onlyRsa"},
           {"256 SHA256 SHA25:x SHA256: host (ED25519)", std::nullopt, "SHA256:"},  // 7 characters suffice
           {"", std::nullopt, std::nullopt},
       }) {
    auto filter = c.filter ? std::optional<std::string_view>(*c.filter) : std::nullopt;
    EXPECT_EQ(keygen_fingerprint(c.text, filter), c.expected) << c.text;
  }
}

TEST(ServerZugangChecks, SshCommandLine) {
  ssh_eingebaut::SshRun run{.host = "203.0.113.10",
                            .user = "root",
                            .key_path = "/daten/mein ssh/korvex_core_ed25519",
                            .known_hosts_path = "/daten/mein ssh/\"x\\/known_hosts"};
  const std::vector<std::string> expected = {
      "ssh",
      "-F", "/dev/null",
      "-i", "/daten/mein ssh/korvex_core_ed25519",
      "-o", "BatchMode=yes",
      "-o", "IdentitiesOnly=yes",
      "-o", "ConnectTimeout=10",
      "-o", "ServerAliveInterval=15",
      "-o", "StrictHostKeyChecking=accept-new",
      "-o", "UserKnownHostsFile=\"/daten/mein ssh/\\\"x\\\\/known_hosts\"",
      "root@203.0.113.10",
      "bash -s",
  };
  EXPECT_EQ(ssh_eingebaut::ssh_arguments(run), expected);

  run.port = 2222;  // the test seam adds the port just before the destination
  auto with_port = expected;
  with_port.insert(with_port.end() - 2, {"-p", "2222"});
  EXPECT_EQ(ssh_eingebaut::ssh_arguments(run), with_port);
}

}  // namespace
}  // namespace korvex::server_zugang
