// The application's SSH folder, key pair and known_hosts on disk, with the
// real ssh-keygen.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "modules/server_zugang/server_zugang.hpp"
#include "platform/process.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace korvex::server_zugang {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Data {
  TempDir dir;
  Runtime runtime{1};
  App app{[this] {
            Options o;
            o.data_dir = dir / "daten";
            return o;
          }(),
          runtime};
  fs::path ssh() const { return dir / "daten" / "ssh"; }
};

constexpr auto read = test::read_file_text;

constexpr auto write = test::write_file_text;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The folder read-only for this thread, even for root: a read-only bind mount
// in a private mount namespace of this thread (the host's mounts stay as
// they are); without root, plain permissions do it.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
    if (::geteuid() != 0) {
      fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
      return;
    }
    static const bool own_namespace = ::unshare(CLONE_NEWNS) == 0 &&
                                      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!own_namespace) throw std::runtime_error(std::string("unshare: ") + std::strerror(errno));
    if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      throw std::runtime_error(std::string("mount: ") + std::strerror(errno));
    mounted_ = true;
  }
  ~ReadOnlyFolder() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    else fs::permissions(folder_, fs::perms::owner_all);
  }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

TEST(ServerZugangFiles, KeyPairIsMadeOnceWithPrivateModes) {
  Data d;
  auto none = read_app_private_key(d.app);  // no key yet, no error
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  ASSERT_TRUE(ensure_app_key(d.app));
  const fs::path key = d.ssh() / "korvex_core_ed25519";
  EXPECT_EQ(*app_key_path(d.app), key);
  EXPECT_EQ(mode_of(d.ssh()), 0700u);
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(mode_of(public_key_path(key)), 0644u);

  auto pub = read_app_public_key(d.app);
  ASSERT_TRUE(pub) << pub.error();
  EXPECT_TRUE(pub->starts_with("ssh-ed25519 AAAA")) << *pub;
  EXPECT_TRUE(pub->ends_with(" korvex-core")) << *pub;
  auto priv = read_app_private_key(d.app);
  ASSERT_TRUE(priv && *priv);
  EXPECT_NE((*priv)->find("OPENSSH PRIVATE KEY"), std::string::npos);

  // A second call keeps the pair; a file that is there is never replaced.
  ASSERT_TRUE(ensure_app_key(d.app));
  EXPECT_EQ(read_app_public_key(d.app).value_or(""), *pub);
  write(key, "kein Schlüssel");
  ASSERT_TRUE(ensure_app_key(d.app));
  EXPECT_EQ(read(key), "kein Schlüssel");
}

TEST(ServerZugangFiles, KeyFailuresAreGermanTexts) {
  Data d;
  auto missing = read_app_public_key(d.app);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::string("Öffentlicher Schlüssel unlesbar: ") + std::strerror(ENOENT));

  // ssh-keygen fails when the public half cannot be written.
  fs::create_directories(d.ssh());
  fs::create_directory(d.ssh() / "korvex_core_ed25519.pub");
  auto made = ensure_app_key(d.app);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().starts_with("Der Schlüssel der App ließ sich nicht anlegen: ")) << made.error();
  EXPECT_GT(made.error().size(), std::string("Der Schlüssel der App ließ sich nicht anlegen: ").size());

  // A data folder that is a file: the system's own text.
  TempDir other;
  write(other / "datei", "x");
  Runtime runtime{1};
  App broken(Options{.data_dir = other / "datei"}, runtime);
  auto folder = ssh_folder(broken);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), std::strerror(EEXIST));

  // "ssh" taken by a file: the system's text, from every operation that needs the folder.
  Data taken;
  fs::create_directories(taken.dir / "daten");
  write(taken.ssh(), "x");
  const std::string exists = std::strerror(EEXIST);
  EXPECT_EQ(ssh_folder(taken.app).error(), exists);
  EXPECT_EQ(app_key_path(taken.app).error(), exists);
  EXPECT_EQ(ensure_app_key(taken.app).error(), exists);
  EXPECT_EQ(add_known_host(taken.app, "h", "ssh-ed25519 K").error(), exists);
  EXPECT_EQ(lookup_server_fingerprint(taken.app, "h").error(), exists);
}

TEST(ServerZugangFiles, StoredKeyPairIsNormalisedOrRefused) {
  const std::string incomplete = "Kopplung: Der übernommene Schlüssel ist unvollständig.";
  struct Case {
    std::string private_text, public_text;
    std::optional<std::string> stored_private, stored_public;  // none: refused
  };
  for (const auto& c : std::vector<Case>{
           {"-----BEGIN OPENSSH PRIVATE KEY-----\r\nabc\r\n-----END OPENSSH PRIVATE KEY-----",
            "ssh-ed25519 AAAAkey other-pc \r\n",
            "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----\n",
            "ssh-ed25519 AAAAkey other-pc\n"},
           {"PRIVATE KEY\n", "ssh-rsa AAAA", "PRIVATE KEY\n", "ssh-rsa AAAA\n"},
           {"PRIVATE KEY\r", "ssh-x", "PRIVATE KEY\n", "ssh-x\n"},  // the LF added first makes CR LF
           {"PRIVATE KEY", "ecdsa-sha2-nistp256 AAAA", std::nullopt, std::nullopt},
           {"private key", "ssh-ed25519 AAAA", std::nullopt, std::nullopt},
           {"PRIVATE KEY", " ssh-ed25519 AAAA", std::nullopt, std::nullopt},
       }) {
    Data d;
    auto r = store_app_key_pair(d.app, c.private_text, c.public_text);
    const fs::path key = d.ssh() / "korvex_core_ed25519";
    if (!c.stored_private) {
      ASSERT_FALSE(r) << c.public_text;
      EXPECT_EQ(r.error(), incomplete);
      EXPECT_FALSE(fs::exists(key));
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read(key), *c.stored_private);
    EXPECT_EQ(read(public_key_path(key)), *c.stored_public);
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_EQ(mode_of(public_key_path(key)), 0644u);
    EXPECT_EQ(read_app_private_key(d.app).value_or(std::nullopt), *c.stored_private);
  }
}

