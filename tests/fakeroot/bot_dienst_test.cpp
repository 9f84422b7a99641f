// A bot's unit, its nginx locations and the rate-limit zones, uploaded
// through the runner into the throw-away server root and started there: the
// bot runs as korvex behind HTTPS on 443, sees the caller in X-Real-IP,
// rapid calls get 429, its output reaches the journal, and "disable --now"
// stops it. systemd accepts every unit and timer text as written.
#include <gtest/gtest.h>
#include <pwd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/server_skripte/server_skripte.hpp"
#include "modules/skript_marker/skript_marker.hpp"
#include "support/fakeroot_server.hpp"
#include "support/temp_dir.hpp"

namespace korvex::server_skripte {
namespace {

namespace fs = std::filesystem;
using test::fakeroot_run;

constexpr std::string_view kSlug = "probe7";
constexpr std::uint16_t kPort = 8107;

// A stand-in for the bot's web service: tells who it runs as and what it was sent.
constexpr std::string_view kWebhook = R"(import os
import pwd

from fastapi import FastAPI, Request

print("Bot-Probe gestartet als", pwd.getpwuid(os.getuid()).pw_name, flush=True)
app = FastAPI()


@app.get("/{slug}")
@app.get("/{slug}/{rest:path}")
def echo(request: Request):
    return {
        "user": pwd.getpwuid(os.getuid()).pw_name,
        "real_ip": request.headers.get("x-real-ip"),
        "path": request.url.path,
        "home": os.environ.get("HOME"),
    }
)";

constexpr std::string_view kSite = R"(server {
    listen 443 ssl;
    server_name _;
    ssl_certificate     /etc/ssl/korvex/bots.crt;
    ssl_certificate_key /etc/ssl/korvex/bots.key;
    include /etc/nginx/korvex-bots.d/*.conf;
}
)";

std::string upload(std::string_view path, std::string_view content, std::string_view mode) {
  auto fragment = datei_hochladen(path, content, mode);
  if (!fragment) throw std::runtime_error(fragment.error());
  return *fragment;
}

std::string install_script() {
  const std::string slug(kSlug);
  const std::string folder = "/opt/korvex-bots/" + slug;
  const std::string unit = "korvex-bot-" + slug;
  std::string s = "set -e\n";
  s += benutzer_anlegen();
  s += "mkdir -p " + folder + " /etc/nginx/korvex-bots.d /etc/ssl/korvex\n";
  s += "[ -x /opt/korvex-bots/venv/bin/python ] || python3 -m venv /opt/korvex-bots/venv\n";
  s += "chmod 755 /opt/korvex-bots\nchmod -R a+rX /opt/korvex-bots/venv\n";
  s += upload(folder + "/webhook.py", kWebhook, "644");
  s += "chown -R korvex:korvex " + folder + "\n";
  s += "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 "
       "-keyout /etc/ssl/korvex/bots.key -out /etc/ssl/korvex/bots.crt 2>/dev/null\n";
  s += "chmod 600 /etc/ssl/korvex/bots.key\n";
  s += upload("/etc/nginx/sites-available/korvex-bots", kSite, "644");
  s += "ln -sf /etc/nginx/sites-available/korvex-bots /etc/nginx/sites-enabled/korvex-bots\n";
  s += upload("/etc/nginx/korvex-bots.d/" + slug + ".conf", bot_snippet_bauen(kSlug, kPort), "644");
  s += upload("/etc/nginx/conf.d/korvex-bremse.conf", bremse_bauen(), "644");
  s += upload("/etc/systemd/system/" + bot_dienst_name(kSlug), bot_dienst_unit_bauen(kSlug, kPort), "644");
  s += vorbereitung_pruefen();
  s += "if ! nginx -t >/dev/null 2>&1; then echo NGINX_FEHLER; exit 5; fi\n";
  s += "systemctl reload nginx\nsystemctl daemon-reload\nsystemctl enable --now " + unit + "\n";
  s += "fakeroot-warte 120 curl -s -o /dev/null http://127.0.0.1:" + std::to_string(kPort) + "/" + slug + "\n";
  s += "echo FERTIG\n";
  return s;
}

// Process ids whose command line holds the text.
std::vector<std::string> processes_with(const std::string& needle) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find(needle) != std::string::npos) found.push_back(pid);
  }
  return found;
}

// "--port" and the bot's port as two arguments of a command line.
std::string port_argument() { return std::string("--port\0", 7) + std::to_string(kPort); }

std::string uid_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Uid:")) {
      std::istringstream fields(line.substr(4));
      std::string real;
      fields >> real;
      return real;
    }
  return "";
}

std::vector<std::string> https(const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"curl", "-sk", "--max-time", "10"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

class FakerootBot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::FakerootServer(); }
  static void TearDownTestSuite() { delete server; }
  static test::FakerootServer* server;
};
test::FakerootServer* FakerootBot::server = nullptr;

TEST_F(FakerootBot, RunsAsKorvexBehindHttpsAndStopsWhenDisabled) {
  const auto installed = server->run(install_script(), 180);
  ASSERT_TRUE(skript_marker::fertig(installed.stdout, installed.exit_code))
      << installed.exit_code << "\n" << installed.stdout << installed.stderr;
  EXPECT_EQ(fakeroot_run({"nginx", "-t"}).exit_code, 0);

  const std::string base = "https://127.0.0.1/" + std::string(kSlug);
  // A caller's own X-Real-IP is replaced by the address nginx saw.
  const auto echoed = fakeroot_run(https({"-H", "X-Real-IP: 203.0.113.66", base + "/status"}));
  ASSERT_EQ(echoed.exit_code, 0) << echoed.stderr_text;
  const auto reply = nlohmann::json::parse(echoed.stdout_text, nullptr, false);
  ASSERT_TRUE(reply.is_object()) << echoed.stdout_text;
  EXPECT_EQ(reply["user"], "korvex");
  EXPECT_EQ(reply["real_ip"], "127.0.0.1");
  EXPECT_EQ(reply["path"], "/" + std::string(kSlug) + "/status");
  EXPECT_EQ(reply["home"], "/opt/korvex-bots/" + std::string(kSlug));

  // A body over 64 KiB stops at nginx; one of 64 KiB reaches the bot (whose probe knows no POST).
  for (const auto& [size, code] : {std::pair{std::size_t{64} << 10, "405"}, std::pair{(std::size_t{64} << 10) + 1, "413"}})
    EXPECT_EQ(fakeroot_run(https({"-o", "/dev/null", "-w", "%{http_code}", "--data-binary", std::string(size, 'x'),
                                  base + "/control"}))
                  .stdout_text,
              code)
        << size;

  const passwd* korvex = ::getpwnam("korvex");
  ASSERT_NE(korvex, nullptr);
  const auto bots = processes_with(port_argument());
  ASSERT_FALSE(bots.empty());
  for (const auto& pid : bots) EXPECT_EQ(uid_of(pid), std::to_string(korvex->pw_uid)) << pid;

  // 30 calls at once on the exact path: the burst of 20 passes, the rest is refused.
  std::vector<std::string> many = {"-o", "/dev/null", "-w", "%{http_code}\\n"};
  for (int i = 0; i < 30; ++i) many.push_back(base);
  const auto codes = fakeroot_run(https(many)).stdout_text;
  EXPECT_TRUE(codes.starts_with("200\n")) << codes;
  EXPECT_NE(codes.find("429\n"), std::string::npos) << codes;
  // The status path has its own, wider zone.
  EXPECT_EQ(fakeroot_run(https({"-o", "/dev/null", "-w", "%{http_code}", base + "/status"})).stdout_text, "200");

  const auto journal = fakeroot_run({"journalctl", "-u", "korvex-bot-" + std::string(kSlug), "-n", "50", "--no-pager"});
  EXPECT_NE(journal.stdout_text.find("Bot-Probe gestartet als korvex"), std::string::npos) << journal.stdout_text;
  EXPECT_EQ(fakeroot_run({"systemctl", "is-active", "korvex-bot-" + std::string(kSlug)}).stdout_text, "active\n");

  const auto stopped = server->run("set -e\nsystemctl disable --now korvex-bot-" + std::string(kSlug) + "\necho FERTIG\n");
  ASSERT_TRUE(skript_marker::fertig(stopped.stdout, stopped.exit_code)) << stopped.stderr;
  EXPECT_TRUE(processes_with(port_argument()).empty());
  EXPECT_EQ(fakeroot_run(https({"-o", "/dev/null", "-w", "%{http_code}", base + "/status"})).stdout_text, "502");
  EXPECT_EQ(fakeroot_run({"systemctl", "is-active", "korvex-bot-" + std::string(kSlug)}).exit_code, 3);
}

TEST_F(FakerootBot, SystemdAcceptsEveryUnitAndTimerText) {
  // The programs the units start must exist for the check.
  const auto made = server->run(
      "set -e\npython3 -m venv /opt/korvex-bots/venv\npython3 -m venv /opt/korvex-certbot\n"
      "touch /opt/korvex-bots/waechter.py\necho FERTIG\n");
  ASSERT_TRUE(skript_marker::fertig(made.stdout, made.exit_code)) << made.stderr;

  test::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"korvex-bot-" + std::string(kSlug) + ".service", bot_dienst_unit_bauen(kSlug, kPort)},
      {"korvex-waechter.service", waechter_dienst_bauen()},
      {"korvex-waechter.timer", waechter_timer_bauen()},
      {"korvex-woche.service", wochen_dienst_bauen()},
      {"korvex-woche.timer", wochen_timer_bauen()},
      {"korvex-zertifikat.service", zertifikat_dienst_bauen()},
      {"korvex-zertifikat.timer", zertifikat_timer_bauen()},
  };
  std::vector<std::string> argv = {"systemd-analyze", "verify", "--man=no"};
  for (const auto& [name, text] : files) {
    std::ofstream(dir / name) << text;
    argv.push_back((dir / name).string());
  }
  const auto verified = fakeroot_run(argv);
  EXPECT_EQ(verified.exit_code, 0) << verified.stderr_text;
  // Unknown keys and unreadable values are only warnings: none may appear.
  EXPECT_EQ(verified.stdout_text + verified.stderr_text, "");
}

}  // namespace
}  // namespace korvex::server_skripte