TEST(ServerZugangFiles, KnownHostLinesAreReplacedPerHost) {
  struct Case {
    std::string before, host, key;
    std::string after;
  };
  for (const auto& c : std::vector<Case>{
           {"", "203.0.113.10", "ssh-ed25519 AAAAneu kommentar", "203.0.113.10 ssh-ed25519 AAAAneu\n"},
           {"a ssh-rsa X\r\n# Kommentar\r\n\r\nb ssh-rsa Y\r\n", "c", "ssh-ed25519  \t AAAA",
            "a ssh-rsa X\n# Kommentar\n\nb ssh-rsa Y\nc ssh-ed25519 AAAA\n"},
           {"h ssh-rsa alt1\nandere ssh-rsa Z\nh ecdsa-sha2-nistp256 alt2\nh,10.0.0.1 ssh-rsa Q\n"
            "[h]:2222 ssh-rsa P\n|1|hash= ssh-rsa H\nH ssh-rsa gross",
            "h", "ecdsa-sha2-nistp256 AAAAneu",
            "andere ssh-rsa Z\nh,10.0.0.1 ssh-rsa Q\n[h]:2222 ssh-rsa P\n|1|hash= ssh-rsa H\nH ssh-rsa gross\n"
            "h ecdsa-sha2-nistp256 AAAAneu\n"},
           {"  h ssh-rsa eingerueckt\n", "h", "ssh-ed25519 K", "h ssh-ed25519 K\n"},
           {"x ssh-rsa \xFF\n", "h", "ssh-ed25519 K", "h ssh-ed25519 K\n"},  // not UTF-8: counts as empty
       }) {
    Data d;
    fs::create_directories(d.ssh());
    if (!c.before.empty()) write(d.ssh() / "known_hosts", c.before);
    ASSERT_TRUE(add_known_host(d.app, c.host, c.key));
    EXPECT_EQ(read(d.ssh() / "known_hosts"), c.after) << c.before;
    EXPECT_EQ(mode_of(d.ssh() / "known_hosts"), 0600u);
  }

  Data d;
  for (const std::string bad : {"203.0.113.10 ssh-ed25519 AAAA", "", "rsa AAAA"}) {
    auto r = add_known_host(d.app, "h", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Kopplung: Server-Schlüssel unlesbar.");
  }
  EXPECT_FALSE(fs::exists(d.ssh() / "known_hosts"));
}

TEST(ServerZugangFiles, FailedWritesLeaveKeyAndKnownHostsIntact) {
  Data d;
  ASSERT_TRUE(ensure_app_key(d.app));
  ASSERT_TRUE(add_known_host(d.app, "203.0.113.10", "ssh-ed25519 AAAAalt"));
  const fs::path key = d.ssh() / "korvex_core_ed25519";
  const std::string old_private = read(key), old_public = read(public_key_path(key)),
                    old_hosts = read(d.ssh() / "known_hosts");
  {
    ReadOnlyFolder read_only(d.ssh());
    auto stored = store_app_key_pair(d.app, "NEW PRIVATE KEY", "ssh-ed25519 NEU");
    ASSERT_FALSE(stored);
    EXPECT_NE(stored.error().find(::geteuid() == 0 ? std::strerror(EROFS) : std::strerror(EACCES)),
              std::string::npos)
        << stored.error();
    auto added = add_known_host(d.app, "203.0.113.10", "ssh-ed25519 AAAAneu");
    ASSERT_FALSE(added);
  }
  EXPECT_EQ(read(key), old_private);
  EXPECT_EQ(read(public_key_path(key)), old_public);
  EXPECT_EQ(read(d.ssh() / "known_hosts"), old_hosts);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(d.ssh())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"known_hosts", "korvex_core_ed25519", "korvex_core_ed25519.pub"}));
}

TEST(ServerZugangFiles, FingerprintOfARecordedHost) {
  Data d;
  EXPECT_EQ(lookup_server_fingerprint(d.app, "203.0.113.10").value_or("?"), "");  // no known_hosts yet
  EXPECT_EQ(lookup_server_fingerprint(d.app, "").value_or("?"), "");

  TempDir keys;
  auto made = platform::run_process(
      {.argv = {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (keys / "host").string()}});
  ASSERT_TRUE(made && made->exit_code == 0);
  std::string pub = read(keys / "host.pub");
  ASSERT_TRUE(add_known_host(d.app, "203.0.113.10", pub));
  auto listed = platform::run_process({.argv = {"ssh-keygen", "-l", "-f", (keys / "host.pub").string()}});
  ASSERT_TRUE(listed);
  const std::string expected = listed->stdout_text.substr(listed->stdout_text.find("SHA256:"),
                                                          listed->stdout_text.find(' ', 4) - listed->stdout_text.find("SHA256:"));
  EXPECT_EQ(lookup_server_fingerprint(d.app, "203.0.113.10").value_or("?"), expected);
  EXPECT_EQ(lookup_server_fingerprint(d.app, "198.51.100.1").value_or("?"), "");
}

}  // namespace
}  // namespace korvex::server_zugang
